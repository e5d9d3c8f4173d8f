// The bridge pattern this document runs under, deep-frozen so that page code cannot switch it.
(function () {
  function deepFreeze(object) {
    for (const value of Object.values(object)) {
      if (value !== null && typeof value === "object") {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  Object.defineProperty(window.__ZUNELO_BRIDGE__, "__ZUNELO_PATTERN__", {
    value: deepFreeze(__FILL_PATTERN__),
  });
})();
