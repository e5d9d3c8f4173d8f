// Tells the document which window and webview it lives in.
(function () {
  Object.defineProperty(window.__ZUNELO_BRIDGE__, "metadata", {
    value: {
      currentWindow: { label: __FILL_WINDOW_LABEL__ },
      currentWebview: { label: __FILL_WEBVIEW_LABEL__ },
    },
  });
})();
