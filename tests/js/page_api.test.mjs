import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createPage, settle, source } from "./page_env.mjs";

// The arguments as the host would read them.
const wire = (args) =>
  JSON.parse(
    JSON.stringify(args, (_key, value) =>
      value && typeof value === "object" && typeof value.__zuneloToBridge__ === "function"
        ? value.__zuneloToBridge__()
        : value,
    ),
  );

// A page whose host answers through the mock handler; `answers` maps a command to its result.
function apiPage(answers = {}, options = {}) {
  const page = createPage({ pageApi: true, plugins: ["path", "event"], ...options });
  const api = page.window.__ZUNELO__;
  const calls = [];
  api.mocks.mockIPC((cmd, args) => {
    calls.push([cmd, wire(args)]);
    const answer = answers[cmd];
    return typeof answer === "function" ? answer(args) : answer;
  });
  return { page, api, calls };
}

const plain = (value) => JSON.parse(JSON.stringify(value));

describe("page API object", () => {
  it("has the twelve namespaces, and the opener member beside them", () => {
    const { api } = apiPage();
    assert.deepEqual(Object.keys(api).sort(), [
      "app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview",
      "webviewWindow", "window",
    ]);
    assert.deepEqual(Object.keys(api.opener).sort(), ["openPath", "openUrl", "revealItemInDir"]);
    assert.equal(Object.getOwnPropertyDescriptor(api, "opener").writable, false);
    assert.equal(api.core.isHosted(), true);
    assert.equal(api.core.SERIALIZE_TO_BRIDGE, "__zuneloToBridge__");
  });

  it("adds no opener member when there is no page API object", () => {
    const page = createPage();
    page.run(source("opener_api.js"));
    assert.equal(page.window.__ZUNELO__, undefined);
  });

  it("calls the host through the bridge object's invoke when nothing is mocked", async () => {
    const page = createPage({ pageApi: true });
    const api = page.window.__ZUNELO__;
    api.app.getShellVersion();
    api.opener.openUrl("https://example.com");
    assert.deepEqual(
      page.fetches.map((f) => decodeURIComponent(f.url.slice("ipc://localhost/".length))),
      ["plugin:app|shell_version", "plugin:opener|open_url"],
    );
    assert.equal(page.fetches[1].init.body, '{"url":"https://example.com"}');
    await settle();
  });

  it("maps the app, path and opener functions to their commands", async () => {
    const { api, calls } = apiPage({ "plugin:app|default_window_icon": 7 });
    const cases = [
      [() => api.app.getVersion(), "plugin:app|version", {}],
      [() => api.app.getName(), "plugin:app|name", {}],
      [() => api.app.getIdentifier(), "plugin:app|identifier", {}],
      [() => api.app.getShellVersion(), "plugin:app|shell_version", {}],
      [() => api.app.getBundleType(), "plugin:app|bundle_type", {}],
      [() => api.path.join("a", "b"), "plugin:path|join", { paths: ["a", "b"] }],
      [() => api.path.resolve("a"), "plugin:path|resolve", { paths: ["a"] }],
      [() => api.path.normalize("a/../b"), "plugin:path|normalize", { path: "a/../b" }],
      [() => api.path.dirname("/a/b"), "plugin:path|dirname", { path: "/a/b" }],
      [() => api.path.extname("a.txt"), "plugin:path|extname", { path: "a.txt" }],
      [() => api.path.basename("/a.txt", ".txt"), "plugin:path|basename", { path: "/a.txt", ext: ".txt" }],
      [() => api.path.isAbsolute("/a"), "plugin:path|is_absolute", { path: "/a" }],
      [() => api.path.appDataDir(), "plugin:path|resolve_directory", { directory: "AppData" }],
      [() => api.opener.openPath("/tmp/x"), "plugin:opener|open_path", { path: "/tmp/x" }],
      [() => api.opener.revealItemInDir("/tmp/x"), "plugin:opener|reveal_item_in_dir", { paths: ["/tmp/x"] }],
      [() => api.core.checkPermissions("notification"), "plugin:notification|check_permissions", {}],
      [() => api.core.requestPermissions("notification"), "plugin:notification|request_permissions", {}],
    ];
    for (const [call, cmd, args] of cases) {
      calls.length = 0;
      await call();
      assert.deepEqual(calls, [[cmd, args]], cmd);
    }
    const icon = await api.app.defaultWindowIcon();
    assert.equal(icon.rid, 7);
  });

  it("reads the path separator and delimiter from the bridge object", () => {
    for (const [platform, sep, delimiter] of [["linux", "/", ":"], ["windows", "\\", ";"]]) {
      const { api } = apiPage({}, { platform });
      assert.equal(api.path.sep(), sep);
      assert.equal(api.path.delimiter(), delimiter);
    }
  });

  it("builds local URLs like the bridge object", () => {
    const cases = [
      [{ urlStyle: "subdomain", scheme: "http" }, "http://asset.localhost/C%3A%5Ca%20b.png"],
      [{ urlStyle: "scheme" }, "asset://localhost/C%3A%5Ca%20b.png"],
    ];
    for (const [options, url] of cases) {
      const { api } = apiPage({}, options);
      assert.equal(api.core.convertFileSrc("C:\\a b.png"), url);
    }
  });
});

describe("events through the page API", () => {
  it("listens with the target of the object, and unlistens page side first", async () => {
    const { page, api, calls } = apiPage({ "plugin:event|listen": 41 });
    const targets = [
      [() => api.event.listen("e", () => {}), { kind: "Any" }],
      [() => api.event.listen("e", () => {}, { target: "main" }), { kind: "AnyLabel", label: "main" }],
      [() => api.window.getCurrentWindow().listen("e", () => {}), { kind: "Window", label: "main" }],
      [() => api.webview.getCurrentWebview().listen("e", () => {}), { kind: "Webview", label: "main" }],
      [() => api.webviewWindow.getCurrentWebviewWindow().listen("e", () => {}), { kind: "WebviewWindow", label: "main" }],
    ];
    for (const [listen, target] of targets) {
      calls.length = 0;
      const unlisten = await listen();
      assert.equal(calls[0][0], "plugin:event|listen");
      assert.deepEqual(calls[0][1].target, target);
      const handlerId = calls[0][1].handler;
      assert.ok(page.bridge().callbacks.has(handlerId));
      page.run(`Object.defineProperty(window, "__ZUNELO_EVENT_LISTENERS__", { value: Object.create(null), configurable: true });
        Object.defineProperty(window.__ZUNELO_EVENT_LISTENERS__, "e", { value: { 41: { handlerId: ${handlerId} } } });`);
      await unlisten();
      assert.ok(!page.bridge().callbacks.has(handlerId));
      assert.deepEqual(calls.at(-1), ["plugin:event|unlisten", { event: "e", eventId: 41 }]);
      page.run(`delete window.__ZUNELO_EVENT_LISTENERS__`);
    }
  });

  it("emits and emits to targets", async () => {
    const { api, calls } = apiPage();
    await api.event.emit("a", { x: 1 });
    await api.event.emitTo("main", "b", 2);
    await api.event.emitTo({ kind: "Webview", label: "main" }, "c");
    assert.deepEqual(calls, [
      ["plugin:event|emit", { event: "a", payload: { x: 1 } }],
      ["plugin:event|emit_to", { target: { kind: "AnyLabel", label: "main" }, event: "b", payload: 2 }],
      ["plugin:event|emit_to", { target: { kind: "Webview", label: "main" }, event: "c" }],
    ]);
  });

  it("drops the handler callback when listening is refused", async () => {
    const { page, api } = apiPage({
      "plugin:event|listen": () => {
        throw "Command plugin:event|listen not allowed by ACL";
      },
    });
    const before = page.bridge().callbacks.size;
    await assert.rejects(api.event.listen("e", () => {}));
    assert.equal(page.bridge().callbacks.size, before);
  });

  it("names the window events with the zunelo:// prefix", () => {
    const { api } = apiPage();
    for (const name of Object.values(api.event.WindowEvent)) assert.match(name, /^zunelo:\/\/[a-z-]+$/);
    assert.equal(api.event.WindowEvent.WINDOW_CLOSE_REQUESTED, "zunelo://close-requested");
  });
});

describe("window", () => {
  // Registers through listen, then delivers one event to the handler it registered.
  async function fire(page, calls, register, payload) {
    calls.length = 0;
    await register();
    const handlerId = calls.find(([cmd]) => cmd === "plugin:event|listen")[1].handler;
    calls.length = 0;
    await page.bridge().runCallback(handlerId, { event: "x", id: 1, payload });
    await settle();
  }

  it("destroys itself after a close request unless the handler prevents it", async () => {
    for (const prevent of [false, true]) {
      const { page, api, calls } = apiPage({ "plugin:event|listen": 1 });
      const win = api.window.getCurrentWindow();
      await fire(page, calls, () => win.onCloseRequested((e) => prevent && e.preventDefault()), null);
      assert.deepEqual(calls, prevent ? [] : [["plugin:window|destroy", { label: "main" }]]);
    }
  });

  it("shapes resize, move and focus events", async () => {
    const { page, api, calls } = apiPage({ "plugin:event|listen": 1 });
    const win = api.window.getCurrentWindow();
    const seen = [];
    await fire(page, calls, () => win.onResized((e) => seen.push(e.payload)), { width: 3, height: 4 });
    await fire(page, calls, () => win.onMoved((e) => seen.push(e.payload)), { x: 5, y: 6 });
    assert.equal(seen[0].constructor.name, "PhysicalSize");
    assert.deepEqual(plain(seen), [
      { type: "Physical", width: 3, height: 4 },
      { type: "Physical", x: 5, y: 6 },
    ]);
  });

  it("sends getters and setters with the window label", async () => {
    const { api, calls } = apiPage({
      "plugin:window|inner_size": { width: 800, height: 600 },
      "plugin:window|title": "Zunelo",
    });
    const win = api.window.getCurrentWindow();
    assert.equal(win.label, "main");
    assert.equal(await win.title(), "Zunelo");
    const size = await win.innerSize();
    assert.deepEqual(plain(size.toLogical(2)), { type: "Logical", width: 400, height: 300 });
    await win.setTitle("T");
    await win.setSize(new api.dpi.LogicalSize(10, 20));
    await win.isMaximized();
    await win.toggleMaximize();
    await win.startDragging();
    assert.deepEqual(calls.slice(2), [
      ["plugin:window|set_title", { label: "main", value: "T" }],
      ["plugin:window|set_size", { label: "main", value: { Logical: { width: 10, height: 20 } } }],
      ["plugin:window|is_maximized", { label: "main" }],
      ["plugin:window|toggle_maximize", { label: "main" }],
      ["plugin:window|start_dragging", { label: "main" }],
    ]);
  });

  it("keeps created and error as local events of the object", async () => {
    const { api, calls } = apiPage({
      "plugin:window|create": () => {
        throw "Command plugin:window|create not allowed by ACL";
      },
    });
    const win = new api.window.Window("other");
    const errors = [];
    await win.once("zunelo://error", (e) => errors.push(e.payload));
    await settle();
    await settle();
    assert.deepEqual(errors, ["Command plugin:window|create not allowed by ACL"]);
    assert.deepEqual(calls.map(([cmd]) => cmd), ["plugin:window|create"]);
  });
});

describe("dpi, image and mocks", () => {
  it("converts between logical and physical units", () => {
    const { api } = apiPage();
    const { LogicalPosition, PhysicalPosition, PhysicalSize } = api.dpi;
    assert.deepEqual(plain(new LogicalPosition(2, 3).toPhysical(1.5)), { type: "Physical", x: 3, y: 4.5 });
    assert.deepEqual(plain(new PhysicalPosition({ x: 4, y: 8 }).toLogical(2)), { type: "Logical", x: 2, y: 4 });
    assert.deepEqual(plain(new PhysicalSize(6, 2).toPhysical()), { type: "Physical", width: 6, height: 2 });
  });

  it("wraps image resources", async () => {
    const { api, calls } = apiPage({
      "plugin:image|new": 3,
      "plugin:image|rgba": [1, 2, 3, 4],
      "plugin:image|size": { width: 1, height: 1 },
    });
    const image = await api.image.Image.new([1, 2, 3, 4], 1, 1);
    assert.equal(image.rid, 3);
    assert.deepEqual(Array.from(await image.rgba()), [1, 2, 3, 4]);
    assert.deepEqual(await image.size(), { width: 1, height: 1 });
    await image.close();
    assert.deepEqual(calls.at(-1), ["plugin:resources|close", { rid: 3 }]);
  });

  it("clearMocks sends calls to the host again", async () => {
    const { page, api, calls } = apiPage();
    await api.app.getName();
    api.mocks.clearMocks();
    api.app.getName();
    assert.equal(calls.length, 1);
    assert.equal(page.fetches.length, 1);
    await settle();
  });
});
