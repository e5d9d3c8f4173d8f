// Alt+Left and Alt+Right go back and forward unless the page took the key itself. The engine
// counts every arrow key as handled (it may scroll), so the host never sees these presses come
// back unhandled; this script, in a world of its own that pages cannot reach, looks at each
// one once every listener of the page has had it. Only the user's own presses count: a key event
// the page makes up (dispatchEvent) is not trusted and moves nothing.
"use strict";
addEventListener(
  "keydown",
  (event) => {
    if (!event.isTrusted || !event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return;
    const handler =
      event.key === "ArrowLeft" ? "zuneloBack" : event.key === "ArrowRight" ? "zuneloForward" : "";
    if (!handler) return;
    setTimeout(() => {
      if (!event.defaultPrevented) webkit.messageHandlers[handler].postMessage(null);
    }, 0);
  },
  true,
);
