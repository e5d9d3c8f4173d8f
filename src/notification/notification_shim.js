// window.Notification for pages: the web's Notification interface, each notification shown by
// the host as a desktop notification and its show, click, close and error events brought back
// to the object. The host wraps this text in a function that runs before any page script.
"use strict";

// Everything used after this point is taken now: the page's own scripts run later and may
// replace any global or prototype method. No function the page can reach ever sees a
// notification's token, and what reaches the host besides the page's options is built here.
const bridgeInvoke = window.__ZUNELO_BRIDGE__.invoke;
const bind = Function.prototype.bind;
const call = Function.prototype.call;
// method(f)(self, ...args) runs f with `this` = self, looking nothing up at call time.
const method = (f) => bind.call(call, f);
const apply = Reflect.apply;
const construct = Reflect.construct;
const defineProperty = Object.defineProperty;
const describeProperty = Object.getOwnPropertyDescriptor;
const createObject = Object.create;
const ownKeys = Object.keys;
const freeze = Object.freeze;
const setPrototype = Object.setPrototypeOf;
const NativeEventTarget = EventTarget;
const NativeEvent = Event;
const NativeTypeError = TypeError;
const NativeWeakMap = WeakMap;
const NativeURL = URL;
const NativeUint8Array = Uint8Array;
const addListener = method(EventTarget.prototype.addEventListener);
const removeListener = method(EventTarget.prototype.removeEventListener);
const dispatch = method(EventTarget.prototype.dispatchEvent);
const preventDefault = method(Event.prototype.preventDefault);
const stateOf = method(WeakMap.prototype.get);
const keepState = method(WeakMap.prototype.set);
const then = method(Promise.prototype.then);
const resolved = bind.call(Promise.resolve, Promise);
const rejected = bind.call(Promise.reject, Promise);
const urlHref = method(describeProperty(URL.prototype, "href").get);
const wellFormed = method(String.prototype.toWellFormed);
const matchPattern = method(RegExp.prototype.exec);
const trunc = Math.trunc;
const now = Date.now;
const randomValues = bind.call(crypto.getRandomValues, crypto);
const cloneValue = bind.call(structuredClone, window);
const report = bind.call(reportError, window);
const pageDocument = document;
const iteratorSymbol = Symbol.iterator;

const NOTIFY = "plugin:notification|notify";
const NEXT_EVENT = "plugin:notification|next_event";
const CLOSE = "plugin:notification|close";
const IS_GRANTED = "plugin:notification|is_permission_granted";
const REQUEST = "plugin:notification|request_permission";
// The events the host reports, and those after which it forgets the notification.
const EVENTS = freeze({ __proto__: null, show: true, click: true, close: true, error: true });
const LAST_EVENTS = freeze({ __proto__: null, close: true, error: true });
const HANDLER_TYPES = ["click", "show", "error", "close"];
const DIRECTIONS = freeze({ __proto__: null, auto: true, ltr: true, rtl: true });
// Members of the options that are this interface's alone: they never go into the record.
const NOT_IN_RECORD = freeze({
  __proto__: null,
  data: true,
  actions: true,
  vibrate: true,
  timestamp: true,
  silent: true,
  title: true,
  body: true,
});
// What a vibration pattern is cut to.
const MAX_VIBRATION_ENTRIES = 128;
const MAX_VIBRATION_MS = 10000;
const HEX = "0123456789abcdef";
// A well-formed BCP 47 tag: the language tag grammar, a private-use tag, or one of the
// irregular grandfathered tags (the regular ones fit the grammar).
const LANGUAGE_TAG = new RegExp(
  "^(?:(?:[a-z]{2,3}(?:-[a-z]{3}){0,3}|[a-z]{4,8})(?:-[a-z]{4})?(?:-(?:[a-z]{2}|[0-9]{3}))?" +
    "(?:-(?:[a-z0-9]{5,8}|[0-9][a-z0-9]{3}))*(?:-[0-9a-wy-z](?:-[a-z0-9]{2,8})+)*" +
    "(?:-x(?:-[a-z0-9]{1,8})+)?|x(?:-[a-z0-9]{1,8})+|en-gb-oed|sgn-(?:be-fr|be-nl|ch-de)|" +
    "i-(?:ami|bnn|default|enochian|hak|klingon|lux|mingo|navajo|pwn|tao|tay|tsu))$",
  "i",
);

// "default" until the host answers whether this document may show notifications.
let permission = "default";
const states = new NativeWeakMap();

function invoke(cmd, args) {
  // A page that replaced Promise gets its calls answered all the same.
  return resolved(bridgeInvoke(cmd, args));
}

function ignore() {}

// ---- conversions of the arguments ------------------------------------------------------------

function typeError(message) {
  return new NativeTypeError(`Notification: ${message}`);
}

function isObject(value) {
  return (typeof value === "object" && value !== null) || typeof value === "function";
}

// A template literal converts as String conversion does, and throws on a Symbol.
function toText(value) {
  return `${value}`;
}

function toUsvText(value) {
  return wellFormed(toText(value));
}

// An integer modulo 2 ** bits, as unsigned long and unsigned long long convert.
function toUnsigned(value, bits) {
  const number = +value;
  if (number !== number || number === Infinity || number === -Infinity) {
    return 0;
  }
  const range = 2 ** bits;
  const wrapped = trunc(number) % range;
  return wrapped < 0 ? wrapped + range : wrapped + 0;
}

function append(list, value) {
  defineProperty(list, list.length, {
    __proto__: null,
    value,
    writable: true,
    enumerable: true,
    configurable: true,
  });
}

// Runs `each` on the values of an iterable, as a sequence converts; `iterate` is the value's
// iterator method when the caller has read it already.
function forEachOf(value, what, each, method) {
  const iterate = method === undefined && isObject(value) ? value[iteratorSymbol] : method;
  if (!isObject(value) || typeof iterate !== "function") {
    throw typeError(`${what} is not a sequence`);
  }
  const iterator = apply(iterate, value, []);
  if (!isObject(iterator)) {
    throw typeError(`${what} is not a sequence`);
  }
  const next = iterator.next;
  for (;;) {
    const step = apply(next, iterator, []);
    if (!isObject(step)) {
      throw typeError(`${what} is not a sequence`);
    }
    if (step.done) {
      return;
    }
    each(step.value);
  }
}

// A NotificationAction dictionary: read and converted, so that its errors come first.
function checkAction(entry) {
  if (entry !== undefined && entry !== null && !isObject(entry)) {
    throw typeError("an action is not an object");
  }
  const members = entry === undefined || entry === null ? createObject(null) : entry;
  const action = members.action;
  if (action === undefined) {
    throw typeError("an action has no action member");
  }
  toText(action);
  const icon = members.icon;
  if (icon !== undefined) {
    toUsvText(icon);
  }
  const navigate = members.navigate;
  if (navigate !== undefined) {
    toUsvText(navigate);
  }
  const title = members.title;
  if (title === undefined) {
    throw typeError("an action has no title member");
  }
  toText(title);
}

// The vibration pattern, validated and normalised: a list, cut to its longest length, each
// entry at most the longest vibration.
function vibrationPattern(value) {
  const pattern = [];
  const add = (entry) => {
    if (pattern.length < MAX_VIBRATION_ENTRIES) {
      const ms = toUnsigned(entry, 32);
      append(pattern, ms > MAX_VIBRATION_MS ? MAX_VIBRATION_MS : ms);
    }
  };
  const iterate = isObject(value) ? value[iteratorSymbol] : undefined;
  if (iterate !== undefined && iterate !== null) {
    forEachOf(value, "vibrate", add, iterate);
  } else {
    add(value);
  }
  return freeze(pattern);
}

// The URL parsed against the document's base URL, or "" when it does not parse.
function resolveUrl(value) {
  const text = toUsvText(value);
  const base = pageDocument.baseURI;
  try {
    return urlHref(new NativeURL(text, base));
  } catch (_) {
    return "";
  }
}

function languageTag(value) {
  const tag = toText(value);
  return tag === "" || matchPattern(LANGUAGE_TAG, tag) !== null ? tag : "";
}

// The NotificationOptions dictionary: each member read once, in the order of their names, and
// converted; null and absent members take their defaults.
function readOptions(options) {
  if (options !== undefined && options !== null && !isObject(options)) {
    throw typeError("the options are not an object");
  }
  const given = options === undefined || options === null ? createObject(null) : options;
  const read = createObject(null);
  read.actionCount = 0;
  const actions = given.actions;
  if (actions !== undefined) {
    forEachOf(actions, "actions", (entry) => {
      checkAction(entry);
      read.actionCount += 1;
    });
  }
  const badge = given.badge;
  read.badge = badge === undefined ? "" : resolveUrl(badge);
  const body = given.body;
  read.body = body === undefined ? "" : toText(body);
  const data = given.data;
  read.data = data === undefined ? null : data;
  const dir = given.dir;
  read.dir = dir === undefined ? "auto" : toText(dir);
  if (DIRECTIONS[read.dir] !== true) {
    throw typeError(`"${read.dir}" is not a direction`);
  }
  const icon = given.icon;
  read.icon = icon === undefined ? "" : resolveUrl(icon);
  const image = given.image;
  read.image = image === undefined ? "" : resolveUrl(image);
  const lang = given.lang;
  read.lang = lang === undefined ? "" : languageTag(lang);
  const navigate = given.navigate;
  read.navigate = navigate === undefined ? "" : resolveUrl(navigate);
  read.renotify = !!given.renotify;
  read.requireInteraction = !!given.requireInteraction;
  const silent = given.silent;
  read.silent = silent === undefined || silent === null ? null : !!silent;
  const tag = given.tag;
  read.tag = tag === undefined ? "" : toText(tag);
  const timestamp = given.timestamp;
  read.timestamp = timestamp === undefined ? undefined : toUnsigned(timestamp, 64);
  const vibrate = given.vibrate;
  read.vibrate = vibrate === undefined ? undefined : vibrationPattern(vibrate);
  return read;
}

// The notification record the host reads: the caller's own members but this interface's,
// then the title, the body and, when it was given, silent.
function notificationRecord(options, title, read) {
  const record = createObject(null);
  if (isObject(options)) {
    const keys = ownKeys(options);
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      if (NOT_IN_RECORD[key] !== true) {
        record[key] = options[key];
      }
    }
  }
  record.title = title;
  record.body = read.body;
  if (read.silent !== null) {
    record.silent = read.silent;
  }
  return record;
}

function newToken() {
  const bytes = new NativeUint8Array(16);
  randomValues(bytes);
  let token = "";
  for (let i = 0; i < 16; i++) {
    token += HEX[bytes[i] >> 4] + HEX[bytes[i] & 15];
  }
  return token;
}

// ---- the life of one notification ------------------------------------------------------------

function brand(self) {
  const state = isObject(self) ? stateOf(states, self) : undefined;
  if (state === undefined) {
    throw new NativeTypeError("The object is not a Notification");
  }
  return state;
}

function fire(target, name) {
  dispatch(target, new NativeEvent(name, { __proto__: null, cancelable: name === "click" }));
}

// Asks the host for the notification's next event, fires it, and asks again until the last.
function watch(target, state) {
  then(
    invoke(NEXT_EVENT, { __proto__: null, token: state.token }),
    (name) => {
      if (typeof name !== "string" || EVENTS[name] !== true) {
        state.ended = true;
        return;
      }
      if (LAST_EVENTS[name] === true) {
        state.ended = true;
      }
      fire(target, name);
      if (!state.ended) {
        watch(target, state);
      }
    },
    () => {
      state.ended = true;
    },
  );
}

function sendClose(state) {
  state.closeSent = true;
  then(invoke(CLOSE, { __proto__: null, token: state.token }), ignore, ignore);
}

function sendNotify(target, state, record) {
  const web = {
    __proto__: null,
    token: state.token,
    tag: state.tag,
    requireInteraction: state.requireInteraction,
    renotify: state.renotify,
  };
  // The rejection is left unhandled, as the page's own failed call would be: its refusal text
  // reaches the page's unhandledrejection listeners.
  then(
    invoke(NOTIFY, { __proto__: null, options: record, web }),
    () => {
      state.answered = true;
      if (state.closeWanted) {
        sendClose(state);
      }
      watch(target, state);
    },
    (reason) => {
      state.ended = true;
      fire(target, "error");
      throw reason;
    },
  );
}

// ---- the interface ---------------------------------------------------------------------------

function Notification(title) {
  if (new.target === undefined) {
    throw new NativeTypeError("Notification: the constructor needs 'new'");
  }
  if (arguments.length < 1) {
    throw typeError("a title is required");
  }
  const options = arguments[1];
  const titleText = toText(title);
  const read = readOptions(options);
  if (read.actionCount > 0) {
    throw typeError("actions are only supported by a service worker's notifications");
  }
  if (read.silent === true && read.vibrate !== undefined) {
    throw typeError("a silent notification cannot vibrate");
  }
  if (read.renotify && read.tag === "") {
    throw typeError("renotify needs a tag");
  }
  const data = cloneValue(read.data);
  const record = notificationRecord(options, titleText, read);
  const self = construct(NativeEventTarget, [], new.target);
  const state = {
    __proto__: null,
    title: titleText,
    dir: read.dir,
    lang: read.lang,
    body: read.body,
    navigate: read.navigate,
    tag: read.tag,
    image: read.image,
    icon: read.icon,
    badge: read.badge,
    vibrate: read.vibrate === undefined ? freeze([]) : read.vibrate,
    timestamp: read.timestamp === undefined ? now() : read.timestamp,
    renotify: read.renotify,
    silent: read.silent,
    requireInteraction: read.requireInteraction,
    data,
    actions: freeze([]),
    handlers: createObject(null),
    token: newToken(),
    answered: false,
    closeWanted: false,
    closeSent: false,
    ended: false,
  };
  for (let i = 0; i < HANDLER_TYPES.length; i++) {
    state.handlers[HANDLER_TYPES[i]] = { __proto__: null, value: null, listener: null };
  }
  keepState(states, self, state);
  sendNotify(self, state, record);
  return self;
}

// An event handler attribute: its listener is added when a handler is first set, stays in its
// place while handlers are replaced, and goes when the handler is set to null.
function getHandler(self, type) {
  return brand(self).handlers[type].value;
}

function setHandler(self, type, value) {
  const slot = brand(self).handlers[type];
  if (!isObject(value)) {
    if (slot.listener !== null) {
      removeListener(self, type, slot.listener);
      slot.listener = null;
    }
    slot.value = null;
    return;
  }
  slot.value = value;
  if (slot.listener === null) {
    slot.listener = (event) => {
      const handler = slot.value;
      if (typeof handler === "function" && apply(handler, self, [event]) === false) {
        preventDefault(event);
      }
    };
    addListener(self, type, slot.listener);
  }
}

const members = {
  get title() {
    return brand(this).title;
  },
  get dir() {
    return brand(this).dir;
  },
  get lang() {
    return brand(this).lang;
  },
  get body() {
    return brand(this).body;
  },
  get navigate() {
    return brand(this).navigate;
  },
  get tag() {
    return brand(this).tag;
  },
  get image() {
    return brand(this).image;
  },
  get icon() {
    return brand(this).icon;
  },
  get badge() {
    return brand(this).badge;
  },
  get vibrate() {
    return brand(this).vibrate;
  },
  get timestamp() {
    return brand(this).timestamp;
  },
  get renotify() {
    return brand(this).renotify;
  },
  get silent() {
    return brand(this).silent;
  },
  get requireInteraction() {
    return brand(this).requireInteraction;
  },
  get data() {
    return brand(this).data;
  },
  get actions() {
    return brand(this).actions;
  },
  get onclick() {
    return getHandler(this, "click");
  },
  set onclick(value) {
    setHandler(this, "click", value);
  },
  get onshow() {
    return getHandler(this, "show");
  },
  set onshow(value) {
    setHandler(this, "show", value);
  },
  get onerror() {
    return getHandler(this, "error");
  },
  set onerror(value) {
    setHandler(this, "error", value);
  },
  get onclose() {
    return getHandler(this, "close");
  },
  set onclose(value) {
    setHandler(this, "close", value);
  },
  close() {
    const state = brand(this);
    if (state.ended || state.closeSent || state.closeWanted) {
      return;
    }
    // Sent once the host has the notification; until then only remembered.
    if (state.answered) {
      sendClose(state);
    } else {
      state.closeWanted = true;
    }
  },
};

function permissionAnswer(answer) {
  if (answer === "granted" || answer === "denied") {
    return answer;
  }
  return "default";
}

const statics = {
  get permission() {
    return permission;
  },
  requestPermission() {
    const callback = arguments[0];
    if (callback !== undefined && typeof callback !== "function") {
      return rejected(typeError("the permission callback is not a function"));
    }
    // Once the host has said, there is nothing to ask: the answer is the permission itself.
    const asked =
      permission === "default"
        ? then(
            invoke(REQUEST, { __proto__: null }),
            (answer) => {
              permission = permissionAnswer(answer);
              return permission;
            },
            () => {
              permission = "denied";
              return permission;
            },
          )
        : resolved(permission);
    return then(
      asked,
      (state) => {
        if (callback !== undefined) {
          try {
            apply(callback, undefined, [state]);
          } catch (error) {
            report(error);
          }
        }
        return state;
      },
    );
  },
  get maxActions() {
    return 0;
  },
};

// The members keep the flags an object literal gives them, which are an interface's: enumerable
// and configurable, methods writable.
const prototype = createObject(
  NativeEventTarget.prototype,
  Object.getOwnPropertyDescriptors(members),
);
defineProperty(prototype, "constructor", {
  value: Notification,
  writable: true,
  enumerable: false,
  configurable: true,
});
defineProperty(prototype, Symbol.toStringTag, {
  value: "Notification",
  writable: false,
  enumerable: false,
  configurable: true,
});
defineProperty(Notification, "prototype", {
  value: prototype,
  writable: false,
  enumerable: false,
  configurable: false,
});
setPrototype(Notification, NativeEventTarget);
Object.defineProperties(Notification, Object.getOwnPropertyDescriptors(statics));
defineProperty(window, "Notification", {
  value: Notification,
  writable: true,
  enumerable: false,
  configurable: true,
});

// Answered before or after the page's first scripts run; until then "default".
then(
  invoke(IS_GRANTED, { __proto__: null }),
  (granted) => {
    permission = granted === true ? "granted" : "denied";
  },
  () => {
    permission = "denied";
  },
);
