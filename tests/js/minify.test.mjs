// The build's minifier (tools/minify) on small scripts: placeholders the host fills must come
// through as written, and a script whose placeholders the minifier would change is refused.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";

import { REPOSITORY } from "./page_env.mjs";

const MINIFY = new URL("tools/minify/minify.mjs", REPOSITORY).pathname;

function minify(code) {
  const dir = mkdtempSync(join(tmpdir(), "zunelo-minify-"));
  try {
    writeFileSync(join(dir, "in.js"), code);
    const run = spawnSync(process.execPath, [MINIFY, join(dir, "in.js"), join(dir, "out.js")], {
      encoding: "utf8",
    });
    if (run.status !== 0) return { error: run.stderr };
    return { code: readFileSync(join(dir, "out.js"), "utf8") };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const placeholders = (code) => code.match(/__FILL_[A-Z0-9_]*?__/g) ?? [];

// The minifier is the same under both runs of the js label.
const once = { skip: process.env.ZUNELO_SCRIPT_ROOT ? "run with the readable scripts" : false };

describe("minifier", once, () => {
  it("keeps every placeholder of the code, and none of the comments", () => {
    const { code, error } = minify(
      "// The host fills __FILL_OLD__ in no more.\n" +
        "(function () {\n" +
        "  const key = __FILL_INVOKE_KEY__;\n" +
        "  window.f = function (x) { return [key, __FILL_PATH_SEP__, __FILL_PATH_SEP__, x]; };\n" +
        "})();\n",
    );
    assert.equal(error, undefined);
    assert.deepEqual(placeholders(code).sort(), [
      "__FILL_INVOKE_KEY__",
      "__FILL_PATH_SEP__",
      "__FILL_PATH_SEP__",
    ]);
  });

  for (const [what, script, change] of [
    [
      "dropped with dead code",
      "if (false) { window.a = __FILL_X__; }",
      "__FILL_X__ x1 became none",
    ],
    [
      "renamed as a local name",
      "window.f = function () { const __FILL_Y__ = 1; return __FILL_Y__ + 1; };",
      "__FILL_Y__ x2 became none",
    ],
  ]) {
    it(`refuses a script whose placeholder would be ${what}`, () => {
      const { error } = minify(script);
      assert.match(error, new RegExp(`the placeholders changed \\(${change}\\)`));
    });
  }
});
