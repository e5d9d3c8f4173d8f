// Carries calls to the host. Primary path: a POST to the local "ipc" endpoint, answered by the
// response. Once that path fails in a document, every later call of the document goes as a
// JSON message over window.ipc, and the host answers by calling back into the page.
(function () {
  const B = window.__ZUNELO_BRIDGE__;
  // Kept here, outside every function the bridge object exposes, so that reading a member's
  // source text does not reveal it.
  const __ZUNELO_INVOKE_KEY__ = __FILL_INVOKE_KEY__;
  const platformName = __FILL_PLATFORM_NAME__;
  const fetchChannelDataCommand = "plugin:zunelo-channel|fetch";
  const serializeMethod = "__zuneloToBridge__";

  let primaryPathFailed = false;

  function replacer(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (value !== null && typeof value === "object" && typeof value[serializeMethod] === "function") {
      return value[serializeMethod]();
    }
    return value;
  }

  function serialize(value) {
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) {
      return { contentType: "application/octet-stream", body: value };
    }
    return { contentType: "application/json", body: JSON.stringify(value, replacer) };
  }

  function headersObject(headers) {
    if (headers === undefined || headers === null) {
      return {};
    }
    if (typeof Headers === "function" && headers instanceof Headers) {
      return Object.fromEntries(headers.entries());
    }
    return headers;
  }

  function sendByMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    const record = {
      cmd,
      callback,
      error,
      payload,
      options: {
        ...(options || {}),
        headers: headersObject(options && options.headers),
        customProtocolIpcBlocked: primaryPathFailed,
      },
      __ZUNELO_INVOKE_KEY__,
    };
    window.ipc.postMessage(serialize(record).body);
  }

  function readResponse(response, message) {
    const id = response.headers.get("Zunelo-Response") === "ok" ? message.callback : message.error;
    const contentType = (response.headers.get("Content-Type") || "").split(",")[0];
    let body;
    if (contentType === "application/json") {
      body = response.json();
    } else if (contentType === "text/plain") {
      body = response.text();
    } else {
      body = response.arrayBuffer();
    }
    return body.then((data) => ({ id, data }));
  }

  function sendByRequest(message) {
    const { contentType, body } = serialize(message.payload);
    const options = message.options || {};
    const headers = new Headers(options.headers || {});
    headers.set("Content-Type", contentType);
    headers.set("Zunelo-Callback", String(message.callback));
    headers.set("Zunelo-Error", String(message.error));
    headers.set("Zunelo-Invoke-Key", __ZUNELO_INVOKE_KEY__);
    fetch(B.convertFileSrc(message.cmd, "ipc"), { method: "POST", body, headers })
      .then((response) => readResponse(response, message))
      .then(
        // Outside the failure branch: a throwing page callback must not re-send the call.
        ({ id, data }) => {
          try {
            B.runCallback(id, data);
          } catch (pageError) {
            console.error(pageError);
          }
        },
        (reason) => {
          console.warn(
            "Zunelo: the ipc endpoint could not be reached; this document uses the message " +
              "channel from now on.",
            reason,
          );
          primaryPathFailed = true;
          sendByMessage(message);
        },
      );
  }

  function usePrimaryPath(cmd) {
    return !primaryPathFailed && (platformName !== "android" || cmd === fetchChannelDataCommand);
  }

  Object.defineProperty(B, "postMessage", {
    value: (message) => {
      if (usePrimaryPath(message.cmd)) {
        sendByRequest(message);
      } else {
        sendByMessage(message);
      }
    },
  });
})();
