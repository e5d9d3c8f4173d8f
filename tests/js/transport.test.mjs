import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createPage, settle } from "./page_env.mjs";

const KEY = "rT7(Key)Z85.Text/0123";

function response(status, contentType, body) {
  const headers = new Headers();
  if (status !== undefined) headers.set("Zunelo-Response", status);
  if (contentType !== undefined) headers.set("Content-Type", contentType);
  return new Response(body, { headers });
}

// Sends one call through B.postMessage and reports which callback got what.
async function roundTrip(page, message) {
  const B = page.bridge();
  const got = [];
  const callback = B.transformCallback((d) => got.push(["ok", d]));
  const error = B.transformCallback((d) => got.push(["error", d]));
  B.postMessage({ cmd: "plugin:a|b", callback, error, payload: {}, ...message });
  await settle();
  await settle();
  return got;
}

describe("transport, primary path", () => {
  it("posts to the ipc endpoint in each URL style", () => {
    const cases = [
      { urlStyle: "scheme", scheme: "http", url: "ipc://localhost/plugin%3Anotification%7Cnotify" },
      { urlStyle: "subdomain", scheme: "http", url: "http://ipc.localhost/plugin%3Anotification%7Cnotify" },
      { urlStyle: "subdomain", scheme: "https", url: "https://ipc.localhost/plugin%3Anotification%7Cnotify" },
    ];
    for (const c of cases) {
      const page = createPage(c);
      page.bridge().postMessage({ cmd: "plugin:notification|notify", callback: 1, error: 2, payload: {} });
      assert.equal(page.fetches.length, 1);
      assert.equal(page.fetches[0].url, c.url);
      assert.equal(page.fetches[0].init.method, "POST");
    }
  });

  it("sets the bridge headers over page-supplied ones of the same names", () => {
    const page = createPage({ key: KEY });
    page.bridge().postMessage({
      cmd: "c",
      callback: 11,
      error: 22,
      payload: { a: 1 },
      options: { headers: { "zunelo-invoke-key": "forged", "content-type": "text/html", "X-Own": "kept" } },
    });
    const headers = page.fetches[0].init.headers;
    assert.equal(headers.get("Zunelo-Invoke-Key"), KEY);
    assert.equal(headers.get("Zunelo-Callback"), "11");
    assert.equal(headers.get("Zunelo-Error"), "22");
    assert.equal(headers.get("Content-Type"), "application/json");
    assert.equal(headers.get("X-Own"), "kept");
  });

  it("serialises payloads: bytes and arrays raw, everything else as JSON with the replacer", () => {
    const page = createPage();
    const cases = [
      ["new Uint8Array([1, 2, 3])", "application/octet-stream", [1, 2, 3]],
      ["new Uint8Array([1, 2]).buffer", "application/octet-stream", [1, 2]],
      ["new Uint16Array([0x0201]).subarray(0, 1)", "application/octet-stream", [1, 2]],
      ["new DataView(new Uint8Array([9, 8, 7]).buffer, 1, 1)", "application/octet-stream", [8]],
      ["[1, 2, 300, -1, 'x']", "application/octet-stream", [1, 2, 44, 255, 0]],
      ["({ a: 1 })", "application/json", '{"a":1}'],
      ["new Map([['k', 1]])", "application/json", '{"k":1}'],
      ["({ bytes: new Uint8Array([5, 6]) })", "application/json", '{"bytes":[5,6]}'],
      ["({ buf: new Uint8Array([7]).buffer })", "application/json", '{"buf":[7]}'],
      [
        "({ ch: { __zuneloToBridge__() { return '__CHANNEL__:42'; } } })",
        "application/json",
        '{"ch":"__CHANNEL__:42"}',
      ],
      ["null", "application/json", "null"],
      // Maps and bytes inside plain objects, arrays and instances of classes are found.
      [
        "({ deep: [{ m: new Map([['z', [new Uint8Array([3])]]]) }] })",
        "application/json",
        '{"deep":[{"m":{"z":[[3]]}}]}',
      ],
      ["Object.assign(Object.create(null), { m: new Map([['k', 2]]) })", "application/json", '{"m":{"k":2}}'],
      [
        "({ v: new (class { constructor() { this.m = new Map([['a', 1]]); } })() })",
        "application/json",
        '{"v":{"m":{"a":1}}}',
      ],
      [
        "({ list: Object.assign([1], { __zuneloToBridge__() { return 'x'; } }) })",
        "application/json",
        '{"list":"x"}',
      ],
    ];
    for (const [expr, type, json] of cases) {
      const payload = page.run(expr);
      page.bridge().postMessage({ cmd: "c", callback: 1, error: 2, payload });
      const { init } = page.fetches.at(-1);
      assert.equal(init.headers.get("Content-Type"), type, expr);
      if (Array.isArray(json)) {
        assert.deepEqual(Array.from(init.body), json, expr);
      } else {
        assert.equal(init.body, json, expr);
      }
    }
  });

  it("picks the callback by the response status and reads the body by its content type", async () => {
    const cases = [
      ["ok", "application/json", '{"x":1}', "ok", { x: 1 }],
      ["error", "application/json", '"Command c not allowed by ACL"', "error", "Command c not allowed by ACL"],
      [undefined, "text/plain", "missing Origin header", "error", "missing Origin header"],
      ["ok", "text/plain", "plain", "ok", "plain"],
      ["ok", "application/json, text/plain", "[1]", "ok", [1]],
      ["ok", "application/octet-stream", "AB", "ok", "bytes:65,66"],
      ["ok", undefined, "C", "ok", "bytes:67"],
    ];
    for (const [status, type, body, which, value] of cases) {
      const page = createPage({ fetch: async () => response(status, type, body) });
      const got = await roundTrip(page, {});
      assert.equal(got.length, 1, `${status} ${type}`);
      assert.equal(got[0][0], which);
      const data = got[0][1];
      if (typeof value === "string" && value.startsWith("bytes:")) {
        assert.ok(data instanceof ArrayBuffer);
        assert.equal(`bytes:${Array.from(new Uint8Array(data)).join(",")}`, value);
      } else {
        assert.deepEqual(JSON.parse(JSON.stringify(data)), value);
      }
      assert.equal(page.posted.length, 0);
    }
  });

  it("does not re-send the call when the page's own callback throws", async () => {
    const page = createPage({ fetch: async () => response("ok", "application/json", "1") });
    const B = page.bridge();
    const callback = B.transformCallback(() => {
      throw new Error("page bug");
    });
    B.postMessage({ cmd: "c", callback, error: 2, payload: {} });
    await settle();
    await settle();
    assert.equal(page.posted.length, 0);
    assert.equal(page.warnings.length, 0);
    assert.equal(page.errors.length, 1);
    assert.equal(page.fetches.length, 1);
  });
});

// The head the direct path sends, as [name in lower case, value] pairs in name order; each line
// is "Name: value" and the lines are joined by CR LF.
function headPairs(head) {
  return head
    .split("\r\n")
    .map((line) => {
      const match = /^([^:\r\n]+): (.*)$/s.exec(line);
      assert.ok(match, `a head line: ${JSON.stringify(line)}`);
      return [match[1].toLowerCase(), match[2]];
    })
    .sort(([a], [b]) => (a < b ? -1 : 1));
}

const never = () => new Promise(() => {});

describe("transport, direct path", () => {
  it("sends the head and body the endpoint would get, and nothing by the engine", () => {
    const cases = [
      ["({ a: 1 })", undefined],
      ["new Uint8Array([1, 2, 3])", undefined],
      ["[1, 2, 300]", undefined],
      ["new DataView(new Uint8Array([9, 8, 7]).buffer, 1, 1)", undefined],
      ["null", { "X-Own": "kept", "zunelo-invoke-key": "forged", "content-type": "text/html" }],
      ["({ s: 'a\\r\\nb: c' })", [["Zunelo-Channel-Id", "5"], ["x-two", "a"], ["X-Two", "b"]]],
    ];
    for (const [expr, headers] of cases) {
      const direct = createPage({ key: KEY, direct: never });
      const fetched = createPage({ key: KEY });
      for (const page of [direct, fetched]) {
        page.bridge().postMessage({
          cmd: "plugin:window|title",
          callback: 11,
          error: 22,
          payload: page.run(expr),
          options: { headers },
        });
      }
      assert.deepEqual([direct.fetches.length, direct.posted.length], [0, 0], expr);
      assert.equal(direct.directCalls.length, 1, expr);
      const { command, head, body } = direct.directCalls[0];
      const { init } = fetched.fetches[0];
      assert.equal(command, "plugin:window|title");
      assert.deepEqual(headPairs(head), [...init.headers], expr);
      assert.ok(head.includes(`Zunelo-Invoke-Key: ${KEY}`), expr);
      if (typeof init.body === "string") {
        assert.equal(body, init.body, expr);
      } else {
        assert.equal(Object.prototype.toString.call(body), "[object Uint8Array]", expr);
        assert.deepEqual(Array.from(body), Array.from(init.body), expr);
      }
    }
  });

  it("settles each call by what the extension answers", async () => {
    // [how the promise settles, the value (an expression in the page), which callback, what]
    const cases = [
      ["resolve", `'{"x":1}'`, "ok", { x: 1 }],
      ["resolve", `'"text"'`, "ok", "text"],
      ["resolve", "'null'", "ok", null],
      ["resolve", "new Uint8Array([1, 2])", "ok", "bytes:1,2"],
      ["resolve", "new Uint8Array([0, 1, 2, 3]).subarray(1, 3)", "ok", "bytes:1,2"],
      ["resolve", "new Uint8Array(0)", "ok", "bytes:"],
      ["reject", `'"Command c not allowed by ACL"'`, "error", "Command c not allowed by ACL"],
      ["reject", `'"too many calls are waiting for the host"'`, "error", "too many calls are waiting for the host"],
      ["reject", `'"the channel to the host was lost"'`, "error", "the channel to the host was lost"],
      ["reject", `'{"code":1}'`, "error", { code: 1 }],
      ["resolve", "'{not json'", "error", /^Zunelo: the answer to plugin:a\|b could not be read: SyntaxError/],
      ["reject", "'{not json'", "error", /^Zunelo: the answer to plugin:a\|b could not be read: SyntaxError/],
      ["resolve", "({})", "error", /^Zunelo: the answer to plugin:a\|b could not be read/],
      ["resolve", "7", "error", /^Zunelo: the answer to plugin:a\|b could not be read: 7$/],
      ["resolve", "[7]", "error", /^Zunelo: the answer to plugin:a\|b could not be read: 7$/],
      ["reject", "new Error('inside')", "error", /could not be read: Error: inside$/],
      // Dropped: a wrong key is never answered.
      ["never", "undefined", null, null],
    ];
    for (const [how, expr, which, value] of cases) {
      const label = `${how} ${expr}`;
      const page = createPage({
        direct: () =>
          how === "never" ? never() : Promise[how](page.run(expr)),
      });
      const got = await roundTrip(page, {});
      if (which === null) {
        assert.deepEqual(got, [], label);
      } else {
        assert.equal(got.length, 1, label);
        assert.equal(got[0][0], which, label);
        const data = got[0][1];
        if (value instanceof RegExp) {
          assert.match(data, value, label);
        } else if (typeof value === "string" && value.startsWith("bytes:")) {
          assert.equal(Object.prototype.toString.call(data), "[object ArrayBuffer]", label);
          assert.equal(`bytes:${Array.from(new Uint8Array(data)).join(",")}`, value, label);
        } else {
          assert.deepEqual(JSON.parse(JSON.stringify(data)), value, label);
        }
      }
      // The document stays on the direct path.
      await roundTrip(page, {});
      assert.equal(page.directCalls.length, 2, label);
      assert.deepEqual([page.fetches.length, page.posted.length, page.warnings], [0, 0, []], label);
    }
  });

  it("sends a call the channel cannot carry by the endpoint alone, and keeps to the channel", async () => {
    // [the first call's command, how the extension turns it away, how it settles, where the
    // next call goes]. 1: this call only; 0: the channel is not there for the document.
    const bad = "plugin:a|\ud800";
    const cases = [
      ["plugin:a|b", 1, ["ok", "by fetch"], "direct"],
      ["plugin:a|b", 0, ["ok", "by fetch"], "fetch"],
      // A command the endpoint cannot put in a URL is refused with the reason, as when the
      // endpoint is the first path; it never hangs.
      [bad, 1, ["error", /^URIError/], "direct"],
      [bad, 0, ["error", /^URIError/], "fetch"],
    ];
    for (const [cmd, reason, [which, value], next] of cases) {
      const label = `${JSON.stringify(cmd)} turned away with ${reason}`;
      let first = true;
      const page = createPage({
        key: KEY,
        direct: () => {
          if (!first) return Promise.resolve('"by direct"');
          first = false;
          return Promise.reject(reason);
        },
        fetch: async () => response("ok", "application/json", '"by fetch"'),
      });
      const got = await roundTrip(page, { cmd });
      assert.equal(got.length, 1, label);
      assert.equal(got[0][0], which, label);
      if (value instanceof RegExp) assert.match(String(got[0][1]), value, label);
      else assert.equal(got[0][1], value, label);
      const fetched = page.fetches.length;
      const after = await roundTrip(page, {});
      assert.deepEqual(after, [["ok", `by ${next}`]], label);
      assert.equal(page.directCalls.length, next === "direct" ? 2 : 1, label);
      assert.equal(page.fetches.length, fetched + (next === "fetch" ? 1 : 0), label);
    }
  });

  it("fetches a parked answer by the endpoint, for the call's own callbacks", async () => {
    const id = "0123456789abcdef0123456789abcdef";
    const page = createPage({
      key: KEY,
      // As the extension answers a parked call: an array of the payload's id.
      direct: () => Promise.resolve(page.run(`[${JSON.stringify(id)}]`)),
      fetch: async () => response("ok", "application/json", '{"big":true}'),
    });
    const B = page.bridge();
    const got = [];
    const callback = B.transformCallback((d) => got.push(["ok", d]));
    const error = B.transformCallback((d) => got.push(["error", d]));
    B.postMessage({ cmd: "plugin:a|b", callback, error, payload: { a: 1 } });
    for (let i = 0; i < 4; i++) await settle();
    assert.equal(page.fetches.length, 1);
    const { url, init } = page.fetches[0];
    assert.equal(url, "ipc://localhost/plugin%3Azunelo-channel%7Cfetch");
    assert.equal(init.headers.get("Zunelo-Channel-Id"), id);
    assert.equal(init.headers.get("Zunelo-Callback"), String(callback));
    assert.equal(init.headers.get("Zunelo-Error"), String(error));
    assert.equal(init.headers.get("Zunelo-Invoke-Key"), KEY);
    assert.equal(init.body, "null");
    assert.deepEqual(JSON.parse(JSON.stringify(got)), [["ok", { big: true }]]);
    // Only the parked answer took the endpoint.
    await roundTrip(page, {});
    assert.equal(page.directCalls.length, 2);
  });
});

describe("transport, without the direct path", () => {
  // Each: the page's options for a document whose direct path is missing or says "not sent".
  const cases = [
    ["absent", {}, 0],
    ["not a function", { direct: "a string" }, 0],
    [
      "a getter",
      { before: "Object.defineProperty(window, '__zuneloDirect', { configurable: true, get: () => () => 1 })" },
      0,
    ],
    [
      "throwing",
      {
        direct: () => {
          throw new TypeError("not now");
        },
      },
      1,
    ],
    ["not returning a promise", { direct: () => 0 }, 1],
    ["rejecting with 0 (not sent)", { direct: () => Promise.reject(0) }, 1],
  ];
  for (const [name, options, tried] of cases) {
    it(`takes the endpoint, then the message channel, when it is ${name}`, async () => {
      let endpoint = "up";
      const page = createPage({
        key: KEY,
        ...options,
        fetch: async () => {
          if (endpoint === "blocked") throw new TypeError("blocked");
          return response("ok", "application/json", '"by fetch"');
        },
      });
      assert.equal(Object.getOwnPropertyDescriptor(page.window, "__zuneloDirect"), undefined);
      let serialised = 0;
      const payload = { __zuneloToBridge__: () => ++serialised };
      assert.deepEqual(await roundTrip(page, { payload }), [["ok", "by fetch"]]);
      // Serialised once, though offered to the direct path first.
      assert.equal(serialised, 1);
      assert.equal(page.fetches.at(-1).init.body, "1");
      assert.deepEqual(await roundTrip(page, {}), [["ok", "by fetch"]]);
      endpoint = "blocked";
      await roundTrip(page, {});
      await roundTrip(page, {});
      assert.equal(page.directCalls.length, tried);
      assert.equal(page.fetches.length, 3);
      assert.equal(page.posted.length, 2);
      assert.equal(JSON.parse(page.posted[1]).__ZUNELO_INVOKE_KEY__, KEY);
    });
  }
});

describe("transport, a call the host dropped", () => {
  it("is never answered, and the document stays on the primary path", async () => {
    // The endpoint finishes a call with a wrong key with an empty 204 and nothing else.
    const dropped = () =>
      new Response(null, { status: 204, headers: { "Access-Control-Allow-Origin": "*" } });
    const page = createPage({ fetch: async () => dropped() });
    assert.deepEqual(await roundTrip(page, {}), []);
    assert.deepEqual(await roundTrip(page, {}), []);
    assert.equal(page.fetches.length, 2);
    assert.equal(page.posted.length, 0);
    assert.deepEqual([page.warnings, page.errors], [[], []]);
  });
});

describe("transport, invalid headers", () => {
  const cases = [
    [{ "bad name": "v" }, "invalid header `bad name` `v`"],
    [{ ok: "v", h: "line\nbreak" }, "invalid header `h` `line\nbreak`"],
    [{ h: "\u20ac" }, "invalid header `h` `\u20ac`"],
    [[["a"]], /^invalid headers: /],
  ];
  for (const path of ["direct", "primary", "fallback"]) {
    it(`refuses them before sending, on the ${path} path`, async () => {
      const blocked = path === "fallback";
      const fetch = blocked ? () => Promise.reject(new TypeError("blocked")) : undefined;
      const page = createPage({ fetch, ...(path === "direct" ? { direct: never } : {}) });
      if (blocked) await roundTrip(page, {});
      const before = [page.fetches.length, page.posted.length, page.directCalls.length];
      for (const [headers, text] of cases) {
        const got = await roundTrip(page, { options: { headers } });
        assert.equal(got.length, 1, JSON.stringify(headers));
        assert.equal(got[0][0], "error");
        if (text instanceof RegExp) assert.match(got[0][1], text);
        else assert.equal(got[0][1], text);
      }
      assert.deepEqual([page.fetches.length, page.posted.length, page.directCalls.length], before);
    });
  }
});

describe("transport, fallback path", () => {
  {
    it("takes over for the rest of the document when the request fails", async () => {
      const fetch = () => Promise.reject(new TypeError("blocked"));
      const page = createPage({ key: KEY, fetch });
      const got = await roundTrip(page, {
        payload: page.run("({ n: new Map([['a', 1]]) })"),
        options: { headers: { h: "v" } },
      });
      assert.deepEqual(got, []);
      assert.equal(page.warnings.length, 1);
      assert.equal(page.posted.length, 1);
      const record = JSON.parse(page.posted[0]);
      assert.equal(record.cmd, "plugin:a|b");
      assert.equal(typeof record.callback, "number");
      assert.equal(typeof record.error, "number");
      assert.deepEqual(record.payload, { n: { a: 1 } });
      assert.deepEqual(record.options, { headers: { h: "v" }, customProtocolIpcBlocked: true });
      assert.equal(record.__ZUNELO_INVOKE_KEY__, KEY);

      // Bytes go as numbers marked raw, the same bytes the primary path would have sent.
      const bytes = [
        ["new Uint8Array([1, 2])", [1, 2]],
        ["new Uint8Array([3]).buffer", [3]],
        ["[1, 2, 300]", [1, 2, 44]],
      ];
      for (const [expr, numbers] of bytes) {
        await roundTrip(page, { payload: page.run(expr) });
        const sent = JSON.parse(page.posted.at(-1));
        assert.deepEqual(sent.payload, numbers, expr);
        assert.equal(sent.options.rawPayload, true, expr);
      }
      assert.equal(page.fetches.length, 1, "no second request on the primary path");
      assert.equal(page.posted.length, 1 + bytes.length);
    });
  }

  it("does not re-send a call whose answer came but could not be read, and rejects it", async () => {
    const page = createPage({ fetch: async () => response("ok", "application/json", "{not json") });
    const got = await roundTrip(page, {});
    assert.equal(got.length, 1);
    assert.equal(got[0][0], "error");
    assert.match(got[0][1], /^Zunelo: the answer to plugin:a\|b could not be read: SyntaxError/);
    assert.equal(page.posted.length, 0);
    assert.equal(page.warnings.length, 0);
    await roundTrip(page, {});
    assert.equal(page.fetches.length, 2, "the document stays on the primary path");
  });

  it("on android skips the primary path except for the channel fetch", () => {
    const page = createPage({ platform: "android", key: KEY });
    const B = page.bridge();
    B.postMessage({ cmd: "plugin:a|b", callback: 1, error: 2, payload: {} });
    assert.equal(page.fetches.length, 0);
    assert.equal(JSON.parse(page.posted[0]).options.customProtocolIpcBlocked, false);
    B.postMessage({ cmd: "plugin:zunelo-channel|fetch", callback: 1, error: 2, payload: null });
    assert.equal(page.fetches.length, 1);
  });
});

describe("invoke key", () => {
  it("is not in the source text of anything the bridge object exposes", () => {
    const page = createPage({ key: KEY, plugins: ["path", "event", "window"], pageApi: true });
    const B = page.bridge();
    const seen = new Set();
    const visit = (value) => {
      if (value === null || (typeof value !== "object" && typeof value !== "function") || seen.has(value)) return;
      seen.add(value);
      if (typeof value === "function") {
        assert.ok(!Function.prototype.toString.call(value).includes(KEY), value.name);
      }
      for (const name of Object.getOwnPropertyNames(value)) {
        const d = Object.getOwnPropertyDescriptor(value, name);
        if ("value" in d) visit(d.value);
      }
    };
    visit(B);
    visit(page.window.__ZUNELO__);
    assert.ok(seen.has(B.postMessage));
  });
});
