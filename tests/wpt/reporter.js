// Stands in for the suite's resources/testharnessreport.js: posts what the harness finds to the
// runner (run.py), which fills in the two values below before serving it. Each finished subtest
// is posted as it ends, so that a page that never completes still shows how far it got; the
// completion carries every subtest and the harness status. The origin tells the runner which
// engine ran the page.
(function () {
  "use strict";
  var reportUrl = __FILL_REPORT_URL__;
  // A file that switches the harness timeout off (explicit_timeout) would wait for ever for an
  // event that may never come; after this long the harness is told to time out, which marks the
  // unfinished subtests TIMEOUT and completes. It does nothing in files that keep the timeout.
  var explicitWaitMs = __FILL_EXPLICIT_WAIT_MS__;

  function text(value) {
    return value === null || value === undefined ? null : String(value);
  }

  function subtest(t) {
    return { name: text(t.name), status: t.status, message: text(t.message) };
  }

  function post(item) {
    item.origin = location.origin;
    item.file = location.pathname;
    fetch(reportUrl, { method: "POST", mode: "no-cors", body: JSON.stringify(item) });
  }

  add_result_callback(function (t) {
    post({ kind: "result", test: subtest(t) });
  });

  add_completion_callback(function (tests, status) {
    post({
      kind: "complete",
      tests: tests.map(subtest),
      status: status.status,
      message: text(status.message),
    });
  });

  setTimeout(function () {
    timeout();
  }, explicitWaitMs);
})();
