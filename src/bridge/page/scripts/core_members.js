// Core bridge members: local URLs, the callback table and invoke.
(function () {
  const B = window.__ZUNELO_BRIDGE__;
  // "scheme": NAME://localhost/...; "subdomain": {endpointScheme}://NAME.localhost/...
  const localUrlStyle = __FILL_LOCAL_URL_STYLE__;
  const endpointScheme = __FILL_ENDPOINT_SCHEME__;
  // Taken before the page runs: the transport builds its request URLs here.
  const encode = encodeURIComponent;

  function convertFileSrc(filePath, protocol = "asset") {
    const path = encode(filePath);
    return localUrlStyle === "subdomain"
      ? `${endpointScheme}://${protocol}.localhost/${path}`
      : `${protocol}://localhost/${path}`;
  }

  const callbacks = new Map();

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once = false) {
    const id = window.crypto.getRandomValues(new Uint32Array(1))[0];
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback === undefined) {
      console.warn(
        `Zunelo: no callback with id ${id}. This happens when the page was reloaded while ` +
          "the host was still completing an asynchronous call.",
      );
      return undefined;
    }
    return callback(data);
  }

  // Calls made before B.ipc exists wait here, in order, until it appears.
  const queue = [];
  let pollTimer = null;

  // A call that cannot be sent (a payload JSON cannot write, say) is rejected with the reason;
  // it never holds up the calls after it.
  function sendNow(message) {
    try {
      B.ipc(message);
    } catch (reason) {
      runCallback(message.error, reason);
    }
  }

  function flushQueue() {
    if (typeof B.ipc !== "function") {
      return;
    }
    clearInterval(pollTimer);
    pollTimer = null;
    while (queue.length > 0) {
      sendNow(queue.shift());
    }
  }

  function send(message) {
    if (queue.length === 0 && typeof B.ipc === "function") {
      sendNow(message);
      return;
    }
    queue.push(message);
    if (pollTimer === null) {
      pollTimer = setInterval(flushQueue, 50);
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((data) => {
        resolve(data);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((data) => {
        reject(data);
        unregisterCallback(callback);
      }, true);
      send({ cmd, callback, error, payload, options });
    });
  }

  const members = {
    convertFileSrc,
    transformCallback,
    unregisterCallback,
    runCallback,
    callbacks,
    invoke,
  };
  for (const [name, value] of Object.entries(members)) {
    Object.defineProperty(B, name, { value });
  }
})();
