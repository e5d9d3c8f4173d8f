// Carries calls to the host. First path: the direct channel, a function the web-process
// extension defines for this document, which hands the call to the host over a socket of our own
// and settles with the answer. Where it is missing or says the call was not sent, the call and
// every later one of the document go as a POST to the local "ipc" endpoint, answered by the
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
  const channelIdHeader = "zunelo-channel-id";

  // The page's own scripts run after this one and may wrap any global or prototype method
  // (fetch, Headers, JSON, Promise, the array iterator). What the transport sends with is taken
  // now, and nothing that holds the key is ever handed to a function the page can reach: the
  // request headers and options are objects without a prototype, the direct path's head is
  // joined by the transport itself, and the key joins the message-channel text only after the
  // rest was serialised. The console stays the page's: its own log collectors see the
  // transport's warnings.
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
  const prototypeOf = Object.getPrototypeOf;
  const objectPrototype = Object.prototype;
  const entriesOf = Object.entries;
  const iteratorSymbol = Symbol.iterator;
  const postToHost = window.ipc.postMessage;
  const parse = JSON.parse;
  const viewProto = Object.getPrototypeOf(Uint8Array.prototype);
  const viewBuffer = getter(viewProto, "buffer");
  const viewOffset = getter(viewProto, "byteOffset");
  const viewLength = getter(viewProto, "byteLength");
  const sliceBuffer = method(ArrayBuffer.prototype.slice);

  // The extension's function for this document, taken before any page script runs and removed
  // from the global, so that no script that runs after us can call it. Only a plain data
  // property is taken: a getter would be a function of someone else's.
  const sendDirect = (() => {
    const d = Object.getOwnPropertyDescriptor(window, "__zuneloDirect");
    delete window.__zuneloDirect;
    return d && "value" in d && typeof d.value === "function" ? d.value : null;
  })();

  let directPathFailed = sendDirect === null;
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

  // Plain objects and arrays, most of what a call sends, are neither maps nor buffers. Told
  // apart first by their prototype, so that the slot checks, which throw (and build an error
  // with a stack) for every other value, run only for the rest.
  function isPlain(value) {
    if (isArray(value)) return true;
    const proto = prototypeOf(value);
    return proto === objectPrototype || proto === null;
  }

  function replacer(_key, value) {
    if (!isObject(value)) {
      return value;
    }
    if (isPlain(value)) {
      return typeof value[serializeMethod] === "function" ? value[serializeMethod]() : value;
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
    if (!isObject(value) || isPlain(value)) return null;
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
    const keyJson = stringify(__ZUNELO_INVOKE_KEY__);
    postToHost('{"__ZUNELO_INVOKE_KEY__":' + keyJson + "," + slice(text, 1));
  }

  // A page callback that throws is the page's own error, and the call is not sent again.
  function deliver(id, data) {
    try {
      B.runCallback(id, data);
    } catch (pageError) {
      console.error(pageError);
    }
  }

  function unreadable(message, reason) {
    const text = `Zunelo: the answer to ${message.cmd} could not be read: ${reason}`;
    B.runCallback(message.error, text);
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

  // The headers of a call, the same on the direct path and the endpoint: the page's pairs, then
  // the bridge's own, which replace page-supplied ones of the same names (which the pairs spell
  // in lower case).
  function requestHeaders(message, pairs, contentType) {
    const headers = { __proto__: null };
    for (let i = 0; i < pairs.length; i++) headers[pairs[i][0]] = pairs[i][1];
    const set = (name, value) => {
      delete headers[lowerCase(name)];
      headers[name] = value;
    };
    set("Content-Type", contentType);
    set("Zunelo-Callback", "" + message.callback);
    set("Zunelo-Error", "" + message.error);
    set("Zunelo-Invoke-Key", __ZUNELO_INVOKE_KEY__);
    return headers;
  }

  function sendByRequest(message, pairs, serialized = serialize(message.payload)) {
    const { contentType, body } = serialized;
    const headers = requestHeaders(message, pairs, contentType);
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
          // Outside the failure branch: a throwing page callback is not an unreadable answer.
          ({ id, data }) => deliver(id, data),
          (reason) => unreadable(message, reason),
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

  // The endpoint, or the message channel once the endpoint failed in this document.
  function sendByEngine(message, pairs, serialized) {
    if (usePrimaryPath(message.cmd)) {
      sendByRequest(message, pairs, serialized);
    } else {
      sendByMessage(message, pairs);
    }
  }

  // JSON text of an answer, for the callback `id`.
  function deliverJson(message, id, text) {
    let data;
    try {
      data = parse(text);
    } catch (reason) {
      unreadable(message, reason);
      return;
    }
    deliver(id, data);
  }

  // The bytes of an answer as the endpoint's arrayBuffer() gives them: a buffer of their own.
  function ownBuffer(view) {
    const buffer = viewBuffer(view);
    const offset = viewOffset(view);
    const length = viewLength(view);
    return offset === 0 && length === bufferLength(buffer)
      ? buffer
      : sliceBuffer(buffer, offset, offset + length);
  }

  function directAnswer(message, value) {
    if (typeof value === "string") {
      deliverJson(message, message.callback, value);
    } else if (isArray(value) && typeof value[0] === "string") {
      // [id]: too big for the channel, the answer was parked, and it is fetched by the
      // endpoint as the message channel fetches its parked payloads.
      const parked = {
        cmd: fetchChannelDataCommand,
        callback: message.callback,
        error: message.error,
        payload: null,
      };
      sendByEngine(parked, [[channelIdHeader, value[0]]]);
    } else if (isUint8Array(value)) {
      deliver(message.callback, ownBuffer(value));
    } else {
      unreadable(message, value);
    }
  }

  function sendByDirect(message, pairs) {
    const serialized = serialize(message.payload);
    const { contentType, body } = serialized;
    // Joined here rather than by a built-in: the head holds the key.
    let head = "";
    if (pairs.length === 0) {
      // The bridge's own lines alone, in the order requestHeaders() gives them.
      head =
        "Content-Type: " + contentType + "\r\nZunelo-Callback: " + message.callback +
        "\r\nZunelo-Error: " + message.error + "\r\nZunelo-Invoke-Key: " + __ZUNELO_INVOKE_KEY__;
    } else {
      const fields = requestHeaders(message, pairs, contentType);
      for (const name in fields) head += (head === "" ? "" : "\r\n") + name + ": " + fields[name];
    }
    // A call the endpoint cannot even be asked (a command it cannot put in a URL) is rejected
    // with the reason, as it is when the endpoint is the first path.
    const byEngine = () => {
      try {
        sendByEngine(message, pairs, serialized);
      } catch (reason) {
        B.runCallback(message.error, reason);
      }
    };
    // 0: the call never reached the host (no channel, or one that was lost or refused it). It
    // goes by the endpoint, as does every later call of the document.
    const notSent = () => {
      directPathFailed = true;
      byEngine();
    };
    try {
      then(
        sendDirect(message.cmd, head, body),
        (value) => directAnswer(message, value),
        (reason) => {
          if (reason === 0) {
            notSent();
          } else if (reason === 1) {
            // This call cannot go by the channel (too long, text it cannot carry): it alone
            // goes by the endpoint, and later calls keep to the channel.
            byEngine();
          } else if (typeof reason === "string") {
            deliverJson(message, message.error, reason);
          } else {
            unreadable(message, reason);
          }
        },
      );
    } catch (_) {
      // Thrown before anything was sent.
      notSent();
    }
  }

  Object.defineProperty(B, "postMessage", {
    value: (message) => {
      const { pairs, refusal } = headerPairs(message.options && message.options.headers);
      if (refusal !== undefined) {
        B.runCallback(message.error, refusal);
      } else if (!directPathFailed) {
        sendByDirect(message, pairs);
      } else {
        sendByEngine(message, pairs);
      }
    },
  });
})();
