// Runs the injected page scripts in a vm context with a small fake window, filled in the same
// way the host fills them. Not a test file itself.
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import vm from "node:vm";

// The folder the scripts are read from, laid out as the repository: the repository itself, or
// with ZUNELO_SCRIPT_ROOT the build's minified copies (what the executable embeds).
export const REPOSITORY = new URL("../../", import.meta.url);
export const SCRIPT_ROOT = process.env.ZUNELO_SCRIPT_ROOT
  ? pathToFileURL(`${process.env.ZUNELO_SCRIPT_ROOT}/`)
  : REPOSITORY;

// The text of a script, by its path in the repository.
export function scriptText(path, root = SCRIPT_ROOT) {
  return readFileSync(new URL(path, root), "utf8");
}

export function source(name, root = SCRIPT_ROOT) {
  return scriptText(`src/bridge/page/scripts/${name}`, root);
}

// `text` with its placeholders filled from `values`, which may hold more than the text names;
// like the host, a placeholder without a value is an error rather than text left in place.
export function fill(text, values) {
  return text.replace(/__FILL_([A-Z0-9_]+?)__/g, (whole, name) => {
    if (!Object.hasOwn(values, name)) throw new Error(`no value for placeholder ${whole}`);
    return values[name];
  });
}

export const CORE_PARTS = [
  "core_pattern.js",
  "core_dispatcher.js",
  "core_members.js",
  "core_event_delivery.js",
];

// The page API scripts of this folder, in the host's order (which runs
// src/notification/notification_api.js between the tray section and the opener).
export const PAGE_API_SCRIPTS = ["page_api.js", "page_api_menu.js", "page_api_tray.js", "opener_api.js"];

// A page with scripts 1..5 run (and, on request, plugin and page API scripts).
// Options: platform, urlStyle ("scheme" | "subdomain"), scheme, key, windowLabel, webviewLabel,
// fetch (fake), plugins (names: "path", "event", "window"), pageApi (bool), randomIds (array),
// root (where the scripts are read from), baseURI (the document's), direct (what the extension
// defines as window.__zuneloDirect: a function(command, head, body) returning a promise, whose
// calls are recorded in page.directCalls, or any other value), before (code run ahead of the
// bridge).
export function createPage(options = {}) {
  const read = (name) => source(name, options.root);
  const platform = options.platform ?? "linux";
  const values = {
    INVOKE_KEY: JSON.stringify(options.key ?? "test-invoke-key-0000"),
    PLATFORM_NAME: JSON.stringify(platform),
    WINDOW_LABEL: JSON.stringify(options.windowLabel ?? "main"),
    WEBVIEW_LABEL: JSON.stringify(options.webviewLabel ?? "main"),
    PATTERN: '{ pattern: "brownfield" }',
    LOCAL_URL_STYLE: JSON.stringify(options.urlStyle ?? "scheme"),
    ENDPOINT_SCHEME: JSON.stringify(options.scheme ?? "http"),
    PATH_SEP: JSON.stringify(platform === "windows" ? "\\" : "/"),
    PATH_DELIMITER: JSON.stringify(platform === "windows" ? ";" : ":"),
  };

  const posted = [];
  const warnings = [];
  const errors = [];
  const listeners = [];
  const intervals = [];
  const fetches = [];
  const directCalls = [];
  const randomIds = options.randomIds ? [...options.randomIds] : null;
  let nextId = 1000;

  const sandbox = {
    console: {
      log() {},
      warn: (...args) => warnings.push(args),
      error: (...args) => errors.push(args),
    },
    Headers,
    Response,
    // What the notification shim builds on; the engine's own in the real page.
    EventTarget,
    Event,
    URL,
    structuredClone,
    reportError: (error) => errors.push(["reported", error]),
    crypto: {
      getRandomValues(array) {
        array[0] = randomIds && randomIds.length > 0 ? randomIds.shift() : nextId++;
        return array;
      },
    },
    // What the engine receives: the request's headers as a Headers object, made when a test
    // looks (a page's wrappers around Headers must not be what makes it).
    fetch: (url, init) => {
      fetches.push({
        url,
        get init() {
          return { ...init, headers: new Headers(init && init.headers) };
        },
      });
      return options.fetch ? options.fetch(url, init) : new Promise(() => {});
    },
    setInterval: (fn, ms) => {
      intervals.push({ fn, ms, active: true });
      return intervals.length - 1;
    },
    clearInterval: (handle) => {
      if (handle !== null && intervals[handle]) intervals[handle].active = false;
    },
    document: {
      addEventListener: (type, fn) => listeners.push({ type, fn }),
      querySelector: () => null,
      baseURI: options.baseURI ?? "zunelo://localhost/index.html",
    },
    chrome: { webview: { postMessage: (text) => posted.push(text) } },
  };
  sandbox.window = sandbox;
  const context = vm.createContext(sandbox);
  const run = (code) => vm.runInContext(code, context);

  const page = {
    context,
    window: sandbox,
    run,
    posted,
    warnings,
    errors,
    intervals,
    fetches,
    directCalls,
    // The value defined as window.__zuneloDirect, if any.
    directFunction: undefined,
    listeners,
    bridge: () => sandbox.__ZUNELO_BRIDGE__,
    // Fires every active interval timer once.
    tick() {
      for (const timer of intervals) if (timer.active) timer.fn();
    },
    // Dispatches a fake mouse event to the document listeners of its type.
    dispatch(type, init) {
      const event = {
        type,
        button: 0,
        detail: 1,
        defaultPrevented: false,
        stopped: false,
        preventDefault() {
          this.defaultPrevented = true;
        },
        stopImmediatePropagation() {
          this.stopped = true;
        },
        ...init,
      };
      for (const l of listeners) if (l.type === type) l.fn(event);
      return event;
    },
  };

  if ("direct" in options) {
    const direct = options.direct;
    // As the extension defines it at each new window object: not enumerable, configurable.
    Object.defineProperty(sandbox, "__zuneloDirect", {
      configurable: true,
      writable: true,
      value:
        typeof direct === "function"
          ? (command, head, body) => {
              directCalls.push({ command, head, body });
              return direct(command, head, body);
            }
          : direct,
    });
  }
  if (options.before) run(options.before);
  page.directFunction = Object.getOwnPropertyDescriptor(sandbox, "__zuneloDirect")?.value;

  if (options.only) {
    for (const name of options.only) run(fill(read(name), values));
    return page;
  }
  // As the host's script 1 (page_scripts.hpp): the message function is taken at once.
  run(
    "(function () { const post = window.chrome.webview.postMessage; " +
      "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: (s) => " +
      "post(s) }) }); })();",
  );
  run(read("bridge_init.js"));
  run(fill(read("transport.js"), values));
  run(fill(read("metadata.js"), values));
  run(
    "(function () {\n" + CORE_PARTS.map((p) => fill(read(p), values)).join("\n") + "\n})();\n",
  );
  for (const plugin of options.plugins ?? []) {
    run("(function () { " + fill(read(`plugin_${plugin}.js`), values) + " })();");
  }
  if (options.pageApi) {
    for (const name of PAGE_API_SCRIPTS) run(read(name));
  }
  return page;
}

// Lets pending promise reactions (in every context) run.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

// What the host evaluates when a page listens (registry entry and record), per the event
// group's registration script.
export function registerListener(page, event, eventId, target, handlerId) {
  page.run(`(function () {
    const name = "__ZUNELO_EVENT_LISTENERS__";
    if (!Object.prototype.hasOwnProperty.call(window, name)) {
      Object.defineProperty(window, name, { value: Object.create(null) });
    }
    const registry = window[name];
    const event = ${JSON.stringify(event)};
    if (!Object.prototype.hasOwnProperty.call(registry, event)) {
      Object.defineProperty(registry, event, { value: Object.create(null) });
    }
    Object.defineProperty(registry[event], ${eventId}, {
      value: { target: ${JSON.stringify(target)}, handlerId: ${handlerId} },
      configurable: true,
    });
  })();`);
}
