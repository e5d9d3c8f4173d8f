// Runs first among the bridge scripts in every document: marks the document as hosted and
// creates the bridge object that the following scripts fill in.
(function () {
  Object.defineProperty(window, "__ZUNELO_HOSTED__", { value: true });
  if (!("__ZUNELO_BRIDGE__" in window)) {
    Object.defineProperty(window, "__ZUNELO_BRIDGE__", { value: { plugins: {} } });
  }
})();
