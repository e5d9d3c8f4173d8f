import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createPage, registerListener } from "./page_env.mjs";

const ANY = { kind: "Any" };

function deliver(page, event, payload, ids, question) {
  const asked = question === undefined ? "" : `, ${JSON.stringify(question)}`;
  page.run(
    `(function () { const fn = window['__ZUNELO_EVENT_DELIVER__']; fn && fn({event: ${JSON.stringify(event)}, payload: ${JSON.stringify(payload)}}, ${JSON.stringify(ids)}${asked}) })()`,
  );
}

// The close answers the page sent itself: the bodies of its calls of the close group.
function closeAnswers(page) {
  return page.fetches
    .filter((f) => decodeURIComponent(f.url).endsWith("plugin:zunelo-close|allow"))
    .map((f) => JSON.parse(f.init.body));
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

  it("calls only the records an entry has of its own, whoever made the entry", () => {
    // [how the entry for "ev" is made before id 1 is registered, who is called for ids 1 and 2]
    const rows = [
      ["by the registration", "", ["one"]],
      // A page's entry with records on its prototype: those are not the entry's own.
      [
        "by the page, inheriting a record",
        "Object.defineProperty(window.__ZUNELO_EVENT_LISTENERS__, 'ev', { value: Object.create({ 2: { handlerId: 77 } }) });",
        ["one"],
      ],
    ];
    for (const [name, before, called] of rows) {
      const page = createPage({ plugins: ["event"] });
      const B = page.bridge();
      const seen = [];
      registerListener(page, "other", 9, ANY, 0);
      page.run(before);
      registerListener(page, "ev", 1, ANY, B.transformCallback(() => seen.push("one")));
      B.callbacks.set(77, () => seen.push("inherited"));
      deliver(page, "ev", null, [1, 2]);
      assert.deepEqual(seen, called, name);
    }
  });

  it("gives a close question's token to the listeners and answers for holders it does not have", () => {
    const CLOSE = "zunelo://close-requested";
    const WINDOW = { kind: "Window", label: "main" };
    // Ids 1 and 2 hold the close; 3 listens for everything. Holder 2's record is kept but its
    // callback gone (the page dropped it); 4 was registered here for a sub-frame's callback.
    const rows = [
      { name: "a live holder", holders: [1], ran: ["one", "any"], answered: false },
      { name: "holders without a callback", holders: [2, 4], ran: ["any"], answered: true },
      { name: "a holder the document never registered", holders: [9], ran: ["any"], answered: true },
      { name: "one live holder among dead ones", holders: [2, 1], ran: ["one", "any"], answered: false },
    ];
    for (const { name, holders, ran, answered } of rows) {
      const page = createPage({ plugins: ["event"] });
      const B = page.bridge();
      const seen = [];
      const tokens = [];
      const spy = (tag) => (e) => {
        seen.push(tag);
        tokens.push(e.__zuneloCloseToken);
        assert.deepEqual(Object.keys(e).sort(), ["event", "id", "payload"], name);
      };
      registerListener(page, CLOSE, 1, WINDOW, B.transformCallback(spy("one")));
      const dropped = B.transformCallback(spy("dropped"));
      registerListener(page, CLOSE, 2, WINDOW, dropped);
      B.unregisterCallback(dropped);
      registerListener(page, CLOSE, 3, ANY, B.transformCallback(spy("any")));
      registerListener(page, CLOSE, 4, WINDOW, 4242);
      deliver(page, CLOSE, null, [...holders, 3], { token: "c0ffee", holders });
      assert.deepEqual(seen, ran, name);
      assert.ok(tokens.every((t) => t === "c0ffee"), name);
      assert.deepEqual(closeAnswers(page), answered ? [{ token: "c0ffee" }] : [], name);
    }
    // Without a question nothing is answered and the event carries no token.
    const page = createPage({ plugins: ["event"] });
    let token = "unset";
    registerListener(page, CLOSE, 1, WINDOW, page.bridge().transformCallback((e) => (token = e.__zuneloCloseToken)));
    deliver(page, CLOSE, null, [1]);
    assert.equal(token, undefined);
    assert.deepEqual(closeAnswers(page), []);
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
