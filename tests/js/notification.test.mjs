import assert from "node:assert/strict";
import { beforeEach, describe, it } from "node:test";
import vm from "node:vm";

import { fill, scriptText } from "./page_env.mjs";

const shimText = fill(scriptText("src/notification/notification_shim.js"), {});
const apiText = scriptText("src/notification/notification_api.js");

const NOTIFY = "plugin:notification|notify";
const NEXT = "plugin:notification|next_event";
const CLOSE = "plugin:notification|close";
const GRANTED = "plugin:notification|is_permission_granted";
const REQUEST = "plugin:notification|request_permission";
const NOW = 1767225600000;
const BASE = "zunelo://localhost/orders/index.html";
const REFUSAL = "Command plugin:notification|notify not allowed by ACL";

// Rejections nothing handled: what a page's unhandledrejection listeners are given. They are
// collected here in place of the test runner's own listener, which fails the test; every case
// that may leave one checks what it left.
const unhandled = [];
const collect = (reason) => unhandled.push(reason);
beforeEach(() => {
  process.removeAllListeners("unhandledRejection");
  process.on("unhandledRejection", collect);
  unhandled.length = 0;
});

const settle = () => new Promise((resolve) => setImmediate(resolve));

// The host refuses a call with this text.
class Refusal {
  constructor(text) {
    this.text = text;
  }
}
const refuse = (text) => new Refusal(text);

// An answer the test gives when it wants: `answer` is what the host hands the command.
function later() {
  let settleWith;
  const answer = () => new Promise((resolve) => (settleWith = resolve));
  return { answer, give: (value) => settleWith(value) };
}

// The bytes the page's crypto hands out, in order; token(i) is the i-th notification's.
const token = (i) =>
  Array.from({ length: 16 }, (_, k) => (16 * i + k).toString(16).padStart(2, "0")).join("");

// A host that records each call as it arrives (arguments as JSON carries them) and answers from
// `answers`: a value, a refusal, or a function of the arguments giving either or a promise.
// next_event answers from the events the test emits for the token, holding the call until one
// comes.
function mockHost(answers) {
  const calls = [];
  const streams = new Map();
  const stream = (t) => {
    if (!streams.has(t)) streams.set(t, { queue: [], waiting: null });
    return streams.get(t);
  };
  const table = {
    [GRANTED]: true,
    [REQUEST]: "granted",
    [NOTIFY]: null,
    [CLOSE]: null,
    [NEXT]: (args) => {
      const s = stream(args.token);
      if (s.queue.length > 0) return s.queue.shift();
      return new Promise((resolve) => (s.waiting = resolve));
    },
    ...answers,
  };
  return {
    calls,
    invoke(cmd, args) {
      calls.push([cmd, JSON.parse(JSON.stringify(args))]);
      const answer = typeof table[cmd] === "function" ? table[cmd](args) : table[cmd];
      return Promise.resolve(answer).then((value) =>
        value instanceof Refusal ? Promise.reject(value.text) : value,
      );
    },
    emit(t, ...names) {
      for (const name of names) {
        const s = stream(t);
        if (s.waiting) {
          const waiting = s.waiting;
          s.waiting = null;
          waiting(name);
        } else {
          s.queue.push(name);
        }
      }
    },
    commands: () => calls.map(([cmd]) => cmd),
    sent: (cmd) => calls.filter(([c]) => c === cmd).map(([, args]) => args),
  };
}

// A document with the shim installed as the host installs it (wrapped in a function, before
// any page script), then the notification page API. `before` runs ahead of the shim.
function page({ answers = {}, pageApi = null, before = "" } = {}) {
  const host = mockHost(answers);
  const reported = [];
  let nextByte = 0;
  const context = vm.createContext({});
  const window = vm.runInContext("this", context);
  Object.assign(window, {
    window,
    EventTarget,
    Event,
    URL,
    structuredClone,
    reportError: (error) => reported.push(error),
    document: { baseURI: BASE },
    crypto: {
      getRandomValues(array) {
        for (let i = 0; i < array.length; i++) array[i] = nextByte++ & 255;
        return array;
      },
    },
  });
  window.__ZUNELO_BRIDGE__ = {
    invoke: host.invoke,
    transformCallback: () => 77,
    unregisterCallback(id) {
      host.calls.push(["unregistered", id]);
    },
  };
  const run = (code) => vm.runInContext(code, context);
  run(`Date.now = () => ${NOW};`);
  run(before);
  run("(function () { " + shimText + " })();");
  if (pageApi) window.__ZUNELO__ = pageApi;
  run(apiText);
  return { window, host, reported, run, N: window.Notification };
}

// What the page can read of a notification, as plain values.
const ATTRIBUTES = [
  "title", "dir", "lang", "body", "navigate", "tag", "image", "icon", "badge", "vibrate",
  "timestamp", "renotify", "silent", "requireInteraction", "data", "actions",
];
const read = (n) => Object.fromEntries(ATTRIBUTES.map((name) => [name, n[name]]));
const DEFAULTS = {
  title: "t", dir: "auto", lang: "", body: "", navigate: "", tag: "", image: "", icon: "",
  badge: "", vibrate: [], timestamp: NOW, renotify: false, silent: null,
  requireInteraction: false, data: null, actions: [],
};
const plain = (value) => JSON.parse(JSON.stringify(value));
// Values made in the page compared as plain data: their arrays have the page's prototypes.
const same = (actual, expected, message) =>
  assert.deepEqual(plain(actual), plain(expected), message);

describe("the Notification interface", () => {
  it("is a global interface object whose instances are event targets", () => {
    const { window, N, run } = page();
    assert.deepEqual(Object.getOwnPropertyDescriptor(window, "Notification"), {
      value: N, writable: true, enumerable: false, configurable: true,
    });
    assert.equal(typeof N, "function");
    assert.deepEqual([N.name, N.length], ["Notification", 1]);
    assert.equal(Object.getPrototypeOf(N), EventTarget);
    assert.deepEqual(Object.getOwnPropertyDescriptor(N, "prototype"), {
      value: N.prototype, writable: false, enumerable: false, configurable: false,
    });
    assert.equal(Object.getPrototypeOf(N.prototype), EventTarget.prototype);
    assert.deepEqual(Object.getOwnPropertyDescriptor(N.prototype, "constructor"), {
      value: N, writable: true, enumerable: false, configurable: true,
    });
    assert.deepEqual(Object.getOwnPropertyDescriptor(N.prototype, Symbol.toStringTag), {
      value: "Notification", writable: false, enumerable: false, configurable: true,
    });
    const n = new N("t");
    assert.ok(n instanceof EventTarget);
    assert.equal(Object.getPrototypeOf(n), N.prototype);
    assert.equal(run("(n) => Object.prototype.toString.call(n)")(n), "[object Notification]");
    // Everything lives on the prototype: nothing of the state, the token least of all.
    assert.deepEqual(Reflect.ownKeys(n), Reflect.ownKeys(new EventTarget()));
    class Subclass extends N {}
    const sub = new Subclass("s");
    assert.equal(Object.getPrototypeOf(sub), Subclass.prototype);
    assert.equal(sub.title, "s");
  });

  it("has the members of the interface, with their flags, names and lengths", () => {
    const { N } = page();
    const attribute = (target, name, settable) => {
      const d = Object.getOwnPropertyDescriptor(target, name);
      assert.ok(d, name);
      assert.deepEqual([d.enumerable, d.configurable, "value" in d], [true, true, false], name);
      assert.deepEqual([d.get.name, d.get.length], [`get ${name}`, 0], name);
      if (settable) assert.deepEqual([d.set.name, d.set.length], [`set ${name}`, 1], name);
      else assert.equal(d.set, undefined, name);
    };
    const operation = (target, name, length) => {
      const d = Object.getOwnPropertyDescriptor(target, name);
      assert.deepEqual([d.writable, d.enumerable, d.configurable], [true, true, true], name);
      assert.deepEqual([d.value.name, d.value.length], [name, length], name);
    };
    for (const name of ATTRIBUTES) attribute(N.prototype, name, false);
    for (const name of ["onclick", "onshow", "onerror", "onclose"]) attribute(N.prototype, name, true);
    operation(N.prototype, "close", 0);
    assert.deepEqual(
      Reflect.ownKeys(N.prototype).length,
      ATTRIBUTES.length + 4 + 1 + 2,
      "no other members",
    );
    attribute(N, "permission", false);
    attribute(N, "maxActions", false);
    operation(N, "requestPermission", 0);
    assert.equal(N.maxActions, 0);
  });

  it("refuses every member on an object that is not a notification", () => {
    const { N, window } = page();
    const members = [];
    for (const name of Reflect.ownKeys(N.prototype)) {
      const d = Object.getOwnPropertyDescriptor(N.prototype, name);
      if (d.get) members.push([`get ${String(name)}`, d.get, []]);
      if (d.set) members.push([`set ${String(name)}`, d.set, [() => {}]]);
      if (typeof d.value === "function" && name !== "constructor") {
        members.push([String(name), d.value, []]);
      }
    }
    const foreign = [
      ["the prototype", N.prototype],
      ["an event target", new EventTarget()],
      ["a plain object", {}],
      ["an object made from the prototype", Object.create(N.prototype)],
      ["undefined", undefined],
      ["a string", "t"],
    ];
    for (const [member, fn, args] of members) {
      for (const [what, self] of foreign) {
        assert.throws(() => Reflect.apply(fn, self, args), window.TypeError, `${member} on ${what}`);
      }
    }
  });

  it("is constructed with new and a title, or not at all", () => {
    const { N, window, host, run } = page();
    const cases = [
      ["called without new", () => N("t")],
      ["called on a notification", () => N.call(new N("first"), "t")],
      ["constructed without a title", () => new N()],
      ["constructed through Reflect without arguments", () => Reflect.construct(N, [])],
    ];
    for (const [what, make] of cases) assert.throws(make, window.TypeError, what);
    assert.equal(run("typeof new Notification(undefined).title"), "string");
    assert.equal(host.sent(NOTIFY).length, 2, "only the notifications made were sent");
  });
});

// new Notification(...) arguments as page code, and what the notification then reads.
const CONVERSIONS = [
  ["the defaults", `"t"`, {}],
  ["null options", `"t", null`, {}],
  ["undefined options", `"t", undefined`, {}],
  ["options given as a function", `"t", Object.assign(() => {}, { body: "b" })`, { body: "b" }],
  ["a title by its toString, not its valueOf", `{ toString: () => "T", valueOf: () => "V" }`,
    { title: "T" }],
  ["a number title", `42`, { title: "42" }],
  ["a null title", `null`, { title: "null" }],
  ["an undefined title", `undefined`, { title: "undefined" }],
  ["texts converted", `"t", { body: 7, tag: false, lang: { toString: () => "pt-BR" } }`,
    { body: "7", tag: "false", lang: "pt-BR" }],
  ["dir rtl", `"t", { dir: "rtl" }`, { dir: "rtl" }],
  ["dir ltr from an object", `"t", { dir: { toString: () => "ltr" } }`, { dir: "ltr" }],
  ...[
    "en", "pt-BR", "de-Latn-DE-1996", "zh-Hant-TW", "es-419", "sl-rozaj-biske", "x-private",
    "en-US-x-hixie", "en-a-bbb-x-a-ccc", "i-klingon", "en-GB-oed", "sgn-BE-FR", "zh-min-nan",
    "EN-us", "cmn-Hans-CN", "tic-tac-tac-toe",
  ].map((tag) => [`the well-formed tag ${tag}`, `"t", { lang: ${JSON.stringify(tag)} }`,
    { lang: tag }]),
  ...[
    "en-", "-en", "en--US", "fr-x", "a", "a-fr-lang", "fooÉ", "es1-KK", "en-x-toolongtag",
    "en-US-u", "de-419-DE-x", "123", "en_US", " en", "i-unknown", "abcdefghi", "ab-cde-fgh-ijk-lmn",
  ].map((tag) => [`the malformed tag ${JSON.stringify(tag)} as ""`,
    `"t", { lang: ${JSON.stringify(tag)} }`, { lang: "" }]),
  ["URLs against the document's base",
    `"t", { icon: "i.png", image: "/img/big.png", badge: "https://cdn.example/b.png",
            navigate: "../orders/42" }`,
    { icon: "zunelo://localhost/orders/i.png", image: "zunelo://localhost/img/big.png",
      badge: "https://cdn.example/b.png", navigate: "zunelo://localhost/orders/42" }],
  ["URLs that do not parse as \"\"", `"t", { icon: "http://[::1", image: "https://a b/" }`,
    { icon: "", image: "" }],
  ["a URL with a lone surrogate made well-formed", `"t", { icon: "a\\uD800.png" }`,
    { icon: "zunelo://localhost/orders/a%EF%BF%BD.png" }],
  ["a vibration number", `"t", { vibrate: 200 }`, { vibrate: [200] }],
  ["a vibration list", `"t", { vibrate: [100, "50", 2.9, -0] }`, { vibrate: [100, 50, 2, 0] }],
  ["vibrations wrapped as unsigned longs and cut to the longest",
    `"t", { vibrate: [2 ** 32 + 5, -1, NaN, Infinity, 20000] }`,
    { vibrate: [5, 10000, 0, 0, 10000] }],
  ["a vibration from any iterable", `"t", { vibrate: new Set([3, 4]) }`, { vibrate: [3, 4] }],
  ["a vibration object without an iterator as a number",
    `"t", { vibrate: { valueOf: () => 7 } }`, { vibrate: [7] }],
  ["a long vibration list cut to 128 entries", `"t", { vibrate: Array(300).fill(1) }`,
    { vibrate: Array(128).fill(1) }],
  ["a timestamp truncated", `"t", { timestamp: 1234.9 }`, { timestamp: 1234 }],
  ["a timestamp from text", `"t", { timestamp: "5" }`, { timestamp: 5 }],
  ["a negative timestamp wrapped", `"t", { timestamp: -1 }`, { timestamp: 2 ** 64 - 1 }],
  ["a timestamp that is not a number", `"t", { timestamp: NaN }`, { timestamp: 0 }],
  ["booleans converted", `"t", { renotify: 1, tag: "x", requireInteraction: "yes" }`,
    { renotify: true, tag: "x", requireInteraction: true }],
  ["silent null", `"t", { silent: null }`, { silent: null }],
  ["silent false", `"t", { silent: 0 }`, { silent: false }],
  ["silent true", `"t", { silent: "yes" }`, { silent: true }],
  ["silent false with a vibration", `"t", { silent: false, vibrate: [1] }`,
    { silent: false, vibrate: [1] }],
  ["no actions", `"t", { actions: [] }`, {}],
  ["data cloned", `"t", { data: { order: 42, items: [1, { n: "x" }] } }`,
    { data: { order: 42, items: [1, { n: "x" }] } }],
  ["members from the options' prototype", `"t", Object.create({ body: "inherited" })`,
    { body: "inherited" }],
];

// Arguments the constructor throws on, and what it throws.
const REFUSED = [
  ["options that are a number", `"t", 5`, "TypeError"],
  ["options that are a string", `"t", "body"`, "TypeError"],
  ["a Symbol title", `Symbol("t")`, "TypeError"],
  ["a Symbol body", `"t", { body: Symbol() }`, "TypeError"],
  ["an unknown dir", `"t", { dir: "up" }`, "TypeError"],
  ["an empty dir", `"t", { dir: "" }`, "TypeError"],
  ["a dir in capitals", `"t", { dir: "LTR" }`, "TypeError"],
  ["an action", `"t", { actions: [{ action: "a", title: "A" }] }`, "TypeError"],
  ["an action without its title", `"t", { actions: [{ action: "a" }] }`, "TypeError"],
  ["actions that are no sequence", `"t", { actions: "ab" }`, "TypeError"],
  ["actions whose iterator is no function", `"t", { actions: { [Symbol.iterator]: 1 } }`,
    "TypeError"],
  ["silent with an empty vibration", `"t", { silent: true, vibrate: [] }`, "TypeError"],
  ["silent with a vibration", `"t", { silent: true, vibrate: 200 }`, "TypeError"],
  ["renotify without a tag", `"t", { renotify: true }`, "TypeError"],
  ["renotify with an empty tag", `"t", { renotify: true, tag: "" }`, "TypeError"],
  ["a BigInt timestamp", `"t", { timestamp: 10n }`, "TypeError"],
  ["a Symbol vibration", `"t", { vibrate: [Symbol()] }`, "TypeError"],
  ["a vibration whose iterator is no function", `"t", { vibrate: { [Symbol.iterator]: 1 } }`,
    "TypeError"],
  ["data that cannot be cloned", `"t", { data: () => {} }`, "DataCloneError"],
  ["data holding a Symbol", `"t", { data: { s: Symbol() } }`, "DataCloneError"],
];

describe("constructor conversions", () => {
  it("convert each argument as the interface declares", () => {
    for (const [what, args, expected] of CONVERSIONS) {
      const { run } = page();
      const n = run(`new Notification(${args})`);
      assert.deepEqual(plain(read(n)), plain({ ...DEFAULTS, ...expected }), what);
    }
  });

  it("throw on arguments the interface refuses, and nothing is sent", () => {
    for (const [what, args, name] of REFUSED) {
      const { run, host } = page();
      assert.throws(() => run(`new Notification(${args})`), { name }, what);
      assert.deepEqual(host.sent(NOTIFY), [], what);
    }
  });

  it("read each option once, in the order of their names", () => {
    const { run } = page();
    const names = run(`(() => {
      const names = [];
      const options = {};
      for (const name of ["vibrate", "timestamp", "tag", "silent", "requireInteraction",
                          "renotify", "navigate", "lang", "image", "icon", "dir", "data",
                          "body", "badge", "actions", "title", "other"]) {
        Object.defineProperty(options, name, { get() { names.push(name); return undefined; } });
      }
      new Notification("t", Object.create(options));
      return names;
    })()`);
    assert.deepEqual([...names], [
      "actions", "badge", "body", "data", "dir", "icon", "image", "lang", "navigate", "renotify",
      "requireInteraction", "silent", "tag", "timestamp", "vibrate",
    ]);
  });

  it("keep the same frozen arrays and data object on every read", () => {
    const { run } = page();
    const data = run("globalThis.data = { x: [1] }");
    const n = run(`new Notification("t", { vibrate: [1, 2], data })`);
    for (const name of ["vibrate", "actions", "data"]) assert.equal(n[name], n[name], name);
    assert.ok(Object.isFrozen(n.vibrate) && Object.isFrozen(n.actions));
    assert.notEqual(n.data, data, "a copy of the page's data");
    data.x.push(2);
    assert.deepEqual(n.data, { x: [1] });
  });
});

describe("what reaches the host", () => {
  it("sends the caller's own members but the interface's, then title, body and silent", async () => {
    const cases = [
      ["only a title", `"Pedido 42"`, { title: "Pedido 42", body: "" }, {}],
      ["every member", `"Pedido 42", {
          body: 42, sound: "Mail", tag: "order-42", icon: "i.png", dir: "ltr", lang: "pt",
          requireInteraction: true, renotify: true, data: { x: 1 }, vibrate: [1],
          timestamp: 5, silent: false, actions: [], extra: { k: [1] }, title: "ignored" }`,
        { sound: "Mail", tag: "order-42", icon: "i.png", dir: "ltr", lang: "pt",
          requireInteraction: true, renotify: true, extra: { k: [1] }, title: "Pedido 42",
          body: "42", silent: false },
        { tag: "order-42", requireInteraction: true, renotify: true }],
      // The fault of silent: null, which the record refused as not a boolean.
      ["silent null left out", `"t", { silent: null, body: "b" }`, { title: "t", body: "b" }, {}],
      ["silent true", `"t", { silent: true }`, { title: "t", body: "", silent: true }, {}],
      ["inherited, non-enumerable and Symbol-keyed members left out",
        `"t", Object.defineProperties(Object.create({ sound: "Mail" }), {
            hidden: { value: 1, enumerable: false }, [Symbol("s")]: { value: 2, enumerable: true },
            group: { value: "g", enumerable: true } })`,
        { group: "g", title: "t", body: "" }, {}],
      ["an own __proto__ member as any other",
        `"t", JSON.parse('{"__proto__": {"sound": "Mail"}}')`,
        { ["__proto__"]: { sound: "Mail" }, title: "t", body: "" }, {}],
      ["array options by their own members", `"t", ["a"]`, { 0: "a", title: "t", body: "" }, {}],
    ];
    for (const [what, args, options, web] of cases) {
      const { run, host } = page();
      run(`new Notification(${args})`);
      assert.deepEqual(
        host.sent(NOTIFY),
        [{ options, web: { token: token(0), tag: "", requireInteraction: false,
          renotify: false, ...web } }],
        what,
      );
    }
  });

  it("leaves the caller's options as they were", () => {
    const { run } = page();
    const [options, before] = run(`(() => {
      const options = { body: "B", title: "old", silent: null };
      const before = JSON.stringify(options);
      new Notification("Hi", options);
      new Notification("again", options);
      return [options, before];
    })()`);
    assert.equal(JSON.stringify(options), before);
    assert.ok(!Object.isFrozen(options));
  });

  it("gives each notification its own token of 32 hexadecimal digits", () => {
    const { run, host } = page();
    run(`new Notification("a"); new Notification("b");`);
    const tokens = host.sent(NOTIFY).map((args) => args.web.token);
    assert.deepEqual(tokens, [token(0), token(1)]);
    for (const t of tokens) assert.match(t, /^[0-9a-f]{32}$/);
  });

  it("is not changed by what the page put on Object.prototype", () => {
    const { run, host } = page();
    run(`
      Object.defineProperty(Object.prototype, "title", { set(v) {}, get() { return "forged"; },
                                                         configurable: true });
      Object.defineProperty(Object.prototype, "token", { set(v) {}, get() { return "forged"; },
                                                         configurable: true });
      Object.prototype.toJSON = function () { return { forged: true }; };
      Object.prototype.web = { token: "forged" };
      new Notification("t", { body: "b" });`);
    assert.deepEqual(host.sent(NOTIFY), [{
      options: { title: "t", body: "b" },
      web: { token: token(0), tag: "", requireInteraction: false, renotify: false },
    }]);
  });
});

describe("the permission", () => {
  it("is default until the host answers, then follows the answer", async () => {
    const cases = [
      ["true", true, "granted"],
      ["false", false, "denied"],
      ["a refusal", refuse("Command plugin:notification|is_permission_granted not allowed by ACL"),
        "denied"],
      ["null", null, "denied"],
      ["the text true", "true", "denied"],
    ];
    for (const [what, answer, expected] of cases) {
      const held = later();
      const { N, host, run, window } = page({ answers: { [GRANTED]: held.answer } });
      assert.deepEqual(host.calls, [[GRANTED, {}]], what);
      assert.equal(run("Notification.permission"), "default", what);
      await settle();
      assert.equal(N.permission, "default", `${what}: still unanswered`);
      held.give(answer);
      await settle();
      assert.equal(N.permission, expected, what);
      assert.throws(() => run(`"use strict"; Notification.permission = "granted";`), window.TypeError);
      assert.equal(N.permission, expected, `${what}: the page cannot set it`);
    }
    assert.deepEqual(unhandled, []);
  });

  it("is asked for by requestPermission until the host has said, by promise and callback", async () => {
    const cases = [
      ["granted", "granted"],
      ["denied", "denied"],
      ["prompt", "default"],
      ["prompt-with-rationale", "default"],
      [refuse("Command plugin:notification|request_permission not allowed by ACL"), "denied"],
    ];
    for (const [answer, expected] of cases) {
      const held = later();
      const { N, host, window, run } = page({ answers: { [GRANTED]: held.answer, [REQUEST]: answer } });
      const order = [];
      const request = run("(order) => Notification.requestPermission((p) => order.push(['callback', p]))");
      const promise = request(order);
      assert.ok(promise instanceof window.Promise, "a promise of the page");
      order.push(["resolved", await promise]);
      same(order, [["callback", expected], ["resolved", expected]], String(answer));
      assert.equal(N.permission, expected, String(answer));
      assert.deepEqual(host.sent(REQUEST), [{}], String(answer));
    }
    assert.deepEqual(unhandled, []);
  });

  it("answers requestPermission with the host's word once it has it, without asking again", async () => {
    for (const [answer, expected] of [[true, "granted"], [false, "denied"], [refuse("no"), "denied"]]) {
      const { N, host, run } = page({ answers: { [GRANTED]: answer } });
      await settle();
      const called = [];
      const request = run("(called) => Notification.requestPermission((p) => called.push(p))");
      assert.equal(await request(called), expected);
      same(called, [expected]);
      assert.equal(await N.requestPermission(), expected);
      assert.deepEqual(host.sent(REQUEST), []);
    }
  });

  it("rejects a callback that is not a function without asking the host", async () => {
    for (const callback of [null, 5, "f", {}]) {
      const { N, host, window } = page();
      await assert.rejects(N.requestPermission(callback), window.TypeError);
      assert.deepEqual(host.sent(REQUEST), []);
    }
  });

  it("reports a callback that throws, and resolves all the same", async () => {
    const { run, reported } = page();
    const answer = await run("Notification.requestPermission(() => { throw new Error('page'); })");
    assert.equal(answer, "granted");
    assert.deepEqual(reported.map((e) => e.message), ["page"]);
  });
});

describe("events", () => {
  // A notification whose events the page records through a listener and a handler attribute.
  function watched(options = {}) {
    const env = page(options);
    const seen = env.run(`(() => {
      const seen = [];
      globalThis.n = new Notification("t", { tag: "x" });
      for (const type of ["show", "click", "close", "error"]) {
        n.addEventListener(type, (e) => seen.push(["listener", e.type, e.cancelable, e.target === n]));
        n["on" + type] = function (e) { seen.push(["handler", e.type, this === n]); };
      }
      return seen;
    })()`);
    return { ...env, seen, n: env.window.n };
  }

  it("fire each event the host reports, in order, until the last", async () => {
    const cases = [
      ["shown, clicked, closed", ["show", "click", "close"]],
      ["shown and closed without a click", ["show", "close"]],
      ["never shown", ["error"]],
      ["shown, then failed", ["show", "error"]],
    ];
    for (const [what, events] of cases) {
      const { host, seen } = watched();
      await settle();
      host.emit(token(0), ...events, "click");
      await settle();
      same(
        seen,
        events.flatMap((type) => [
          ["listener", type, type === "click", true],
          ["handler", type, true],
        ]),
        what,
      );
      // One next_event per event, none after the last: the host has forgotten the token.
      assert.deepEqual(host.sent(NEXT), events.map(() => ({ token: token(0) })), what);
    }
    assert.deepEqual(unhandled, []);
  });

  it("fire error on a refused notify, which is still reported as unhandled", async () => {
    const { host, seen, n } = watched({ answers: { [NOTIFY]: refuse(REFUSAL) } });
    await settle();
    same(seen, [["listener", "error", false, true], ["handler", "error", true]]);
    assert.deepEqual(unhandled, [REFUSAL]);
    n.close();
    await settle();
    assert.deepEqual(host.commands(), [GRANTED, NOTIFY]);
  });

  it("stop quietly when the host refuses next_event or answers what is no event", async () => {
    for (const answer of [refuse("notification not found"), "shown", null, 3]) {
      const { host, seen } = watched({ answers: { [NEXT]: answer } });
      await settle();
      same(seen, [], String(answer));
      assert.equal(host.sent(NEXT).length, 1, String(answer));
    }
    assert.deepEqual(unhandled, []);
  });

  it("cancel a click whose handler returns false, and nothing else", async () => {
    const { host, run } = page();
    const prevented = run(`(() => {
      const prevented = [];
      const n = new Notification("t");
      for (const type of ["show", "click", "close"]) {
        n["on" + type] = () => false;
        n.addEventListener(type, (e) => prevented.push([type, e.defaultPrevented]));
      }
      return prevented;
    })()`);
    await settle();
    host.emit(token(0), "show", "click", "close");
    await settle();
    same(prevented, [["show", false], ["click", true], ["close", false]]);
  });
});

describe("event handler attributes", () => {
  it("keep their listener's place, take only objects, and run only functions", async () => {
    const { host, run } = page();
    const [order, n] = run(`(() => {
      const order = [];
      const n = new Notification("t");
      n.onshow = () => order.push("first handler");
      n.addEventListener("show", () => order.push("listener"));
      n.onshow = () => order.push("handler replaced in its place");
      n.onclick = () => order.push("click handler removed");
      n.onclick = null;
      n.addEventListener("click", () => order.push("click listener"));
      n.onclick = () => order.push("click handler set again, after the listener");
      n.onclose = { handleEvent: () => order.push("an object is kept but never called") };
      return [order, n];
    })()`);
    assert.equal(typeof n.onclose, "object");
    await settle();
    host.emit(token(0), "show", "click", "close");
    await settle();
    same(order, [
      "handler replaced in its place", "listener", "click listener",
      "click handler set again, after the listener",
    ]);
    for (const value of ["f", 5, true, undefined, Symbol.iterator]) {
      n.onshow = () => {};
      n.onshow = value;
      assert.equal(n.onshow, null, String(value));
    }
  });
});

describe("close()", () => {
  it("closes once after the host has the notification, and the host's close event ends it", async () => {
    const { host, run } = page();
    const n = run(`new Notification("t")`);
    const closes = [];
    n.onclose = () => closes.push("close");
    await settle();
    n.close();
    n.close();
    await settle();
    assert.deepEqual(host.sent(CLOSE), [{ token: token(0) }]);
    host.emit(token(0), "close");
    await settle();
    n.close();
    await settle();
    assert.deepEqual(closes, ["close"]);
    // Not again once closed, and no next_event after the last event.
    assert.deepEqual(host.commands(), [GRANTED, NOTIFY, NEXT, CLOSE]);
  });

  it("waits for the notify answer before it closes", async () => {
    const held = later();
    const { host, run } = page({ answers: { [NOTIFY]: held.answer } });
    run(`new Notification("t").close()`);
    await settle();
    assert.deepEqual(host.commands(), [GRANTED, NOTIFY]);
    held.give(null);
    await settle();
    assert.deepEqual(host.commands(), [GRANTED, NOTIFY, CLOSE, NEXT]);
    assert.deepEqual(host.sent(CLOSE), [{ token: token(0) }]);
  });

  it("sends nothing for a notification the host refused, and keeps a refused close quiet", async () => {
    const refused = page({ answers: { [NOTIFY]: refuse(REFUSAL) } });
    refused.run(`const n = new Notification("t"); n.close(); n.close();`);
    await settle();
    assert.deepEqual(refused.host.commands(), [GRANTED, NOTIFY]);
    assert.deepEqual(unhandled, [REFUSAL]);
    unhandled.length = 0;
    const closeRefused = page({ answers: { [CLOSE]: refuse("not allowed") } });
    const n = closeRefused.run(`new Notification("t")`);
    await settle();
    n.close();
    await settle();
    assert.deepEqual(closeRefused.host.sent(CLOSE), [{ token: token(0) }]);
    assert.deepEqual(unhandled, []);
  });
});
describe("notification page API", () => {
  it("does nothing without the page API object", () => {
    const { window } = page();
    assert.equal(window.__ZUNELO__, undefined);
  });

  it("is a value-only member of the page API object", () => {
    const { window } = page({ pageApi: {} });
    const d = Object.getOwnPropertyDescriptor(window.__ZUNELO__, "notification");
    assert.equal(d.writable, false);
    assert.equal(d.enumerable, false);
    assert.equal(d.configurable, false);
  });

  it("calls the notification commands with their arguments", async () => {
    const { window, host } = page({ pageApi: {} });
    const n = window.__ZUNELO__.notification;
    const cases = [
      [() => n.registerActionTypes([{ id: "a" }]), "register_action_types", { types: [{ id: "a" }] }],
      [() => n.pending(), "get_pending", {}],
      [() => n.cancel([1]), "cancel", { notifications: [1] }],
      [() => n.cancelAll(), "cancel", {}],
      [() => n.active(), "get_active", {}],
      [() => n.removeActive([{ id: 1 }]), "remove_active", { notifications: [{ id: 1 }] }],
      [() => n.removeAllActive(), "remove_active", {}],
      [() => n.createChannel({ id: "c", name: "N" }), "create_channel", { id: "c", name: "N" }],
      [() => n.removeChannel("c"), "delete_channel", { id: "c" }],
      [() => n.channels(), "listChannels", {}],
    ];
    for (const [call, command, args] of cases) {
      host.calls.length = 0;
      await call();
      assert.deepEqual(host.calls, [[`plugin:notification|${command}`, args]]);
    }
  });

  it("answers isPermissionGranted from the shim's value, or from the host until it has one", async () => {
    const cases = [
      ["granted at start", true, [], true],
      ["denied at start", false, [], false],
      ["unanswered, then the host says yes", "held", [true], true],
      ["unanswered, then the host says no", "held", [false], false],
      ["unanswered, then refused", "held", [refuse("not allowed by ACL")], false],
    ];
    for (const [what, atStart, direct, expected] of cases) {
      const held = later();
      let asked = 0;
      const { window, host } = page({
        pageApi: {},
        answers: {
          [GRANTED]: () => (asked++ === 0 ? (atStart === "held" ? held.answer() : atStart) : direct[0]),
        },
      });
      await settle();
      assert.equal(await window.__ZUNELO__.notification.isPermissionGranted(), expected, what);
      assert.equal(host.sent(GRANTED).length, 1 + direct.length, what);
    }
    assert.deepEqual(unhandled, []);
  });

  it("requests the permission through the shim", async () => {
    for (const [answer, expected] of [["granted", "granted"], ["prompt", "default"],
      [refuse("not allowed by ACL"), "denied"]]) {
      const held = later();
      const { window, host } = page({
        pageApi: {},
        answers: { [GRANTED]: held.answer, [REQUEST]: answer },
      });
      assert.equal(await window.__ZUNELO__.notification.requestPermission(), expected);
      assert.equal(window.Notification.permission, expected);
      assert.deepEqual(host.sent(REQUEST), [{}]);
    }
  });

  it("sends through the shim's Notification, even once the page has replaced it", () => {
    const { window, host, run } = page({ pageApi: {} });
    const n = window.__ZUNELO__.notification;
    run("window.Notification = function () { throw new Error('replaced'); };");
    const options = { title: "T", body: "B" };
    n.sendNotification(options);
    n.sendNotification("just a title");
    n.sendNotification({ body: "no title" });
    assert.ok(!Object.isFrozen(options));
    assert.deepEqual(options, { title: "T", body: "B" });
    assert.deepEqual(
      host.sent(NOTIFY).map((args) => args.options),
      [{ title: "T", body: "B" }, { title: "just a title", body: "" }, { title: "", body: "no title" }],
    );
  });

  it("registers listeners over the core channel class, or a bare callback without it", async () => {
    class Channel {
      constructor() {
        this.id = 5;
      }
      set onmessage(f) {
        this.handler = f;
      }
      cleanupCallback() {}
      __zuneloToBridge__() {
        return `__CHANNEL__:${this.id}`;
      }
      toJSON() {
        return this.__zuneloToBridge__();
      }
    }
    const withCore = page({ pageApi: { core: { Channel } } });
    const listener = await withCore.window.__ZUNELO__.notification.onAction(() => {});
    assert.deepEqual(withCore.host.calls[1][1], { event: "actionPerformed", handler: "__CHANNEL__:5" });
    assert.equal(listener.event, "actionPerformed");

    const bare = page({
      pageApi: {},
      answers: { "plugin:notification|register_listener": refuse("not found") },
    });
    await assert.rejects(bare.window.__ZUNELO__.notification.onNotificationReceived(() => {}));
    assert.deepEqual(bare.host.calls.slice(1), [
      ["plugin:notification|register_listener", { event: "notification", handler: "__CHANNEL__:77" }],
      ["unregistered", 77],
    ]);
  });

  it("builds schedules and carries the constant tables", () => {
    const { window } = page({ pageApi: {} });
    const n = window.__ZUNELO__.notification;
    assert.equal(
      JSON.stringify(n.Schedule.at("2026-12-15T10:00:00.000Z")),
      '{"at":{"date":"2026-12-15T10:00:00.000Z","repeating":false,"allowWhileIdle":false}}',
    );
    assert.equal(
      JSON.stringify(n.Schedule.interval({ hour: 1 }, true)),
      '{"interval":{"interval":{"hour":1},"allowWhileIdle":true}}',
    );
    assert.equal(
      JSON.stringify(n.Schedule.every(n.ScheduleEvery.TwoWeeks, 2)),
      '{"every":{"interval":"twoWeeks","count":2,"allowWhileIdle":false}}',
    );
    assert.equal(n.ScheduleEvery.Second, "second");
    assert.deepEqual(
      [n.Importance.None, n.Importance.High, n.Importance[0], n.Importance[3]],
      [0, 4, "None", "Default"],
    );
    assert.deepEqual(
      [n.Visibility.Secret, n.Visibility.Public, n.Visibility[-1], n.Visibility[0]],
      [-1, 1, "Secret", "Private"],
    );
  });
});

// Run by the page once the shim is in: the built-ins the shim could call at run time, each
// replaced by one that notes every string it meets (in `this`, its arguments and its result)
// and, where it answers something, answers wrongly. A shim that used one would leak what it
// handed over, or behave differently.
const TAMPER = `(() => {
  const seen = [];
  const apply = Reflect.apply, construct = Reflect.construct, ownKeys = Reflect.ownKeys;
  const describe = Reflect.getOwnPropertyDescriptor, define = Reflect.defineProperty;
  let inside = false;
  function scan(value, depth) {
    if (typeof value === "string") { seen[seen.length] = value; return; }
    if (depth > 3 || value === null || (typeof value !== "object" && typeof value !== "function"))
      return;
    const keys = ownKeys(value);
    for (let i = 0; i < keys.length; i++) {
      const d = describe(value, keys[i]);
      if (d && "value" in d) scan(d.value, depth + 1);
    }
  }
  function look(self, args, result) {
    if (inside) return;
    inside = true;
    try {
      scan(self, 0); scan(result, 0);
      for (let i = 0; i < args.length; i++) scan(args[i], 0);
    } finally { inside = false; }
  }
  function wrap(object, name, forge) {
    const original = describe(object, name).value;
    define(object, name, { __proto__: null, configurable: true, writable: true, value(...args) {
      const result = new.target ? construct(original, args, new.target) : apply(original, this, args);
      look(this, args, result);
      return forge && !inside ? forge(result, args) : result;
    } });
  }
  for (const name of ["call", "apply", "bind"]) wrap(Function.prototype, name);
  for (const name of ["apply", "construct", "defineProperty", "ownKeys"]) wrap(Reflect, name);
  for (const name of ["create", "defineProperty", "freeze", "getOwnPropertyDescriptor",
                      "setPrototypeOf"]) wrap(Object, name);
  wrap(Object, "keys", () => ["forged"]);
  wrap(WeakMap.prototype, "get", () => undefined);
  wrap(WeakMap.prototype, "set");
  wrap(Promise.prototype, "then");
  for (const name of ["resolve", "reject"]) wrap(Promise, name);
  for (const name of ["push", Symbol.iterator]) wrap(Array.prototype, name);
  wrap(String.prototype, "toWellFormed", () => "forged");
  wrap(RegExp.prototype, "exec", () => null);
  wrap(Math, "trunc", () => 0);
  wrap(Date, "now", () => 1);
  wrap(crypto, "getRandomValues", (result) => result.fill(0xee));
  wrap(window, "structuredClone", () => "forged");
  wrap(window, "reportError");
  for (const name of ["addEventListener", "removeEventListener", "dispatchEvent"])
    wrap(EventTarget.prototype, name, () => undefined);
  wrap(Event.prototype, "preventDefault");
  window.URL = class { constructor() { this.href = "forged"; } };
  window.Event = window.EventTarget = window.TypeError = class { constructor() { throw 1; } };
  for (const name of ["bubbles", "cancelable", "composed", "token", "web", "options", "title",
                      "toJSON"]) {
    define(Object.prototype, name, {
      __proto__: null, configurable: true, get() { look(this, [], undefined); } });
  }
  return seen;
})()`;

describe("a page that replaced built-ins after the shim ran", () => {
  // Everything a page does with notifications, and all it can see of them.
  async function story(tamper) {
    const restore = [EventTarget.prototype, Event.prototype].map((proto) => [
      proto,
      Object.getOwnPropertyDescriptors(proto),
    ]);
    const env = page();
    const seen = tamper ? env.run(TAMPER) : [];
    try {
      const log = [];
      env.window.log = (...entry) => log.push(entry);
      env.run(`
        globalThis.first = new Notification("Pedido", { body: "b", lang: "pt-BR", icon: "i.png",
          vibrate: [5, 20000], tag: "t", renotify: true, data: { x: 1 }, timestamp: 7.5 });
        for (const type of ["show", "click", "close", "error"]) {
          first["on" + type] = (e) => { log(type, e.cancelable); return false; };
        }
        globalThis.second = new Notification("second");
        second.onerror = () => log("second", "error");
        second.close();
        Notification.requestPermission((p) => log("callback", p));
        try { new Notification("bad", { dir: "up" }); } catch (e) { log("refused", e.name); }
        Object.keys({ marker: 1 });`);
      await settle();
      env.host.emit(token(0), "show", "click");
      await settle();
      env.window.first.close();
      env.host.emit(token(0), "close");
      env.host.emit(token(1), "close");
      await settle();
      const { first, second, Notification } = env.window;
      return {
        seen,
        calls: env.host.calls,
        log: plain(log),
        first: plain(read(first)),
        second: plain(read(second)),
        permission: Notification.permission,
      };
    } finally {
      for (const [proto, descriptors] of restore) Object.defineProperties(proto, descriptors);
    }
  }

  it("works as before, and nothing the page put in place sees a token", async () => {
    const { seen, ...tampered } = await story(true);
    const { seen: none, ...untouched } = await story(false);
    assert.deepEqual(tampered, untouched);
    // The story as it went: every call, every event, and the refusal in the page's own realm.
    assert.deepEqual(untouched.calls.map(([cmd]) => cmd), [
      GRANTED, NOTIFY, NOTIFY, REQUEST, NEXT, CLOSE, NEXT, NEXT, NEXT, CLOSE,
    ]);
    assert.deepEqual(untouched.log, [
      ["refused", "TypeError"], ["callback", "granted"], ["show", false], ["click", true],
      ["close", false],
    ]);
    assert.ok(seen.includes("marker"), "the replaced built-ins ran");
    for (const t of [token(0), token(1)]) assert.ok(!seen.some((s) => s.includes(t)), t);
  });
});
