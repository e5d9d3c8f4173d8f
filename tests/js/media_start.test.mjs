import assert from "node:assert/strict";
import { describe, it } from "node:test";
import vm from "node:vm";

import { scriptText } from "./page_env.mjs";

// The engine's media elements as far as the script sees them: each call it makes is recorded.
// load() resets the element as a load does; setting currentTime starts a rewind.
function mediaPage() {
  const calls = [];
  class HTMLMediaElement {
    constructor(state) {
      Object.assign(this, {
        paused: true,
        ended: false,
        seeking: false,
        readyState: 4,
        played: { length: 0 },
        srcObject: null,
        currentSrc: "https://panel.example/ring.mp3",
        playbackRate: 1,
        position: 0,
        ...state,
      });
    }
    get currentTime() {
      return this.position;
    }
    set currentTime(value) {
      calls.push(["currentTime", value]);
      this.position = value;
      this.ended = false;
      this.seeking = true;
    }
    load() {
      calls.push(["load"]);
      Object.assign(this, { readyState: 0, position: 0, playbackRate: 1, played: { length: 0 } });
    }
    play() {
      calls.push(["play", this.position, this.playbackRate]);
      this.paused = false;
      return "the play promise";
    }
  }
  HTMLMediaElement.HAVE_CURRENT_DATA = 2;
  class HTMLAudioElement extends HTMLMediaElement {}
  class HTMLVideoElement extends HTMLMediaElement {}
  const context = vm.createContext({ HTMLMediaElement, HTMLAudioElement, HTMLVideoElement });
  vm.runInContext(scriptText("src/platform/gtk/media_start.js"), context);
  return { calls, HTMLAudioElement, HTMLVideoElement };
}

describe("media start", () => {
  const cases = [
    ["a sound loaded and never played is loaded again first", {}, true],
    ["a sound that has played is played as it is", { played: { length: 1 } }, false],
    ["a sound not loaded yet is played as it is", { readyState: 1 }, false],
    ["a sound already playing is left alone", { paused: false }, false],
    ["a video is played as it is", { video: true }, false],
    ["a stream is played as it is", { srcObject: {} }, false],
    ["a blob is played as it is", { currentSrc: "blob:https://panel.example/1" }, false],
    ["an element with no source is played as it is", { currentSrc: "" }, false],
  ];
  for (const [name, { video, ...state }, reloaded] of cases) {
    it(name, () => {
      const page = mediaPage();
      const element = new (video ? page.HTMLVideoElement : page.HTMLAudioElement)(state);
      assert.equal(element.play(), "the play promise");
      assert.deepEqual(page.calls, reloaded ? [["load"], ["play", 0, 1]] : [["play", 0, 1]]);
    });
  }

  it("keeps where and how fast a sound loaded again starts", () => {
    const page = mediaPage();
    const element = new page.HTMLAudioElement({ position: 0.3, playbackRate: 1.5 });
    element.play();
    assert.deepEqual(page.calls, [["load"], ["currentTime", 0.3], ["play", 0.3, 1.5]]);
  });

  const rewinds = [
    ["an ended sound rewound and played at once is loaded again", true, false, true],
    ["an ended sound whose rewind is done is played as it is", true, true, false],
    ["a paused sound rewound and played is played as it is", false, false, false],
  ];
  for (const [name, ended, rewindDone, reloaded] of rewinds) {
    it(name, () => {
      const page = mediaPage();
      const element = new page.HTMLAudioElement({ ended, played: { length: 1 }, position: 0.5 });
      element.currentTime = 0;
      if (rewindDone) element.seeking = false;
      element.play();
      const play = [["currentTime", 0], ["play", 0, 1]];
      assert.deepEqual(page.calls, reloaded ? [play[0], ["load"], play[1]] : play);
      // A later play of the same element, not rewound again, is left alone.
      page.calls.length = 0;
      element.paused = true;
      element.played = { length: 1 };
      element.play();
      assert.deepEqual(page.calls, [["play", 0, 1]]);
    });
  }
});
