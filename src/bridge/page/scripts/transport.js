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

  // Arrays are bytes on the wire, as buffers and views are: the same Uint8Array conversion
  // (each element modulo 256) on both paths, so a command sees the same bytes either way.
  function rawBytes(value) {
    if (Array.isArray(value)) return Uint8Array.from(value);
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) {
      return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    }
    return null;
  }

  function serialize(value) {
    const bytes = rawBytes(value);
    if (bytes !== null) {
      return { contentType: "application/octet-stream", body: bytes };
    }
    return { contentType: "application/json", body: JSON.stringify(value, replacer) };
  }

  // The page's headers as [name, value] pairs, or the text the call is refused with. The host
  // refuses invalid headers on the message channel in the same words.
  function headerPairs(headers) {
    if (headers === undefined || headers === null) {
      return { pairs: [] };
    }
    try {
      return { pairs: Array.from(new Headers(headers).entries()) };
    } catch (reason) {
      const entries =
        typeof headers === "object" && typeof headers[Symbol.iterator] !== "function"
          ? Object.entries(headers)
          : [];
      for (const [name, value] of entries) {
        try {
          new Headers([[name, value]]);
        } catch (_) {
          return { refusal: `invalid header \`${name}\` \`${value}\`` };
        }
      }
      return { refusal: `invalid headers: ${reason && reason.message}` };
    }
  }

  function sendByMessage(message, pairs) {
    const { cmd, callback, error, payload, options } = message;
    const bytes = rawBytes(payload);
    const record = {
      cmd,
      callback,
      error,
      // Bytes travel as an array of numbers that rawPayload tells the host to read as bytes.
      payload: bytes === null ? payload : Array.from(bytes),
      options: {
        ...(options || {}),
        headers: Object.fromEntries(pairs),
        customProtocolIpcBlocked: primaryPathFailed,
        ...(bytes === null ? {} : { rawPayload: true }),
      },
      __ZUNELO_INVOKE_KEY__,
    };
    window.ipc.postMessage(JSON.stringify(record, replacer));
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

  function sendByRequest(message, pairs) {
    const { contentType, body } = serialize(message.payload);
    const headers = new Headers(pairs);
    headers.set("Content-Type", contentType);
    headers.set("Zunelo-Callback", String(message.callback));
    headers.set("Zunelo-Error", String(message.error));
    headers.set("Zunelo-Invoke-Key", __ZUNELO_INVOKE_KEY__);
    // Only a request that never reached the host moves the document to the message channel
    // and goes again: once an answer came, the command has run, and running it twice would
    // repeat its effects (a second notification).
    fetch(B.convertFileSrc(message.cmd, "ipc"), { method: "POST", body, headers }).then(
      (response) =>
        readResponse(response, message).then(
          // Outside the failure branch: a throwing page callback is the page's own error.
          ({ id, data }) => {
            try {
              B.runCallback(id, data);
            } catch (pageError) {
              console.error(pageError);
            }
          },
          (reason) => {
            B.runCallback(
              message.error,
              `Zunelo: the answer to ${message.cmd} could not be read: ${reason}`,
            );
          },
        ),
      (reason) => {
        console.warn(
          "Zunelo: the ipc endpoint could not be reached; this document uses the message " +
            "channel from now on.",
          reason,
        );
        primaryPathFailed = true;
        sendByMessage(message, pairs);
      },
    );
  }

  function usePrimaryPath(cmd) {
    return !primaryPathFailed && (platformName !== "android" || cmd === fetchChannelDataCommand);
  }

  Object.defineProperty(B, "postMessage", {
    value: (message) => {
      const { pairs, refusal } = headerPairs(message.options && message.options.headers);
      if (refusal !== undefined) {
        B.runCallback(message.error, refusal);
      } else if (usePrimaryPath(message.cmd)) {
        sendByRequest(message, pairs);
      } else {
        sendByMessage(message, pairs);
      }
    },
  });
})();
