// B.ipc: hands each call record to the transport the pattern asks for.
(function () {
  const B = window.__ZUNELO_BRIDGE__;

  function ipc(message) {
    const pattern = B.__ZUNELO_PATTERN__.pattern;
    if (pattern === "brownfield") {
      B.postMessage(message);
    } else if (pattern === "isolation") {
      // Calls go through the sandboxed isolation frame, which forwards them after checking.
      const frame = document.querySelector("iframe[data-zunelo-isolation]");
      if (frame === null || frame.contentWindow === null) {
        console.error("Zunelo: the isolation frame is missing; the call was not sent.");
        return;
      }
      frame.contentWindow.postMessage(message, B.__ZUNELO_PATTERN__.origin || "*");
    } else {
      console.error(`Zunelo: unknown bridge pattern "${pattern}"; the call was not sent.`);
    }
  }

  Object.defineProperty(B, "ipc", { value: Object.freeze(ipc) });
})();
