// window.__bench for the programs of our own, so that one page set drives every program: the
// peers define the same object themselves. The driver puts window.__BENCH_CONFIG__ in the page;
// its `adapter` picks the way to the host:
//   zunelo        the shell's page API at the app origin; the echo, the sized results and the
//                 raw bytes are the test shell's stream group ("plugin:tray|...", granted to
//                 app-origin pages), events are the page API's listen and emit
//   bare-scheme   bare-echo: fetch POST to its custom scheme
//   bare-reply    bare-echo: its script message handler that answers through the reply
//   bare-message  bare-echo: a script message, answered by the host evaluating a script
//   bare-direct   bare-direct: window.__direct(path, text), its extension's own channel to the
//                 host, with bare-echo's paths
//   peer          nothing here: the peer defines window.__bench
// Host events of the bare programs always go the one way a bare host reaches page listeners:
// a script message asks for the emission and the host evaluates a script that calls them.
(function () {
  const C = window.__BENCH_CONFIG__;
  if (C.adapter === "peer") return;

  function bareEvents() {
    const listeners = [];
    const pending = new Map();
    let next = 0;
    window.__echoReply = (m) => {
      if (m.emit !== undefined) for (const fn of listeners) fn(m.emit);
      const done = pending.get(m.id);
      pending.delete(m.id);
      done(m.emit !== undefined ? null : m.value);
    };
    function post(record) {
      return new Promise((resolve) => {
        const id = ++next;
        pending.set(id, resolve);
        window.webkit.messageHandlers.echo.postMessage(JSON.stringify({ id, ...record }));
      });
    }
    return {
      listen: (fn) => {
        listeners.push(fn);
      },
      emit: (payload) => post({ emit: payload }),
      message: (value) => post({ value }),
    };
  }

  // The request the shell's transport makes, headers and all, so that both pay the same
  // engine costs (the CORS preflight among them).
  function post(path, body, type) {
    const id = () => String(crypto.getRandomValues(new Uint32Array(1))[0]);
    return fetch("echo://localhost" + path, {
      method: "POST",
      body,
      headers: {
        "Content-Type": type,
        "Zunelo-Callback": id(),
        "Zunelo-Error": id(),
        "Zunelo-Invoke-Key": "0123456789abcdefghij",
      },
    });
  }

  function zunelo() {
    const B = window.__ZUNELO_BRIDGE__;
    const Z = window.__ZUNELO__;
    const listen = (fn) => Z.event.listen("bench", (event) => fn(event.payload)).then(() => {});
    return {
      name: "zunelo",
      ready: Promise.resolve(),
      call: (value) => B.invoke("plugin:tray|set_title", { value }),
      // [0,"xx...x"] of n + 6 bytes: the string inside has n.
      big: (n) => B.invoke("plugin:tray|new", { result: n + 6 }).then((answer) => answer[1]),
      raw: (n) =>
        B.invoke("plugin:tray|get_by_id", { size: n }).then((data) => new Uint8Array(data)),
      listen,
      emit: (payload) => Z.event.emit("bench", payload),
    };
  }

  function bare(kind) {
    const events = bareEvents();
    const reply = (value) => window.webkit.messageHandlers.reply.postMessage(value);
    const ways = {
      "bare-scheme": {
        call: (value) =>
          post("/echo", JSON.stringify(value), "application/json").then((r) => r.json()),
        big: (n) => post("/big/" + n, "{}", "application/json").then((r) => r.json()),
        raw: (n) =>
          post("/raw/" + n, "{}", "application/json")
            .then((r) => r.arrayBuffer())
            .then((data) => new Uint8Array(data)),
      },
      "bare-reply": {
        call: reply,
        big: (n) => reply({ big: n }),
        // A typed array in the reply arrives as a plain object, one member per byte.
        raw: null,
      },
      "bare-message": { call: events.message, big: null, raw: null },
      "bare-direct": {
        call: (value) => window.__direct("/echo", JSON.stringify(value)).then(JSON.parse),
        big: (n) => window.__direct("/big/" + n, "").then(JSON.parse),
        raw: (n) => window.__direct("/raw/" + n, ""),
      },
    };
    return {
      name: kind,
      ready: Promise.resolve(),
      ...ways[kind],
      listen: events.listen,
      emit: events.emit,
    };
  }

  window.__bench = C.adapter === "zunelo" ? zunelo() : bare(C.adapter);
})();
