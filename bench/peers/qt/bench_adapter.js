// window.__bench on QWebChannel: calls are invocations of the host object `bench`, host events
// are its `event` signal, one page connection per listener.
(function () {
  "use strict";
  if (window.__bench) return;
  let host = null;

  const ready = new Promise((resolve) => {
    const open = () => {
      // The transport may arrive a little after document creation.
      if (typeof qt === "undefined" || !qt.webChannelTransport) return setTimeout(open, 5);
      new QWebChannel(qt.webChannelTransport, (channel) => {
        host = channel.objects.bench;
        resolve();
      });
    };
    open();
  });

  const invoke = (method, ...args) =>
    ready.then(() => new Promise((resolve) => host[method](...args, resolve)));

  window.__bench = {
    name: @NAME@,
    ready: ready,
    call: (value) => invoke("echo", value),
    big: (n) => invoke("big", n),
    // Bytes through a custom scheme answered by the host, Qt WebEngine's binary path. Qt 6.4
    // does not open custom schemes to fetch(), but XMLHttpRequest reaches them.
    raw: (n) =>
      new Promise((resolve, reject) => {
        const request = new XMLHttpRequest();
        request.open("GET", "peer-raw:" + n);
        request.responseType = "arraybuffer";
        request.onload = () =>
          request.status === 200
            ? resolve(new Uint8Array(request.response))
            : reject(new Error("peer-raw answered " + request.status));
        request.onerror = () => reject(new Error("peer-raw failed"));
        request.send();
      }),
    listen(fn) {
      if (host) host.event.connect(fn);
      else ready.then(() => host.event.connect(fn));
    },
    emit: (payload) => invoke("emitEvent", payload).then(() => undefined),
  };
})();
