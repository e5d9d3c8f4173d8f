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

  // The page's own scripts run after this one and may wrap any global or prototype method
  // (fetch, Headers, JSON, Promise, the array iterator). What the transport sends with is taken
  // now, and nothing that holds the key is ever handed to a function the page can reach: the
  // request headers and options are objects without a prototype, and the key joins the
  // message-channel text only after the rest was serialised. The console stays the page's:
  // its own log collectors see the transport's warnings.
  const bind = Function.prototype.bind;
  const call = Function.prototype.call;
  // method(f)(self, ...args) runs f with `this` = self, looking nothing up at call time.
  const method = (f) => bind.call(call, f);
  const getter = (object, name) => method(Object.getOwnPropertyDescriptor(object, name).get);
  const responseGetter = (name) => getter(Response.prototype, name);
  const sendRequest = bind.call(window.fetch, window);
  const NativeHeaders = Headers;
  const NativeUint8Array = Uint8Array;
  // Type checks that ask the value's internal slots: `instanceof` would hand every value sent,
  // strings included, to a Symbol.hasInstance the page may define on Map or ArrayBuffer.
  const mapSize = getter(Map.prototype, "size");
  const bufferLength = getter(ArrayBuffer.prototype, "byteLength");
  const viewTag = getter(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag);
  const mapEntries = method(Map.prototype.entries);
  const headerEntries = method(Headers.prototype.entries);
  const headerValue = method(Headers.prototype.get);
  const responseStatus = responseGetter("status");
  const responseHeaders = responseGetter("headers");
  const readJson = method(Response.prototype.json);
  const readText = method(Response.prototype.text);
  const readBytes = method(Response.prototype.arrayBuffer);
  const then = method(Promise.prototype.then);
  const indexOf = method(String.prototype.indexOf);
  const slice = method(String.prototype.slice);
  const lowerCase = method(String.prototype.toLowerCase);
  const stringify = JSON.stringify;
  const arrayFrom = Array.from;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const bytesFrom = bind.call(Uint8Array.from, Uint8Array);
  const fromEntries = Object.fromEntries;
  const entriesOf = Object.entries;
  const iteratorSymbol = Symbol.iterator;
  const postToHost = window.ipc.postMessage;
  const keyJson = stringify(__ZUNELO_INVOKE_KEY__);

  let primaryPathFailed = false;

  function isObject(value) {
    return value !== null && typeof value === "object";
  }

  // Each throws for any other value.
  function holds(slotReader, value) {
    try {
      slotReader(value);
      return true;
    } catch (_) {
      return false;
    }
  }

  const isMap = (value) => isObject(value) && holds(mapSize, value);
  const isArrayBuffer = (value) => isObject(value) && holds(bufferLength, value);
  const isUint8Array = (value) => isObject(value) && viewTag(value) === "Uint8Array";

  function replacer(_key, value) {
    if (!isObject(value)) {
      return value;
    }
    if (isMap(value)) {
      return fromEntries(mapEntries(value));
    }
    if (isUint8Array(value)) {
      return arrayFrom(value);
    }
    if (isArrayBuffer(value)) {
      return arrayFrom(new NativeUint8Array(value));
    }
    if (typeof value[serializeMethod] === "function") {
      return value[serializeMethod]();
    }
    return value;
  }

  // Arrays are bytes on the wire, as buffers and views are: the same Uint8Array conversion
  // (each element modulo 256) on both paths, so a command sees the same bytes either way.
  function rawBytes(value) {
    if (isArray(value)) return bytesFrom(value);
    if (isArrayBuffer(value)) return new NativeUint8Array(value);
    if (isView(value)) {
      return new NativeUint8Array(value.buffer, value.byteOffset, value.byteLength);
    }
    return null;
  }

  function serialize(value) {
    const bytes = rawBytes(value);
    if (bytes !== null) {
      return { contentType: "application/octet-stream", body: bytes };
    }
    return { contentType: "application/json", body: stringify(value, replacer) };
  }

  // The page's headers as [name, value] pairs (names in lower case), or the text the call is
  // refused with. The host refuses invalid headers on the message channel in the same words.
  function headerPairs(headers) {
    if (headers === undefined || headers === null) {
      return { pairs: [] };
    }
    try {
      return { pairs: arrayFrom(headerEntries(new NativeHeaders(headers))) };
    } catch (reason) {
      const entries =
        typeof headers === "object" && typeof headers[iteratorSymbol] !== "function"
          ? entriesOf(headers)
          : [];
      for (const [name, value] of entries) {
        try {
          new NativeHeaders([[name, value]]);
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
      __proto__: null,
      cmd,
      callback,
      error,
      // Bytes travel as an array of numbers that rawPayload tells the host to read as bytes.
      payload: bytes === null ? payload : arrayFrom(bytes),
      options: {
        ...(options || {}),
        headers: fromEntries(pairs),
        customProtocolIpcBlocked: primaryPathFailed,
        ...(bytes === null ? {} : { rawPayload: true }),
      },
    };
    // The replacer and whatever the payload defines see the record without the key.
    const text = stringify(record, replacer);
    postToHost('{"__ZUNELO_INVOKE_KEY__":' + keyJson + "," + slice(text, 1));
  }

  function readResponse(response, message) {
    const headers = responseHeaders(response);
    const id = headerValue(headers, "Zunelo-Response") === "ok" ? message.callback : message.error;
    const fullType = headerValue(headers, "Content-Type") || "";
    const comma = indexOf(fullType, ",");
    const contentType = comma < 0 ? fullType : slice(fullType, 0, comma);
    let body;
    if (contentType === "application/json") {
      body = readJson(response);
    } else if (contentType === "text/plain") {
      body = readText(response);
    } else {
      body = readBytes(response);
    }
    return then(body, (data) => ({ id, data }));
  }

  function sendByRequest(message, pairs) {
    const { contentType, body } = serialize(message.payload);
    const headers = { __proto__: null };
    for (let i = 0; i < pairs.length; i++) headers[pairs[i][0]] = pairs[i][1];
    // The bridge's own replace page-supplied headers of the same names (which the pairs spell
    // in lower case).
    const set = (name, value) => {
      delete headers[lowerCase(name)];
      headers[name] = value;
    };
    set("Content-Type", contentType);
    set("Zunelo-Callback", "" + message.callback);
    set("Zunelo-Error", "" + message.error);
    set("Zunelo-Invoke-Key", __ZUNELO_INVOKE_KEY__);
    const init = { __proto__: null, method: "POST", body, headers };
    // Only a request that never reached the host moves the document to the message channel
    // and goes again: once an answer came, the command has run, and running it twice would
    // repeat its effects (a second notification).
    then(
      sendRequest(B.convertFileSrc(message.cmd, "ipc"), init),
      (response) => {
        // No content: the host dropped the call (its key was wrong) and answers nothing.
        if (responseStatus(response) === 204) return;
        then(
          readResponse(response, message),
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
        );
      },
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
