import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createPage } from "./page_env.mjs";

const region = (value) => ({ getAttribute: (name) => (name === "data-zunelo-drag-region" ? value : null) });
const DRAG = "plugin:window|start_dragging";
const TOGGLE = "plugin:window|internal_toggle_maximize";

function windowPage(platform) {
  return createPage({ platform, plugins: ["window"] });
}

function commandsSent(page) {
  return page.fetches.map((f) => decodeURIComponent(f.url.replace(/^.*\//, "")));
}

describe("drag regions", () => {
  const cases = [
    // platform, event type, init, command (null: nothing, event left alone)
    ["windows", "mousedown", { target: region(""), detail: 1 }, DRAG],
    ["windows", "mousedown", { target: region("true"), detail: 2 }, TOGGLE],
    ["windows", "mousedown", { target: region(""), detail: 3 }, null],
    ["windows", "mousedown", { target: region(""), detail: 1, button: 2 }, null],
    ["windows", "mousedown", { target: region("false"), detail: 1 }, null],
    ["windows", "mousedown", { target: region(null), detail: 1 }, null],
    ["windows", "mousedown", { target: {}, detail: 1 }, null],
    ["windows", "mousedown", { target: null, detail: 1 }, null],
    ["windows", "mouseup", { target: region(""), detail: 2 }, null],
    ["linux", "mousedown", { target: region(""), detail: 1 }, DRAG],
    ["linux", "mousedown", { target: region(""), detail: 2 }, null],
    ["linux", "mouseup", { target: region(""), detail: 2 }, TOGGLE],
    ["linux", "mouseup", { target: region(""), detail: 1 }, null],
    ["linux", "mouseup", { target: region("false"), detail: 2 }, null],
    ["linux", "mouseup", { target: region(""), detail: 2, button: 1 }, null],
  ];
  for (const [platform, type, init, command] of cases) {
    it(`${platform}: ${type} detail ${init.detail} ${JSON.stringify(init.target && init.target.getAttribute ? init.target.getAttribute("data-zunelo-drag-region") : init.target)} button ${init.button ?? 0}`, () => {
      const page = windowPage(platform);
      const event = page.dispatch(type, init);
      assert.deepEqual(commandsSent(page), command ? [command] : []);
      assert.equal(event.defaultPrevented, command !== null);
      assert.equal(event.stopped, command !== null);
      if (command) assert.equal(page.fetches[0].init.body, "{}");
    });
  }
});
