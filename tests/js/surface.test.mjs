import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createPage, REPOSITORY, SCRIPT_ROOT, scriptText } from "./page_env.mjs";

const KEY = "Qz9.surface.key.7731";

// A page with every script the host injects, read from `root`.
function fullPage(root) {
  const page = createPage({ root, key: KEY, plugins: ["path", "event", "window"], pageApi: true });
  const shim = scriptText("src/notification/notification_shim.js", root);
  page.run("(function () { " + shim.split("__TEMPLATE_windows__").join("true") + " })();");
  page.run(scriptText("src/notification/notification_api.js", root));
  return page;
}

// Every object and function a page can reach from what the scripts define, found through own
// properties (getters and setters included), each with the path it was first reached by.
function reachable(page) {
  const w = page.window;
  const roots = [
    ["bridge", w.__ZUNELO_BRIDGE__],
    ["api", w.__ZUNELO__],
    ["internals", w.__ZUNELO_EVENT_INTERNALS__],
    ["deliver", w.__ZUNELO_EVENT_DELIVER__],
    ["Notification", w.Notification],
  ];
  const paths = new Map();
  const queue = [];
  const visit = (path, value) => {
    if ((typeof value === "object" && value !== null) || typeof value === "function") {
      if (!paths.has(value)) {
        paths.set(value, path);
        queue.push(value);
      }
    }
  };
  for (const [path, value] of roots) visit(path, value);
  while (queue.length > 0) {
    const value = queue.shift();
    for (const key of Reflect.ownKeys(value)) {
      const d = Reflect.getOwnPropertyDescriptor(value, key);
      const path = `${paths.get(value)}.${String(key)}`;
      visit(path, d.value);
      visit(`${path}<get>`, d.get);
      visit(`${path}<set>`, d.set);
    }
  }
  return paths;
}

// What a page can observe of one reachable value without calling it: its kind, name, arity,
// prototype, and each own property's flags and (for a primitive) value.
function describeValue(value, paths) {
  const ref = (v) =>
    (typeof v === "object" && v !== null) || typeof v === "function"
      ? (paths.get(v) ?? `<${Object.prototype.toString.call(v)}>`)
      : v;
  const out = {
    type: typeof value,
    proto: ref(Object.getPrototypeOf(value)),
    extensible: Object.isExtensible(value),
    props: {},
  };
  if (typeof value === "function") {
    out.name = value.name;
    out.length = value.length;
  }
  for (const key of Reflect.ownKeys(value)) {
    const d = Reflect.getOwnPropertyDescriptor(value, key);
    out.props[String(key)] = {
      enumerable: d.enumerable,
      configurable: d.configurable,
      writable: d.writable,
      value: ref(d.value),
      get: ref(d.get),
      set: ref(d.set),
    };
  }
  return out;
}

function surface(page) {
  const paths = reachable(page);
  return Object.fromEntries([...paths].map(([value, path]) => [path, describeValue(value, paths)]));
}

describe("what pages can reach", () => {
  it("shows the invoke key in the source text of no function", () => {
    const page = fullPage(SCRIPT_ROOT);
    const functions = [...reachable(page)].filter(([value]) => typeof value === "function");
    assert.ok(functions.length > 100, `only ${functions.length} functions reached`);
    for (const [fn, path] of functions) {
      assert.ok(!Function.prototype.toString.call(fn).includes(KEY), path);
    }
  });

  it(
    "is the same with the minified scripts as with the readable ones",
    { skip: SCRIPT_ROOT === REPOSITORY && "reads the readable scripts" },
    () => {
      assert.deepEqual(surface(fullPage(SCRIPT_ROOT)), surface(fullPage(REPOSITORY)));
    },
  );
});
