// Replaces window.Notification with a constructor that forwards each notification to the
// host. The host wraps this text in a function and fills in the platform flag below.
"use strict";

let permissionValue = "default";
let permissionWritable = false;

// The only way the permission value changes: page code cannot set the guard.
function setNotificationPermission(value) {
  permissionWritable = true;
  try {
    window.Notification.permission = value;
  } finally {
    permissionWritable = false;
  }
}

// What gets sent: a copy of the caller's options object, so that the caller's own object is
// neither changed nor frozen and can serve again. Arrays stay arrays (holes included) and other
// objects keep their prototype, so they serialise as the original would.
function copyOfOptions(options) {
  if (Array.isArray(options)) {
    return Array.prototype.slice.call(options);
  }
  return Object.assign(Object.create(Object.getPrototypeOf(options)), options);
}

window.Notification = function (title, options) {
  let opts = options || {};
  if (typeof opts === "object") {
    opts = copyOfOptions(opts);
  }
  // A truthy primitive comes back wrapped; the wrapper is what gets frozen and sent.
  opts = Object.assign(opts, { title: title });
  // Fire and forget: the answer is dropped, a refusal stays an unhandled rejection.
  (async function () {
    Object.freeze(opts);
    await window.__ZUNELO_BRIDGE__.invoke("plugin:notification|notify", { options: opts });
  })();
};

window.Notification.requestPermission = async function () {
  const answer = await window.__ZUNELO_BRIDGE__.invoke(
    "plugin:notification|request_permission",
    {},
  );
  setNotificationPermission(
    answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer,
  );
  return answer;
};

Object.defineProperty(window.Notification, "permission", {
  enumerable: true,
  get: function () {
    return permissionValue;
  },
  set: function (value) {
    if (!permissionWritable) {
      throw new Error("Readonly property");
    }
    permissionValue = value;
  },
});

// Settles before the document's own scripts run: everything awaited is already resolved.
(async function () {
  const granted =
    permissionValue !== "default" || __FILL_WINDOWS__
      ? await Promise.resolve(permissionValue === "granted")
      : await window.__ZUNELO_BRIDGE__.invoke("plugin:notification|is_permission_granted", {});
  setNotificationPermission(granted === null ? "default" : granted ? "granted" : "denied");
})();
