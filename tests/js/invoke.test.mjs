import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createPage, fill, settle, source } from "./page_env.mjs";

const URL_VALUES = { LOCAL_URL_STYLE: '"scheme"', ENDPOINT_SCHEME: '"http"' };

// A bare bridge object without ipc, so that the test decides when and what ipc is.
function pageWithoutIpc() {
  const page = createPage({ only: ["bridge_init.js"] });
  return page;
}

describe("invoke", () => {
  it("resolves with the success data and drops both callbacks", async () => {
    const page = createPage();
    const B = page.bridge();
    const promise = B.invoke("plugin:x|y", { a: 1 }, { headers: { h: "v" } });
    assert.equal(page.fetches.length, 1);
    const headers = page.fetches[0].init.headers;
    const ok = Number(headers.get("Zunelo-Callback"));
    const err = Number(headers.get("Zunelo-Error"));
    assert.notEqual(ok, err);
    B.runCallback(ok, "answer");
    assert.equal(await promise, "answer");
    assert.ok(!B.callbacks.has(ok) && !B.callbacks.has(err));
  });

  it("rejects with the error data and drops both callbacks", async () => {
    const page = createPage();
    const B = page.bridge();
    const promise = B.invoke("plugin:x|y");
    const headers = page.fetches[0].init.headers;
    const ok = Number(headers.get("Zunelo-Callback"));
    const err = Number(headers.get("Zunelo-Error"));
    B.runCallback(err, "Command plugin:x|y not allowed by ACL");
    await assert.rejects(promise, (e) => e === "Command plugin:x|y not allowed by ACL");
    assert.ok(!B.callbacks.has(ok) && !B.callbacks.has(err));
    assert.equal(page.fetches[0].init.body, "{}");
  });

  it("queues calls until ipc exists, polling every 50 ms, and keeps their order", async () => {
    const page = pageWithoutIpc();
    page.run(fill(source("core_members.js"), URL_VALUES));
    const B = page.bridge();
    B.invoke("first", { n: 1 });
    B.invoke("second", { n: 2 });
    assert.equal(page.intervals.length, 1);
    assert.equal(page.intervals[0].ms, 50);
    page.tick();
    const sent = [];
    Object.defineProperty(B, "ipc", { value: (m) => sent.push(m.cmd) });
    // A call made after ipc appeared still waits behind the queued ones.
    B.invoke("third");
    assert.deepEqual(sent, []);
    page.tick();
    assert.deepEqual(sent, ["first", "second", "third"]);
    assert.equal(page.intervals[0].active, false);
    B.invoke("fourth");
    assert.deepEqual(sent, ["first", "second", "third", "fourth"]);
    assert.equal(page.intervals.length, 1);
    await settle();
  });

  it("sends or rejects each queued call on its own when one of them cannot be sent", async () => {
    const page = pageWithoutIpc();
    page.run(fill(source("core_members.js"), URL_VALUES));
    const B = page.bridge();
    const outcomes = ["first", "broken", "third"].map((cmd) =>
      B.invoke(cmd).then(
        (v) => ["ok", v],
        (e) => ["rejected", e.message],
      ),
    );
    const sent = [];
    Object.defineProperty(B, "ipc", {
      value: (m) => {
        if (m.cmd === "broken") throw new TypeError("cannot serialise");
        sent.push(m);
      },
    });
    page.tick();
    assert.deepEqual(sent.map((m) => m.cmd), ["first", "third"]);
    for (const m of sent) B.runCallback(m.callback, m.cmd);
    assert.deepEqual(await Promise.all(outcomes), [
      ["ok", "first"],
      ["rejected", "cannot serialise"],
      ["ok", "third"],
    ]);
    assert.equal(B.callbacks.size, 0);
    // The same holds for a call sent at once.
    await assert.rejects(B.invoke("broken"), /cannot serialise/);
    assert.equal(B.callbacks.size, 0);
  });

  it("hands the call record to ipc with payload, ids and options", () => {
    const page = pageWithoutIpc();
    const sent = [];
    Object.defineProperty(page.bridge(), "ipc", { value: (m) => sent.push(m) });
    page.run(fill(source("core_members.js"), URL_VALUES));
    const options = { headers: { a: "b" } };
    page.bridge().invoke("cmd", undefined, options);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].cmd, "cmd");
    assert.deepEqual({ ...sent[0].payload }, {});
    assert.equal(sent[0].options, options);
    assert.equal(typeof sent[0].callback, "number");
    assert.equal(typeof sent[0].error, "number");
  });
});

describe("dispatcher", () => {
  it("is frozen and sends nothing for an unknown pattern", () => {
    const page = pageWithoutIpc();
    const sent = [];
    Object.defineProperty(page.bridge(), "postMessage", { value: (m) => sent.push(m) });
    page.run(fill(source("core_pattern.js"), { PATTERN: '{ pattern: "other" }' }));
    page.run(source("core_dispatcher.js"));
    const B = page.bridge();
    assert.ok(Object.isFrozen(B.ipc));
    assert.ok(Object.isFrozen(B.__ZUNELO_PATTERN__));
    B.ipc({ cmd: "x" });
    assert.deepEqual(sent, []);
    assert.equal(page.errors.length, 1);
  });

  it("passes brownfield calls to postMessage; the pattern cannot be swapped", () => {
    const page = createPage();
    const B = page.bridge();
    assert.throws(() => page.run("'use strict'; window.__ZUNELO_BRIDGE__.__ZUNELO_PATTERN__.pattern = 'x'"));
    assert.throws(() => page.run("'use strict'; window.__ZUNELO_BRIDGE__.ipc = () => {}"));
    B.ipc({ cmd: "plugin:a|b", callback: 1, error: 2, payload: {} });
    assert.equal(page.fetches.length, 1);
  });
});
