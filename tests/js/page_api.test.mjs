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
  // The menu and tray namespaces come from scripts of their own, run after the rest was
  // defined: they still take their places in the order, and the hand-off that brought them
  // in is gone.
  it("has the twelve namespaces in their order, and the opener member after them", () => {
    const { api } = apiPage();
    const namespaces = [
      "app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview",
      "webviewWindow", "window",
    ];
    assert.deepEqual(Object.keys(api), namespaces);
    assert.deepEqual(Reflect.ownKeys(api), [...namespaces, "opener"]);
    for (const name of namespaces) assert.ok(Object.isFrozen(api[name]), name);
    assert.deepEqual(Object.keys(api.menu), [
      "Menu", "Submenu", "MenuItem", "CheckMenuItem", "IconMenuItem", "PredefinedMenuItem",
    ]);
    assert.deepEqual(Object.keys(api.tray), ["TrayIcon"]);
    assert.ok(api.menu.Menu.prototype instanceof api.core.Resource);
    assert.ok(api.tray.TrayIcon.prototype instanceof api.core.Resource);
    assert.deepEqual(Object.keys(api.opener).sort(), ["openPath", "openUrl", "revealItemInDir"]);
    assert.equal(Object.getOwnPropertyDescriptor(api, "opener").writable, false);
    assert.equal(api.core.isHosted(), true);
    assert.equal(api.core.SERIALIZE_TO_BRIDGE, "__zuneloToBridge__");
  });

  it("adds nothing when there is no page API object", () => {
    for (const script of ["opener_api.js", "page_api_menu.js", "page_api_tray.js"]) {
      const page = createPage();
      page.run(source(script));
      assert.equal(page.window.__ZUNELO__, undefined, script);
    }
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
  // Registers through listen, then delivers one event to the handler it registered, with the
  // close token the host's question gives the event when `token` is set.
  async function fire(page, calls, register, payload, token) {
    calls.length = 0;
    await register();
    const handlerId = calls.find(([cmd]) => cmd === "plugin:event|listen")[1].handler;
    calls.length = 0;
    const event = { event: "x", id: 1, payload };
    if (token !== undefined) Object.defineProperty(event, "__zuneloCloseToken", { value: token });
    await page.bridge().runCallback(handlerId, event);
    await settle();
  }

  it("lets the window close, with the request's token, unless the handler prevents it", async () => {
    const rows = [
      { prevent: false, token: "7f3a", answer: [["plugin:zunelo-close|allow", { label: "main", token: "7f3a" }]] },
      { prevent: true, token: "7f3a", answer: [] },
      // Not asked (no token): nothing to answer.
      { prevent: false, token: undefined, answer: [] },
    ];
    for (const { prevent, token, answer } of rows) {
      const { page, api, calls } = apiPage({ "plugin:event|listen": 1 });
      const win = api.window.getCurrentWindow();
      await fire(page, calls, () => win.onCloseRequested((e) => prevent && e.preventDefault()), null, token);
      assert.deepEqual(calls, answer);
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

describe("methods that only forward", () => {
  it("send their command with the object's fields and their arguments", async () => {
    const { api, calls } = apiPage();
    const win = api.window.getCurrentWindow();
    const webview = api.webview.getCurrentWebview();
    const webviewWindow = api.webviewWindow.getCurrentWebviewWindow();
    const menu = new api.menu.Menu(1, "m", "Menu");
    const submenu = new api.menu.Submenu(2, "s", "Submenu");
    const check = new api.menu.CheckMenuItem(3, "c", "Check");
    const tray = new api.tray.TrayIcon(4, "t");
    const cases = [
      [() => api.app.show(), "plugin:app|app_show", {}],
      [() => api.app.hide(), "plugin:app|app_hide", {}],
      [() => api.app.setTheme("dark"), "plugin:app|set_app_theme", { theme: "dark" }],
      [() => api.app.setDockVisibility(false), "plugin:app|set_dock_visibility", { visible: false }],
      [() => api.app.fetchDataStoreIdentifiers(), "plugin:app|fetch_data_store_identifiers", {}],
      [() => api.app.removeDataStore("u-1"), "plugin:app|remove_data_store", { uuid: "u-1" }],
      [() => api.path.join(), "plugin:path|join", { paths: [] }],
      [() => api.path.basename("/a"), "plugin:path|basename", { path: "/a" }],
      [() => win.requestUserAttention(1), "plugin:window|request_user_attention", { label: "main", value: 1 }],
      [() => win.setSizeConstraints({ minWidth: 5 }), "plugin:window|set_size_constraints", { label: "main", value: { minWidth: 5 } }],
      [() => win.setCursorPosition(new api.dpi.PhysicalPosition(1, 2)), "plugin:window|set_cursor_position", { label: "main", value: { Physical: { x: 1, y: 2 } } }],
      [() => win.startResizeDragging("East"), "plugin:window|start_resize_dragging", { label: "main", value: "East" }],
      [() => webview.close(), "plugin:webview|webview_close", { label: "main" }],
      [() => webview.show(), "plugin:webview|webview_show", { label: "main" }],
      [() => webview.hide(), "plugin:webview|webview_hide", { label: "main" }],
      [() => webview.setFocus(), "plugin:webview|set_webview_focus", { label: "main" }],
      [() => webview.print(), "plugin:webview|print", { label: "main" }],
      [() => webview.setSize(new api.dpi.LogicalSize(3, 4)), "plugin:webview|set_webview_size", { label: "main", value: { Logical: { width: 3, height: 4 } } }],
      [() => webview.setPosition(new api.dpi.LogicalPosition(5, 6)), "plugin:webview|set_webview_position", { label: "main", value: { Logical: { x: 5, y: 6 } } }],
      [() => webview.setAutoResize(true), "plugin:webview|set_webview_auto_resize", { label: "main", value: true }],
      [() => webview.setZoom(1.5), "plugin:webview|set_webview_zoom", { label: "main", value: 1.5 }],
      [() => webview.setBackgroundColor([1, 2, 3]), "plugin:webview|set_webview_background_color", { label: "main", color: [1, 2, 3] }],
      [() => webview.clearAllBrowsingData(), "plugin:webview|clear_all_browsing_data", {}],
      [() => webview.toggleDevtools(), "plugin:webview|internal_toggle_devtools", {}],
      // A webview window takes the window's methods where both have one.
      [() => webviewWindow.close(), "plugin:window|close", { label: "main" }],
      [() => webviewWindow.setSize(7), "plugin:window|set_size", { label: "main", value: 7 }],
      [() => webviewWindow.startResizeDragging("West"), "plugin:window|start_resize_dragging", { label: "main", value: "West" }],
      [() => webviewWindow.print(), "plugin:webview|print", { label: "main" }],
      [() => menu.text(), "plugin:menu|text", { rid: 1, kind: "Menu" }],
      [() => menu.setText("T"), "plugin:menu|set_text", { rid: 1, kind: "Menu", text: "T" }],
      [() => check.isEnabled(), "plugin:menu|is_enabled", { rid: 3, kind: "Check" }],
      [() => check.setEnabled(false), "plugin:menu|set_enabled", { rid: 3, kind: "Check", enabled: false }],
      [() => submenu.setAccelerator("Ctrl+Q"), "plugin:menu|set_accelerator", { rid: 2, kind: "Submenu", accelerator: "Ctrl+Q" }],
      [() => menu.removeAt(0), "plugin:menu|remove_at", { rid: 1, kind: "Menu", position: 0 }],
      [() => submenu.items(), "plugin:menu|items", { rid: 2, kind: "Submenu" }],
      [() => menu.get("x"), "plugin:menu|get", { rid: 1, kind: "Menu", id: "x" }],
      [() => menu.setAsAppMenu(), "plugin:menu|set_as_app_menu", { rid: 1 }],
      [() => submenu.setAsWindowsMenuForNSApp(), "plugin:menu|set_as_windows_menu_for_nsapp", { rid: 2 }],
      [() => submenu.setAsHelpMenuForNSApp(), "plugin:menu|set_as_help_menu_for_nsapp", { rid: 2 }],
      [() => check.isChecked(), "plugin:menu|is_checked", { rid: 3 }],
      [() => check.setChecked(true), "plugin:menu|set_checked", { rid: 3, checked: true }],
      [() => tray.setTooltip("tip"), "plugin:tray|set_tooltip", { rid: 4, tooltip: "tip" }],
      [() => tray.setTitle("title"), "plugin:tray|set_title", { rid: 4, title: "title" }],
      [() => tray.setVisible(false), "plugin:tray|set_visible", { rid: 4, visible: false }],
      [() => tray.setTempDirPath("/tmp"), "plugin:tray|set_temp_dir_path", { rid: 4, path: "/tmp" }],
      [() => tray.setIconAsTemplate(true), "plugin:tray|set_icon_as_template", { rid: 4, asTemplate: true }],
      [() => tray.setShowMenuOnLeftClick(false), "plugin:tray|set_show_menu_on_left_click", { rid: 4, onLeft: false }],
      [() => tray.close(), "plugin:resources|close", { rid: 4 }],
    ];
    for (const [call, cmd, args] of cases) {
      calls.length = 0;
      await call();
      assert.deepEqual(calls, [[cmd, args]], cmd);
    }
  });

  it("need no object when they send none of its fields", async () => {
    const { api, calls } = apiPage({ "plugin:app|name": "Zunelo" });
    const { getName } = api.app;
    const { join } = api.path;
    assert.equal(await getName(), "Zunelo");
    await join("a", "b");
    assert.deepEqual(calls, [["plugin:app|name", {}], ["plugin:path|join", { paths: ["a", "b"] }]]);
  });

  it("are not enumerable where a class body would have them", () => {
    const { api } = apiPage();
    const enumerable = (proto) => Object.keys(proto).sort();
    // Window queries and setters, the event methods and the container methods are assigned.
    assert.ok(enumerable(api.window.Window.prototype).includes("setTitle"));
    assert.ok(!enumerable(api.window.Window.prototype).includes("setCursorPosition"));
    assert.deepEqual(enumerable(api.webview.Webview.prototype), [
      "_localListeners", "emit", "emitTo", "listen", "onDragDropEvent", "once",
    ]);
    assert.deepEqual(enumerable(api.tray.TrayIcon.prototype), []);
    assert.ok(enumerable(api.menu.Menu.prototype).includes("removeAt"));
    assert.ok(!enumerable(api.menu.Menu.prototype).includes("setAsAppMenu"));
  });
});

describe("dpi, image and mocks", () => {
  it("builds the four unit classes alike, each with its kind and fields", () => {
    const { api } = apiPage();
    const cases = [
      ["LogicalSize", "Logical", ["width", "height"], "PhysicalSize"],
      ["PhysicalSize", "Physical", ["width", "height"], "LogicalSize"],
      ["LogicalPosition", "Logical", ["x", "y"], "PhysicalPosition"],
      ["PhysicalPosition", "Physical", ["x", "y"], "LogicalPosition"],
    ];
    for (const [name, kind, [a, b], other] of cases) {
      const Unit = api.dpi[name];
      assert.equal(Unit.name, name);
      const unit = new Unit(4, 8);
      assert.equal(unit.constructor, Unit);
      assert.deepEqual(plain(unit), { type: kind, [a]: 4, [b]: 8 }, name);
      assert.deepEqual(plain(new Unit({ [a]: 1, [b]: 2, extra: 3 })), { type: kind, [a]: 1, [b]: 2 }, name);
      // null is a value, not an object to read fields from.
      assert.deepEqual(plain(new Unit(null, 2)), { type: kind, [a]: null, [b]: 2 }, name);
      assert.deepEqual(wire({ unit }), { unit: { [kind]: { [a]: 4, [b]: 8 } } }, name);
      const same = kind === "Logical" ? unit.toLogical(2) : unit.toPhysical(2);
      assert.equal(same, unit, name);
      const converted = kind === "Logical" ? unit.toPhysical(2) : unit.toLogical(2);
      assert.equal(converted.constructor.name, other);
      const factor = kind === "Logical" ? 2 : 0.5;
      assert.deepEqual(plain(converted), { type: converted.type, [a]: 4 * factor, [b]: 8 * factor }, name);
    }
  });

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
