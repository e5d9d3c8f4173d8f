import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createPage, registerListener } from "./page_env.mjs";

const ANY = { kind: "Any" };

function deliver(page, event, payload, ids) {
  page.run(
    `(function () { const fn = window['__ZUNELO_EVENT_DELIVER__']; fn && fn({event: ${JSON.stringify(event)}, payload: ${JSON.stringify(payload)}}, ${JSON.stringify(ids)}) })()`,
  );
}

describe("event delivery function", () => {
  it("calls each named listener in id order with one shared event object", () => {
    const page = createPage({ plugins: ["event"] });
    const B = page.bridge();
    const calls = [];
    const a = B.transformCallback((e) => calls.push(["a", e.id, e]));
    const b = B.transformCallback((e) => calls.push(["b", e.id, e]));
    registerListener(page, "ns:item/1_x-y", 5, ANY, a);
    registerListener(page, "ns:item/1_x-y", 9, ANY, b);
    deliver(page, "ns:item/1_x-y", { v: 1 }, [9, 5, 77]);
    assert.deepEqual(
      calls.map(([n, id]) => [n, id]),
      [
        ["b", 9],
        ["a", 5],
      ],
    );
    assert.equal(calls[0][2], calls[1][2]);
    assert.equal(JSON.stringify(calls[0][2].payload), '{"v":1}');
    assert.equal(calls[0][2].event, "ns:item/1_x-y");
    assert.equal(page.warnings.length, 0);
  });

  it("does nothing for names or ids the document never registered", () => {
    const page = createPage({ plugins: ["event"] });
    deliver(page, "never", null, [1, 2]);
    deliver(page, "constructor", null, [0]);
    deliver(page, "toString", null, ["toString"]);
    const B = page.bridge();
    registerListener(page, "known", 1, ANY, B.transformCallback(() => {}));
    deliver(page, "known", null, []);
    deliver(page, "known", null, [2]);
    assert.equal(page.warnings.length, 0);
    assert.equal(page.errors.length, 0);
  });

  it("is read-only on window", () => {
    const page = createPage();
    assert.throws(() => page.run("'use strict'; window.__ZUNELO_EVENT_DELIVER__ = null"));
    assert.equal(typeof page.window.__ZUNELO_EVENT_DELIVER__, "function");
  });
});

describe("event internals", () => {
  it("unregisterListener drops the callback but keeps the record", () => {
    const page = createPage({ plugins: ["event"] });
    const B = page.bridge();
    const calls = [];
    const handler = B.transformCallback(() => calls.push(1));
    const other = B.transformCallback(() => calls.push(2));
    registerListener(page, "ev", 3, ANY, handler);
    registerListener(page, "ev", 4, ANY, other);
    page.window.__ZUNELO_EVENT_INTERNALS__.unregisterListener("ev", 3);
    assert.ok(!B.callbacks.has(handler));
    assert.ok(B.callbacks.has(other));
    assert.ok(3 in page.window.__ZUNELO_EVENT_LISTENERS__.ev);
    // The host still names id 3 until its unlisten lands: the page only warns.
    deliver(page, "ev", null, [3, 4]);
    assert.deepEqual(calls, [2]);
    assert.equal(page.warnings.length, 1);
  });

  it("unregisterListener ignores unknown events and ids", () => {
    const page = createPage({ plugins: ["event"] });
    const internals = page.window.__ZUNELO_EVENT_INTERNALS__;
    internals.unregisterListener("nothing-yet", 1);
    registerListener(page, "ev", 1, ANY, 123);
    internals.unregisterListener("ev", 2);
    internals.unregisterListener("__proto__", 1);
    assert.ok(Object.isFrozen(internals));
  });
});
