import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createPage } from "./page_env.mjs";

describe("callback table", () => {
  it("runs a kept callback every time and a once-callback only once", () => {
    const page = createPage();
    const B = page.bridge();
    const seen = [];
    const kept = B.transformCallback((d) => seen.push(["kept", d]));
    const once = B.transformCallback((d) => {
      seen.push(["once", d]);
      return "result";
    }, true);
    B.runCallback(kept, 1);
    B.runCallback(kept, 2);
    assert.equal(B.runCallback(once, 3), "result");
    B.runCallback(once, 4);
    assert.deepEqual(seen, [["kept", 1], ["kept", 2], ["once", 3]]);
    assert.ok(B.callbacks.has(kept));
    assert.ok(!B.callbacks.has(once));
    assert.equal(page.warnings.length, 1);
    assert.match(String(page.warnings[0][0]), new RegExp(`\\b${once}\\b.*reloaded`));
  });

  it("unregisters ids, tolerates a missing function, and lets a second draw of an id win", () => {
    const page = createPage({ randomIds: [7, 7, 9] });
    const B = page.bridge();
    const seen = [];
    assert.equal(B.transformCallback(() => seen.push("first")), 7);
    assert.equal(B.transformCallback(() => seen.push("second")), 7);
    B.runCallback(7);
    assert.deepEqual(seen, ["second"]);
    const bare = B.transformCallback(undefined, true);
    assert.equal(B.runCallback(bare, "x"), undefined);
    B.unregisterCallback(7);
    B.runCallback(7, null);
    assert.equal(page.warnings.length, 1);
  });

  it("draws ids from crypto.getRandomValues as unsigned 32-bit numbers", () => {
    const page = createPage({ randomIds: [4294967295] });
    assert.equal(page.bridge().transformCallback(() => {}), 4294967295);
  });
});
