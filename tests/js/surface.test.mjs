import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createPage, fill, REPOSITORY, SCRIPT_ROOT, scriptText, settle } from "./page_env.mjs";

const KEY = "Qz9.surface.key.7731";

// A page with every script the host injects, read from `root` (without the notification shim
// and its page API when `notifications` is false).
function fullPage(root, { notifications = true, ...options } = {}) {
  const page = createPage({
    root,
    key: KEY,
    plugins: ["path", "event", "window"],
    pageApi: true,
    ...options,
  });
  if (!notifications) return page;
  const shim = scriptText("src/notification/notification_shim.js", root);
  page.run("(function () { " + fill(shim, {}) + " })();");
  page.run(scriptText("src/notification/notification_api.js", root));
  return page;
}

// Every object and function a page can reach from what the scripts define, found through own
// properties (getters and setters included), each with the path it was first reached by.
function reachable(page, more = []) {
  const w = page.window;
  const roots = [
    ["bridge", w.__ZUNELO_BRIDGE__],
    ["api", w.__ZUNELO__],
    ["internals", w.__ZUNELO_EVENT_INTERNALS__],
    ["deliver", w.__ZUNELO_EVENT_DELIVER__],
    ["Notification", w.Notification],
    ...more,
  ];
  const paths = new Map();
  const queue = [];
  const visit = (path, value) => {
    if ((typeof value === "object" && value !== null) || typeof value === "function") {
      if (!paths.has(value)) {
        paths.set(value, path);
        queue.push(value);
      }
    }
  };
  for (const [path, value] of roots) visit(path, value);
  while (queue.length > 0) {
    const value = queue.shift();
    for (const key of Reflect.ownKeys(value)) {
      const d = Reflect.getOwnPropertyDescriptor(value, key);
      const path = `${paths.get(value)}.${String(key)}`;
      visit(path, d.value);
      visit(`${path}<get>`, d.get);
      visit(`${path}<set>`, d.set);
    }
  }
  return paths;
}

// What a page can observe of one reachable value without calling it: its kind, name, arity,
// prototype, and each own property's flags and (for a primitive) value.
function describeValue(value, paths) {
  const ref = (v) =>
    (typeof v === "object" && v !== null) || typeof v === "function"
      ? (paths.get(v) ?? `<${Object.prototype.toString.call(v)}>`)
      : v;
  const out = {
    type: typeof value,
    proto: ref(Object.getPrototypeOf(value)),
    extensible: Object.isExtensible(value),
    props: {},
  };
  if (typeof value === "function") {
    out.name = value.name;
    out.length = value.length;
  }
  for (const key of Reflect.ownKeys(value)) {
    const d = Reflect.getOwnPropertyDescriptor(value, key);
    out.props[String(key)] = {
      enumerable: d.enumerable,
      configurable: d.configurable,
      writable: d.writable,
      value: ref(d.value),
      get: ref(d.get),
      set: ref(d.set),
    };
  }
  return out;
}

function surface(page) {
  const paths = reachable(page);
  return Object.fromEntries([...paths].map(([value, path]) => [path, describeValue(value, paths)]));
}

describe("what pages can reach", () => {
  it("shows the invoke key in the source text of no function", () => {
    const page = fullPage(SCRIPT_ROOT);
    const functions = [...reachable(page)].filter(([value]) => typeof value === "function");
    assert.ok(functions.length > 100, `only ${functions.length} functions reached`);
    for (const [fn, path] of functions) {
      assert.ok(!Function.prototype.toString.call(fn).includes(KEY), path);
    }
  });

  it("holds no way to the direct function once the bridge started", () => {
    const direct = () => new Promise(() => {});
    const page = fullPage(SCRIPT_ROOT, { direct });
    const defined = page.directFunction;
    assert.equal(typeof defined, "function");
    assert.ok(!Reflect.ownKeys(page.window).includes("__zuneloDirect"));
    // What the scripts define, and every global the page finds besides.
    const paths = reachable(page, [["window", page.window]]);
    assert.ok(paths.has(page.window.Headers), "the walk reached the globals");
    assert.equal(paths.get(defined), undefined);
    // The bridge does use it.
    const sent = page.directCalls.length;
    page.bridge().invoke("plugin:a|b", {});
    assert.equal(page.directCalls.length, sent + 1);
  });

  it(
    "is the same with the minified scripts as with the readable ones",
    { skip: SCRIPT_ROOT === REPOSITORY && "reads the readable scripts" },
    () => {
      assert.deepEqual(surface(fullPage(SCRIPT_ROOT)), surface(fullPage(REPOSITORY)));
    },
  );
});

// Installed by the page after the bridge started: every built-in the transport could call
// keeps the strings it is handed (in `this`, its arguments and the objects in them).
const WRAPPERS = `(() => {
  const seen = [];
  const apply = Reflect.apply, construct = Reflect.construct, ownKeys = Reflect.ownKeys;
  const describe = Reflect.getOwnPropertyDescriptor, define = Reflect.defineProperty;
  const entries = Headers.prototype.entries, HeadersClass = Headers;
  const restore = [];
  let inside = false;
  function scan(value, depth) {
    if (typeof value === "string") { seen.push(value); return; }
    if (depth > 3 || value === null || (typeof value !== "object" && typeof value !== "function"))
      return;
    try {
      if (value instanceof HeadersClass) {
        for (const [k, v] of apply(entries, value, [])) seen.push(k, v);
        return;
      }
      for (const key of ownKeys(value)) {
        if (typeof key === "string") seen.push(key);
        const d = describe(value, key);
        if (d && "value" in d) scan(d.value, depth + 1);
      }
    } catch (e) {}
  }
  const look = (self, args) => {
    if (inside) return;
    inside = true;
    try { scan(self, 0); for (let i = 0; i < args.length; i++) scan(args[i], 0); }
    finally { inside = false; }
  };
  function wrap(object, name) {
    const d = describe(object, name);
    if (!d || !d.configurable) return;
    restore.push([object, name, d]);
    if (typeof d.value === "function") {
      const original = d.value;
      define(object, name, { configurable: true, writable: true, value: function (...args) {
        look(this, args);
        return new.target ? construct(original, args, new.target) : apply(original, this, args);
      } });
    } else if (d.get) {
      const get = d.get;
      define(object, name, { configurable: true, get() { look(this, []); return apply(get, this, []); } });
    }
  }
  wrap(window, "fetch");
  for (const name of ["get", "entries"]) wrap(Headers.prototype, name);
  wrap(window, "encodeURIComponent");
  for (const name of ["set", "append", "get", "has", "entries", "forEach", "keys", "values"])
    wrap(Headers.prototype, name);
  for (const name of ["json", "text", "arrayBuffer", "status", "headers", "ok"])
    wrap(Response.prototype, name);
  for (const name of ["stringify", "parse"]) wrap(JSON, name);
  for (const name of ["from", "isArray"]) wrap(Array, name);
  for (const name of ["fromEntries", "entries", "assign", "keys"]) wrap(Object, name);
  for (const name of ["push", "map", "join", "forEach", Symbol.iterator]) wrap(Array.prototype, name);
  for (const name of ["slice", "split", "indexOf", "toLowerCase", "concat", "replace"])
    wrap(String.prototype, name);
  wrap(Promise.prototype, "then");
  wrap(Uint8Array, "from");
  wrap(ArrayBuffer, "isView");
  for (const name of ["call", "apply", "bind"]) wrap(Function.prototype, name);
  const hasInstance = Function.prototype[Symbol.hasInstance];
  for (const type of [Map, Uint8Array, ArrayBuffer, Headers, Object]) {
    restore.push([type, Symbol.hasInstance, describe(type, Symbol.hasInstance)]);
    define(type, Symbol.hasInstance, { configurable: true, value(v) {
      look(v, []); return apply(hasInstance, this, [v]); } });
  }
  for (const name of ["headers", "body", "method", "signal", "cache", "credentials", "mode",
                      "window", "__zuneloToBridge__", "toJSON"]) {
    restore.push([Object.prototype, name, undefined]);
    define(Object.prototype, name, { configurable: true, get() { look(this, []); return undefined; } });
  }
  const post = window.chrome.webview.postMessage;
  window.chrome = { webview: { postMessage: (text) => { look(text, []); post(text); } } };
  return { seen, restore() {
    for (let i = restore.length - 1; i >= 0; i--) {
      const [object, name, d] = restore[i];
      if (d) define(object, name, d); else delete object[name];
    }
  } };
})()`;

const DONE = '"done"';

// Put on before the bridge starts: wrappers of the built-ins the transport takes that a string
// goes through, each keeping the strings it is handed. (Function.prototype's own methods are
// left alone: the transport calls everything through them, and a wrapper of theirs would wrap
// itself.)
const EARLY_WRAPPERS = `(() => {
  "use strict";
  const seen = [];
  const apply = Reflect.apply, push = Array.prototype.push, construct = Reflect.construct;
  const keep = (args) => { for (const a of args) if (typeof a === "string") apply(push, seen, [a]); };
  function wrap(object, name) {
    const original = object[name];
    object[name] = function (...args) {
      keep(args);
      if (typeof this === "string") keep([this]);
      return new.target ? construct(original, args, new.target) : apply(original, this, args);
    };
  }
  for (const name of ["slice", "indexOf", "toLowerCase", "concat", "split", "replace"])
    wrap(String.prototype, name);
  for (const name of ["stringify", "parse"]) wrap(JSON, name);
  for (const name of ["from", "isArray"]) wrap(Array, name);
  for (const name of ["join", "push", "map"]) wrap(Array.prototype, name);
  for (const name of ["fromEntries", "entries", "getOwnPropertyDescriptor"]) wrap(Object, name);
  wrap(window, "fetch");
  for (const name of ["get", "entries"]) wrap(Headers.prototype, name);
  wrap(Promise.prototype, "then");
  window.__early = { seen, restore() {} };
})();`;

// [name, what the call path answers with, whether the page wrapped the built-ins before the
// bridge started]. A page's own scripts never run first; a stand-in for the engine, as the
// engine tests' early page script, may. Then the bridge takes the wrappers for its built-ins,
// and they still never see the key on the direct path, whose head is joined without them. The
// notification shim is left out there: it trusts the built-ins it takes as it installs.
const PATHS = [
  ["direct path", { direct: () => Promise.resolve(DONE) }, false],
  ["direct path, wrapped before and after", { direct: () => Promise.resolve(DONE) }, true],
  [
    "primary path",
    {
      fetch: async () =>
        new Response(DONE, {
          headers: { "Zunelo-Response": "ok", "Content-Type": "application/json" },
        }),
    },
    false,
  ],
  ["message channel", { fetch: () => Promise.reject(new TypeError("blocked")) }, false],
];

describe("a page that wraps built-ins after the bridge started", () => {
  for (const [path, answers, early] of PATHS) {
    const blocked = path === "message channel";
    const direct = "direct" in answers;
    it(`never sees the key or a notification's token on the ${path}`, async () => {
      const before = early ? EARLY_WRAPPERS : undefined;
      const page = fullPage(SCRIPT_ROOT, { ...answers, before, notifications: !early });
      const B = page.bridge();
      // The call the notification shim makes as the document starts.
      for (let i = 0; i < 5; i++) await settle();
      const sentOf = () =>
        blocked
          ? page.posted
          : direct
            ? page.directCalls.map((c) => c.head)
            : page.fetches.map((f) => f.init.headers.get("Zunelo-Invoke-Key"));
      const sentBefore = sentOf().length;
      // Wrappers put on before the bridge started stay on after it.
      const spy = early ? page.window.__early : page.run(WRAPPERS);
      const results = [];
      try {
        for (const payload of ["({ marker: new Map([['k', 1]]) })", "new Uint8Array([1, 2])", "[3]"]) {
          const call = B.invoke("plugin:a|b", page.run(payload), { headers: { "X-Own": "1" } });
          call.then((v) => results.push(v));
          for (let i = 0; i < 5; i++) await settle();
        }
        // Its notify, close and next_event calls carry the notification's token.
        if (!early) page.run("new Notification('T', { body: 'b' }).close()");
        for (let i = 0; i < 5; i++) await settle();
        if (blocked) {
          // As the host answers on this path: by running the call's callback in the page.
          B.runCallback(JSON.parse(page.posted.at(-1)).callback, null);
        }
        for (let i = 0; i < 5; i++) await settle();
      } finally {
        spy.restore();
      }
      // The wrappers ran (they saw the payload, or the header names before the bridge's own
      // head was joined), and the calls went out with the key.
      assert.ok([...spy.seen].includes(early ? "Zunelo-Invoke-Key" : "marker"));
      const sent = sentOf();
      assert.equal(sent.length - sentBefore, early ? 3 : 6);
      assert.ok(sent.every((s) => s.includes(KEY)));
      if (!blocked) assert.deepEqual(results, ["done", "done", "done"]);
      const texts = blocked
        ? page.posted
        : direct
          ? page.directCalls.map((c) => c.body)
          : page.fetches.map((f) => f.init.body);
      const tokens = new Set(
        texts.flatMap((t) => (typeof t === "string" ? [...t.matchAll(/"token":"(\w+)"/g)] : []))
          .map((match) => match[1]),
      );
      assert.equal(tokens.size, early ? 0 : 1);
      const secrets = [KEY, ...tokens];
      assert.deepEqual(
        [...spy.seen].filter((s) => secrets.some((secret) => s.includes(secret))),
        [],
      );
    });
  }
});
