#!/usr/bin/python3
"""Benchmark peer: pywebview (Debian's python3-webview) on its GTK backend.

Usage: pywebview_peer.py URL

One 1024x768 window on URL. The page gets window.__bench (see bench/peers/README.md):
calls go through pywebview's js_api object (window.pywebview.api), results come back through
its normal result path. pywebview has no event system of its own for host-to-page events, so
the host's emit is window.evaluate_js calling into a page-side list of listeners. It has no
binary path either: raw is null.

Run with Debian's /usr/bin/python3 (the module lives in its dist-packages). The profile is
WebKitGTK's default one, under the HOME and XDG_* folders the caller sets.
"""

import json
import sys
from importlib import metadata

import webview

# pywebview only lets the host run scripts once a page has loaded, so __bench appears after
# the load event; pywebview's own window.pywebview.api appears around the same time and
# announces itself with the 'pywebviewready' event.
BENCH_JS = r"""
(function () {
  if (window.__bench) return;
  var listeners = [];
  var ready = new Promise(function (resolve) {
    if (window.pywebview && window.pywebview.api && window.pywebview.api.echo) resolve();
    else window.addEventListener('pywebviewready', function () { resolve(); }, {once: true});
  });
  // pywebview's GTK bridge carries each call in document.title, so calls made in the same
  // turn overwrite each other and all but one never answer: one call is in flight at a time.
  var tail = ready;
  function queued(run) {
    var result = tail.then(run);
    tail = result.catch(function () {});
    return result;
  }
  function api() { return window.pywebview.api; }
  window.__benchDispatch = function (payload) {
    for (var i = 0; i < listeners.length; i++) listeners[i](payload);
    return listeners.length;
  };
  window.__bench = {
    name: NAME,
    ready: ready,
    call: function (value) { return queued(function () { return api().echo(value); }); },
    big: function (n) { return queued(function () { return api().big(n); }); },
    raw: null,
    serializesCalls: true,
    listen: function (fn) { listeners.push(fn); },
    emit: function (payload) {
      return queued(function () { return api().emit(payload); }).then(function () {});
    },
  };
})();
"""


class Api:
    """The host functions the page calls through window.pywebview.api."""

    def __init__(self):
        self.window = None

    def echo(self, value):
        return value

    def big(self, n):
        return "x" * int(n)

    def emit(self, payload):
        # Runs the page's listeners before returning, so the page's promise resolves after.
        self.window.evaluate_js("window.__benchDispatch(%s)" % json.dumps(payload))
        return None


def webkit_version():
    try:
        import gi
        gi.require_version("WebKit2", "4.0")
        from gi.repository import WebKit2
        return "%d.%d.%d" % (WebKit2.get_major_version(), WebKit2.get_minor_version(),
                             WebKit2.get_micro_version())
    except (ImportError, ValueError, AttributeError):
        return "?"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: pywebview_peer.py URL")
    name = "pywebview %s (GTK, WebKitGTK %s)" % (metadata.version("pywebview"), webkit_version())
    script = BENCH_JS.replace("NAME", json.dumps(name))
    api = Api()
    window = webview.create_window("pywebview peer", sys.argv[1], js_api=api, width=1024,
                                   height=768)
    api.window = window

    def on_loaded():
        window.evaluate_js(script)

    window.loaded += on_loaded
    webview.start(gui="gtk", debug=False)


if __name__ == "__main__":
    main()
