// A sound that a page plays (the panel's order ring) must be heard when play() is called. In
// this engine two plays of an <audio> element go wrong, and both are mended here by loading
// the element again just before it plays, which gives it a new pipeline:
// - The first play() after the sound was loaded is heard as late as the sound sat loaded. The
//   audio sink opens its sound-server stream when the sound is loaded, and that stream's clock
//   runs from then on although nothing plays (libpulse's time of a stream that never played,
//   on PulseAudio and PipeWire alike), so the first sample is placed that far into the stream.
//   A stream that has played once keeps good time, so later plays are not at fault.
// - A play() after the element ended and was rewound (currentTime = 0) is often lost or cut
//   short: the rewind of an ended element sometimes never completes.
// What a page sees of it: the load's events again (abort, emptied, loadstart, ...,
// canplaythrough) and no "seeked" for a rewind so replaced, the resource fetched again (from
// the cache where it may be), and duration and readyState reset until it is loaded: far less
// than a ring heard minutes late, or not at all.
"use strict";
(() => {
  if (typeof HTMLMediaElement !== "function") return;
  const media = HTMLMediaElement.prototype;
  const { play, load } = media;
  const time = Object.getOwnPropertyDescriptor(media, "currentTime");
  const rewoundAfterEnd = new WeakSet();

  // Only sounds: loading a video again would show its poster for a moment. A stream or a
  // blob (a MediaSource, or a blob URL the page may have revoked) cannot be loaded again.
  const loadable = (element) =>
    element instanceof HTMLAudioElement &&
    element.paused &&
    !element.srcObject &&
    !!element.currentSrc &&
    !element.currentSrc.startsWith("blob:");
  const neverPlayed = (element) =>
    element.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA && element.played.length === 0;

  const replace = (name, wrapper) =>
    Object.defineProperty(media, name, {
      ...Object.getOwnPropertyDescriptor(media, name),
      ...wrapper,
    });

  replace("currentTime", {
    set: Object.getOwnPropertyDescriptor(
      {
        set currentTime(value) {
          if (this.ended) rewoundAfterEnd.add(this);
          time.set.call(this, value);
        },
      },
      "currentTime",
    ).set,
  });

  replace("play", {
    value: {
      play() {
        const rewound = rewoundAfterEnd.has(this) && this.seeking;
        rewoundAfterEnd.delete(this);
        if (loadable(this) && (rewound || neverPlayed(this))) {
          const at = this.currentTime;
          const rate = this.playbackRate;
          load.call(this);
          // Before the load has read the metadata, these set where and how fast it starts.
          if (at > 0) time.set.call(this, at);
          if (this.playbackRate !== rate) this.playbackRate = rate;
        }
        return play.call(this);
      },
    }.play,
  });
})();
