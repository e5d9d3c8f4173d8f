// Minifies one page script for embedding: node minify.mjs <input.js> <output.js>
//
// The readable file stays the source; this writes what the executable carries. The host fills
// placeholders (__FILL_<NAME>__) into the text at run time, so they must come through unchanged
// (checked below). Pages see the functions and objects the scripts make,
// so the options keep what a page can observe of them (names, arities, property flags, when
// things run) and change only their source text.
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));

function die(message) {
  process.stderr.write(`minify: ${message}\n`);
  process.exit(1);
}

// The installed terser must be the one package-lock.json names: a stale node_modules would
// embed the output of another version without anyone noticing.
async function loadTerser() {
  const fix = `run "bash scripts/deps.sh" (it runs "npm ci" in ${here})`;
  let wanted;
  let installed;
  try {
    wanted = JSON.parse(readFileSync(`${here}package-lock.json`, "utf8")).packages[
      "node_modules/terser"
    ].version;
  } catch (error) {
    die(`cannot read the version of terser from package-lock.json: ${error.message}`);
  }
  try {
    installed = JSON.parse(readFileSync(`${here}node_modules/terser/package.json`, "utf8")).version;
  } catch {
    die(`terser is not installed; ${fix}`);
  }
  if (installed !== wanted) {
    die(`terser ${installed} is installed but package-lock.json wants ${wanted}; ${fix}`);
  }
  return import("terser");
}

const options = {
  // A classic script, never a module: no implied strict mode, top-level names stay global.
  module: false,
  // Top-level declarations are globals of the page (or, for the fragments the host wraps in a
  // function, names the other fragments may use): never renamed or dropped.
  toplevel: false,
  // Function.prototype.name and class names are visible to pages.
  keep_fnames: true,
  keep_classnames: true,
  compress: {
    // Only transforms that hold for any input.
    unsafe: false,
    // Function.prototype.length is visible too.
    keep_fargs: true,
    // A property read may run a getter.
    pure_getters: false,
    // Methods stay methods instead of arrows.
    arrows: false,
    // A function used once elsewhere stays where it is written: moved into its caller it would
    // be created again on every call, and its text would become part of the caller's.
    reduce_funcs: false,
    // Directives are kept as written: "use strict" in a fragment binds the function it is
    // wrapped in.
    directives: false,
  },
  // Local names are shortened: no page can see them.
  mangle: {},
  format: {
    comments: false,
    // Every statement ends in a semicolon, so that fragments can be joined by a line break.
    semicolons: true,
  },
};

// Placeholders that the host or its tests replace by plain text search. Matches the host's rule
// (src/base/placeholders.hpp): a name of capitals, digits and underscores up to the next "__".
const PLACEHOLDER = /__FILL_[A-Z0-9_]*?__/g;

function placeholderCounts(code) {
  const counts = new Map();
  for (const [token] of code.matchAll(PLACEHOLDER)) {
    counts.set(token, (counts.get(token) ?? 0) + 1);
  }
  return counts;
}

function sameCounts(a, b) {
  return a.size === b.size && [...a].every(([token, n]) => b.get(token) === n);
}

function describe(counts) {
  return [...counts].map(([token, n]) => `${token} x${n}`).join(", ") || "none";
}

async function minifyScript(name, text, terser) {
  let bare;
  let small;
  try {
    // The same code without comments, to count the placeholders the code itself holds.
    bare = await terser.minify(
      { [name]: text },
      { compress: false, mangle: false, format: { comments: false } },
    );
    small = await terser.minify({ [name]: text }, options);
  } catch (error) {
    const at = error.line === undefined ? "" : `:${error.line}:${error.col}`;
    throw new Error(`${name}${at}: ${error.message}`);
  }
  const before = placeholderCounts(bare.code);
  const after = placeholderCounts(small.code);
  if (!sameCounts(before, after)) {
    throw new Error(
      `${name}: the placeholders changed (${describe(before)} became ${describe(after)})`,
    );
  }
  return small.code;
}

async function main() {
  const [input, output] = process.argv.slice(2);
  if (input === undefined || output === undefined) {
    die("usage: node minify.mjs <input.js> <output.js>");
  }
  const terser = await loadTerser();
  let code;
  try {
    code = await minifyScript(input, readFileSync(input, "utf8"), terser);
  } catch (error) {
    die(error.message);
  }
  writeFileSync(output, code);
}

await main();
