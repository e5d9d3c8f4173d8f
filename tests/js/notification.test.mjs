import assert from "node:assert/strict";
import { describe, it } from "node:test";
import vm from "node:vm";

import { fill, scriptText } from "./page_env.mjs";

const shimText = scriptText("src/notification/notification_shim.js");
const apiText = scriptText("src/notification/notification_api.js");

// A document with a fake bridge whose invoke records each call and answers from `answers`
// (an Error rejects with its message). The shim is filled in and wrapped as the host does.
function page({ flag = "true", answers = {}, pageApi = null } = {}) {
  const calls = [];
  const context = vm.createContext({});
  const window = vm.runInContext("this", context);
  window.window = window;
  window.__ZUNELO_BRIDGE__ = {
    invoke(cmd, args, ...rest) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)), extra: rest.length });
      const answer = answers[cmd];
      return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer);
    },
    transformCallback: () => 77,
    unregisterCallback(id) {
      calls.push({ unregistered: id });
    },
  };
  const shim = fill(shimText, { WINDOWS: flag });
  vm.runInContext("(function () { " + shim + " })();", context);
  if (pageApi) {
    window.__ZUNELO__ = pageApi;
  }
  vm.runInContext(apiText, context);
  return { window, calls };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("notification shim", () => {
  it("reads denied before page scripts and refuses page writes", async () => {
    const { window, calls } = page();
    assert.equal(window.Notification.permission, "default");
    await null;
    await null;
    await null;
    await null;
    assert.equal(window.Notification.permission, "denied");
    assert.throws(() => (window.Notification.permission = "granted"), { message: "Readonly property" });
    assert.equal(window.Notification.permission, "denied");
    const d = Object.getOwnPropertyDescriptor(window.Notification, "permission");
    assert.equal(d.enumerable, true);
    assert.equal(d.configurable, false);
    assert.deepEqual(calls, []);
  });

  it("asks the host at start when the platform flag is false", async () => {
    const { window, calls } = page({
      flag: "false",
      answers: { "plugin:notification|is_permission_granted": true },
    });
    await settle();
    assert.deepEqual(calls, [{ cmd: "plugin:notification|is_permission_granted", args: {}, extra: 0 }]);
    assert.equal(window.Notification.permission, "granted");
  });

  it("sends the options with the title, leaves the caller's object alone and returns nothing", () => {
    const { window, calls } = page();
    const options = { body: "B", title: "old", tag: "t" };
    const made = new window.Notification("Hi", options);
    assert.deepEqual(Object.keys(made), []);
    assert.equal(Object.getPrototypeOf(made), window.Notification.prototype);
    assert.ok(!Object.isFrozen(options));
    assert.deepEqual(options, { body: "B", title: "old", tag: "t" });
    window.Notification();
    window.Notification("t", 7);
    window.Notification("t", "x\u2028</script>");
    window.Notification('q"\\', 0);
    assert.deepEqual(
      calls.map((c) => [c.cmd, c.args, c.extra]),
      [
        ["plugin:notification|notify", { options: { body: "B", title: "Hi", tag: "t" } }, 0],
        ["plugin:notification|notify", { options: {} }, 0],
        ["plugin:notification|notify", { options: 7 }, 0],
        ["plugin:notification|notify", { options: "x\u2028</script>" }, 0],
        ["plugin:notification|notify", { options: { title: 'q"\\' } }, 0],
      ],
    );
  });

  it("sends a copy: one options object serves many notifications", async () => {
    const { window, calls } = page();
    const shared = { body: "same body" };
    const frozen = Object.freeze({ body: "frozen", title: "kept" });
    class Order {
      constructor() {
        this.id = 1;
      }
      toJSON() {
        return { body: `order ${this.id}`, title: this.title };
      }
    }
    const order = new Order();
    const array = [1, "c", "array title", "array body", , , , , , , , , , , [], "Mail"];
    const unchanged = JSON.stringify(array);
    new window.Notification("first", shared);
    new window.Notification("second", shared);
    new window.Notification("third", frozen);
    new window.Notification("fourth", order);
    new window.Notification("fifth", array);
    await settle();
    assert.deepEqual(shared, { body: "same body" });
    assert.equal(order.title, undefined);
    assert.equal(JSON.stringify(array), unchanged);
    assert.deepEqual(
      calls.map((c) => c.args.options),
      [
        { body: "same body", title: "first" },
        { body: "same body", title: "second" },
        { body: "frozen", title: "third" },
        // A prototype's toJSON still decides what is sent; arrays stay arrays, holes and all.
        { body: "order 1", title: "fourth" },
        [1, "c", "array title", "array body", null, null, null, null, null, null, null, null, null, null, [], "Mail"],
      ],
    );
  });

  it("stores the permission answer and resolves with it as received", async () => {
    for (const [answer, stored] of [
      ["granted", "granted"],
      ["denied", "denied"],
      ["prompt", "default"],
      ["prompt-with-rationale", "default"],
    ]) {
      const { window } = page({ answers: { "plugin:notification|request_permission": answer } });
      await settle();
      assert.equal(await window.Notification.requestPermission(), answer);
      assert.equal(window.Notification.permission, stored);
    }
  });

  it("keeps the value when the host refuses", async () => {
    const refusal = "Command plugin:notification|request_permission not allowed by ACL";
    const { window } = page({
      answers: { "plugin:notification|request_permission": new Error(refusal) },
    });
    await settle();
    await assert.rejects(window.Notification.requestPermission(), (e) => e === refusal);
    assert.equal(window.Notification.permission, "denied");
  });
});

describe("notification page API", () => {
  it("does nothing without the page API object", () => {
    const { window } = page();
    assert.equal(window.__ZUNELO__, undefined);
  });

  it("is a value-only member of the page API object", () => {
    const { window } = page({ pageApi: {} });
    const d = Object.getOwnPropertyDescriptor(window.__ZUNELO__, "notification");
    assert.equal(d.writable, false);
    assert.equal(d.enumerable, false);
    assert.equal(d.configurable, false);
  });

  it("calls the notification commands with their arguments", async () => {
    const { window, calls } = page({ pageApi: {} });
    const n = window.__ZUNELO__.notification;
    const cases = [
      [() => n.registerActionTypes([{ id: "a" }]), "register_action_types", { types: [{ id: "a" }] }],
      [() => n.pending(), "get_pending", {}],
      [() => n.cancel([1]), "cancel", { notifications: [1] }],
      [() => n.cancelAll(), "cancel", {}],
      [() => n.active(), "get_active", {}],
      [() => n.removeActive([{ id: 1 }]), "remove_active", { notifications: [{ id: 1 }] }],
      [() => n.removeAllActive(), "remove_active", {}],
      [() => n.createChannel({ id: "c", name: "N" }), "create_channel", { id: "c", name: "N" }],
      [() => n.removeChannel("c"), "delete_channel", { id: "c" }],
      [() => n.channels(), "listChannels", {}],
    ];
    for (const [call, command, args] of cases) {
      calls.length = 0;
      await call();
      assert.deepEqual(calls, [{ cmd: `plugin:notification|${command}`, args, extra: 0 }]);
    }
  });

  it("answers isPermissionGranted from the shim once it has a value", async () => {
    const { window, calls } = page({
      pageApi: {},
      answers: { "plugin:notification|request_permission": "granted" },
    });
    await settle();
    const n = window.__ZUNELO__.notification;
    assert.equal(await n.isPermissionGranted(), false);
    assert.equal(await n.requestPermission(), "granted");
    assert.equal(await n.isPermissionGranted(), true);
    assert.deepEqual(
      calls.map((c) => c.cmd),
      ["plugin:notification|request_permission"],
    );
  });

  it("sends through the shim", () => {
    const { window, calls } = page({ pageApi: {} });
    const n = window.__ZUNELO__.notification;
    const options = { title: "T", body: "B" };
    n.sendNotification(options);
    n.sendNotification("just a title");
    assert.ok(!Object.isFrozen(options));
    assert.deepEqual(
      calls.map((c) => c.args),
      [{ options: { title: "T", body: "B" } }, { options: { title: "just a title" } }],
    );
  });

  it("registers listeners over the core channel class, or a bare callback without it", async () => {
    class Channel {
      constructor() {
        this.id = 5;
      }
      set onmessage(f) {
        this.handler = f;
      }
      cleanupCallback() {}
      __zuneloToBridge__() {
        return `__CHANNEL__:${this.id}`;
      }
      toJSON() {
        return this.__zuneloToBridge__();
      }
    }
    const withCore = page({ pageApi: { core: { Channel } } });
    const listener = await withCore.window.__ZUNELO__.notification.onAction(() => {});
    assert.deepEqual(withCore.calls[0].args, { event: "actionPerformed", handler: "__CHANNEL__:5" });
    assert.equal(listener.event, "actionPerformed");

    const bare = page({
      pageApi: {},
      answers: { "plugin:notification|register_listener": new Error("not found") },
    });
    await assert.rejects(bare.window.__ZUNELO__.notification.onNotificationReceived(() => {}));
    assert.deepEqual(bare.calls, [
      {
        cmd: "plugin:notification|register_listener",
        args: { event: "notification", handler: "__CHANNEL__:77" },
        extra: 0,
      },
      { unregistered: 77 },
    ]);
  });

  it("builds schedules and carries the constant tables", () => {
    const { window } = page({ pageApi: {} });
    const n = window.__ZUNELO__.notification;
    assert.equal(
      JSON.stringify(n.Schedule.at("2026-12-15T10:00:00.000Z")),
      '{"at":{"date":"2026-12-15T10:00:00.000Z","repeating":false,"allowWhileIdle":false}}',
    );
    assert.equal(
      JSON.stringify(n.Schedule.interval({ hour: 1 }, true)),
      '{"interval":{"interval":{"hour":1},"allowWhileIdle":true}}',
    );
    assert.equal(
      JSON.stringify(n.Schedule.every(n.ScheduleEvery.TwoWeeks, 2)),
      '{"every":{"interval":"twoWeeks","count":2,"allowWhileIdle":false}}',
    );
    assert.equal(n.ScheduleEvery.Second, "second");
    assert.deepEqual(
      [n.Importance.None, n.Importance.High, n.Importance[0], n.Importance[3]],
      [0, 4, "None", "Default"],
    );
    assert.deepEqual(
      [n.Visibility.Secret, n.Visibility.Public, n.Visibility[-1], n.Visibility[0]],
      [-1, 1, "Secret", "Private"],
    );
  });
});
