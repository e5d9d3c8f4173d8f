// The reporter the wpt runner puts in place of testharnessreport.js, run against a stand-in for
// testharness.js's callbacks: what it posts is all the runner learns of a page.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, it } from "node:test";
import vm from "node:vm";

const SOURCE = readFileSync(new URL("./reporter.js", import.meta.url), "utf8");

function loadReporter(url, waitMs) {
  const page = { posts: [], results: [], completions: [], timers: [], timeouts: 0 };
  const context = {
    location: { origin: "zunelo://localhost", pathname: "/notifications/a.html" },
    fetch: (to, init) => page.posts.push({ to, init, body: JSON.parse(init.body) }),
    add_result_callback: (f) => page.results.push(f),
    add_completion_callback: (f) => page.completions.push(f),
    timeout: () => page.timeouts++,
    setTimeout: (f, ms) => page.timers.push({ f, ms }),
  };
  const filled = SOURCE.replace("__FILL_REPORT_URL__", JSON.stringify(url)).replace(
    "__FILL_EXPLICIT_WAIT_MS__",
    String(waitMs),
  );
  vm.runInNewContext(filled, context);
  return page;
}

describe("wpt reporter", () => {
  it("posts each result and the completion with the page's origin and path", () => {
    const page = loadReporter("http://127.0.0.1:9/report", 10000);
    page.results[0]({ name: "a", status: 0, message: null, stack: "x" });
    page.completions[0](
      [
        { name: "a", status: 0, message: null },
        { name: 7, status: 1, message: { toString: () => "assert_true: no" } },
      ],
      { status: 2, message: undefined },
    );
    assert.deepEqual(
      page.posts.map((p) => [p.to, p.init.method, p.init.mode]),
      [
        ["http://127.0.0.1:9/report", "POST", "no-cors"],
        ["http://127.0.0.1:9/report", "POST", "no-cors"],
      ],
    );
    assert.deepEqual(page.posts[0].body, {
      kind: "result",
      test: { name: "a", status: 0, message: null },
      origin: "zunelo://localhost",
      file: "/notifications/a.html",
    });
    assert.deepEqual(page.posts[1].body, {
      kind: "complete",
      tests: [
        { name: "a", status: 0, message: null },
        { name: "7", status: 1, message: "assert_true: no" },
      ],
      status: 2,
      message: null,
      origin: "zunelo://localhost",
      file: "/notifications/a.html",
    });
  });

  it("times the harness out once, after the wait the runner filled in", () => {
    const page = loadReporter("http://127.0.0.1:9/report", 2500);
    assert.deepEqual(
      page.timers.map((t) => t.ms),
      [2500],
    );
    assert.equal(page.timeouts, 0);
    page.timers[0].f();
    assert.equal(page.timeouts, 1);
  });
});
