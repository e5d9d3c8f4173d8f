// Notification page API: window.__ZUNELO__.notification. Added only when the page API object
// exists; it runs after the core page API script and the notification shim, before the page.
(function () {
  const api = window.__ZUNELO__;
  if (!api) {
    return;
  }
  const SERIALIZE_TO_BRIDGE = "__zuneloToBridge__";

  // Always the bridge's own invoke, looked up per call: the bridge may be replaced later.
  function invoke(cmd, args) {
    return window.__ZUNELO_BRIDGE__.invoke(cmd, args === undefined ? {} : args);
  }

  // A channel whose messages go to `callback`: the core page API's class when it is there,
  // otherwise a bare callback that hands on each message as it comes.
  function openChannel(callback) {
    const core = api.core;
    if (core && typeof core.Channel === "function") {
      const channel = new core.Channel();
      channel.onmessage = callback;
      return channel;
    }
    const bridge = window.__ZUNELO_BRIDGE__;
    const id = bridge.transformCallback(function (data) {
      if (data && typeof data === "object" && !data.end) {
        callback(data.message);
      }
    });
    return {
      id: id,
      cleanupCallback: function () {
        if (typeof bridge.unregisterCallback === "function") {
          bridge.unregisterCallback(id);
        }
      },
      [SERIALIZE_TO_BRIDGE]: function () {
        return "__CHANNEL__:" + id;
      },
      toJSON: function () {
        return "__CHANNEL__:" + id;
      },
    };
  }

  function listener(event, channelId) {
    const core = api.core;
    if (core && typeof core.PluginListener === "function") {
      return new core.PluginListener("notification", event, channelId);
    }
    return {
      plugin: "notification",
      event: event,
      channelId: channelId,
      unregister: function () {
        return invoke("plugin:notification|remove_listener", { event: event, channelId: channelId });
      },
    };
  }

  async function addListener(event, callback) {
    const handler = openChannel(callback);
    try {
      await invoke("plugin:notification|register_listener", { event: event, handler: handler });
    } catch (error) {
      if (typeof handler.cleanupCallback === "function") {
        handler.cleanupCallback();
      }
      throw error;
    }
    return listener(event, handler.id);
  }

  // The shim's Notification, taken before the page may replace the global.
  const NotificationClass = window.Notification;
  const apply = Reflect.apply;
  const requestNotificationPermission = NotificationClass.requestPermission;
  const notificationPermission = Object.getOwnPropertyDescriptor(
    NotificationClass,
    "permission",
  ).get;

  // A notification from a title, or from options that hold their title ("" when they do not).
  function sendNotification(n) {
    if (typeof n === "string") {
      new NotificationClass(n);
    } else {
      new NotificationClass(n.title === undefined ? "" : n.title, n);
    }
  }

  function requestPermission() {
    return apply(requestNotificationPermission, NotificationClass, []);
  }

  // The shim's value once the host answered it; until then the host's answer to this call.
  // A refusal means no.
  async function isPermissionGranted() {
    const permission = apply(notificationPermission, NotificationClass, []);
    if (permission !== "default") {
      return permission === "granted";
    }
    try {
      return (await invoke("plugin:notification|is_permission_granted")) === true;
    } catch (_) {
      return false;
    }
  }

  class Schedule {
    constructor(at, interval, every) {
      this.at = at;
      this.interval = interval;
      this.every = every;
    }

    static at(date, repeating = false, allowWhileIdle = false) {
      return new Schedule({ date, repeating, allowWhileIdle }, undefined, undefined);
    }

    static interval(interval, allowWhileIdle = false) {
      return new Schedule(undefined, { interval, allowWhileIdle }, undefined);
    }

    static every(kind, count, allowWhileIdle = false) {
      return new Schedule(undefined, undefined, { interval: kind, count, allowWhileIdle });
    }
  }

  const ScheduleEvery = Object.freeze({
    Year: "year",
    Month: "month",
    TwoWeeks: "twoWeeks",
    Week: "week",
    Day: "day",
    Hour: "hour",
    Minute: "minute",
    Second: "second",
  });

  // Name → number, and number → name.
  function twoWayTable(entries) {
    const table = {};
    for (const [name, number] of entries) {
      table[name] = number;
      table[number] = name;
    }
    return Object.freeze(table);
  }
  const Importance = twoWayTable([
    ["None", 0],
    ["Min", 1],
    ["Low", 2],
    ["Default", 3],
    ["High", 4],
  ]);
  const Visibility = twoWayTable([
    ["Secret", -1],
    ["Private", 0],
    ["Public", 1],
  ]);

  Object.defineProperty(api, "notification", {
    value: Object.freeze({
      sendNotification,
      requestPermission,
      isPermissionGranted,
      registerActionTypes: (types) => invoke("plugin:notification|register_action_types", { types }),
      pending: () => invoke("plugin:notification|get_pending"),
      cancel: (notifications) => invoke("plugin:notification|cancel", { notifications }),
      cancelAll: () => invoke("plugin:notification|cancel"),
      active: () => invoke("plugin:notification|get_active"),
      removeActive: (notifications) => invoke("plugin:notification|remove_active", { notifications }),
      removeAllActive: () => invoke("plugin:notification|remove_active"),
      createChannel: (channel) => invoke("plugin:notification|create_channel", { ...channel }),
      removeChannel: (id) => invoke("plugin:notification|delete_channel", { id }),
      channels: () => invoke("plugin:notification|listChannels"),
      onNotificationReceived: (cb) => addListener("notification", cb),
      onAction: (cb) => addListener("actionPerformed", cb),
      Schedule,
      ScheduleEvery,
      Importance,
      Visibility,
    }),
  });
})();
