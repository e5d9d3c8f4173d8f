// Opener page API: window.__ZUNELO__.opener. Added only when the page API object exists.
(function () {
  const api = window.__ZUNELO__;
  if (!api) {
    return;
  }
  const invoke = (cmd, args) =>
    api.core && typeof api.core.invoke === "function"
      ? api.core.invoke(cmd, args)
      : window.__ZUNELO_BRIDGE__.invoke(cmd, args);

  Object.defineProperty(api, "opener", {
    value: Object.freeze({
      openUrl: (url, openWith) => invoke("plugin:opener|open_url", { url, with: openWith }),
      openPath: (path, openWith) => invoke("plugin:opener|open_path", { path, with: openWith }),
      revealItemInDir: (path) =>
        invoke("plugin:opener|reveal_item_in_dir", { paths: Array.isArray(path) ? path : [path] }),
    }),
  });
})();
