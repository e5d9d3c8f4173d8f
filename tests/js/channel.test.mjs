import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createPage } from "./page_env.mjs";

function channelPage() {
  const page = createPage({ pageApi: true });
  return { page, B: page.bridge(), core: page.window.__ZUNELO__.core };
}

describe("channel", () => {
  it("hands messages over in index order whatever order they arrive in", () => {
    const cases = [
      [0, 1, 2, 3],
      [3, 2, 1, 0],
      [1, 0, 3, 2],
      [2, 0, 3, 1],
    ];
    for (const order of cases) {
      const { B, core } = channelPage();
      const seen = [];
      const channel = new core.Channel((m) => seen.push(m));
      for (const index of order) B.runCallback(channel.id, { message: `m${index}`, index });
      assert.deepEqual(seen, ["m0", "m1", "m2", "m3"], order.join(","));
    }
  });

  it("unregisters on the end marker once every earlier message is handed over", () => {
    const { B, core } = channelPage();
    const seen = [];
    const channel = new core.Channel((m) => seen.push(m));
    B.runCallback(channel.id, { message: "b", index: 1 });
    B.runCallback(channel.id, { end: true, index: 3 });
    assert.ok(B.callbacks.has(channel.id));
    B.runCallback(channel.id, { message: "c", index: 2 });
    assert.ok(B.callbacks.has(channel.id));
    B.runCallback(channel.id, { message: "a", index: 0 });
    assert.deepEqual(seen, ["a", "b", "c"]);
    assert.ok(!B.callbacks.has(channel.id));
  });

  it("unregisters at once when the end marker comes last, or for an empty stream", () => {
    for (const messages of [0, 2]) {
      const { B, core } = channelPage();
      const channel = new core.Channel(() => {});
      for (let i = 0; i < messages; i++) B.runCallback(channel.id, { message: i, index: i });
      B.runCallback(channel.id, { end: true, index: messages });
      assert.ok(!B.callbacks.has(channel.id));
    }
  });

  it("uses the handler set through onmessage and ignores repeated indexes", () => {
    const { B, core } = channelPage();
    const channel = new core.Channel();
    const seen = [];
    channel.onmessage = (m) => seen.push(m);
    B.runCallback(channel.id, { message: "x", index: 0 });
    B.runCallback(channel.id, { message: "again", index: 0 });
    assert.deepEqual(seen, ["x"]);
    assert.equal(typeof channel.onmessage, "function");
  });

  it("goes to the host as __CHANNEL__:{id}", () => {
    const { page, core } = channelPage();
    const channel = new core.Channel();
    assert.equal(channel[core.SERIALIZE_TO_BRIDGE](), `__CHANNEL__:${channel.id}`);
    page.bridge().postMessage({ cmd: "c", callback: 1, error: 2, payload: { handler: channel } });
    assert.equal(page.fetches[0].init.body, `{"handler":"__CHANNEL__:${channel.id}"}`);
  });
});
