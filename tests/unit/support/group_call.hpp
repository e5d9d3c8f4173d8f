#pragma once
// A test of one command group of an App on the fake engine, calling it from a page as the
// dispatch hands calls over: each call answered once the tasks the group posted to the main
// loop have run.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/service.hpp"
#include "support/fake_backend.hpp"
#include "support/invoke_response_printer.hpp"

namespace zunelo::testing {

// An answer that is the JSON value `expected`, whatever its spelling.
inline void expect_json(const bridge::InvokeResponse& answer, std::string_view expected) {
  ASSERT_EQ(answer.kind, bridge::InvokeResponse::Kind::Json) << answer.data;
  EXPECT_EQ(boost::json::parse(answer.data), boost::json::parse(expected)) << answer.data;
}

// A command and the JSON it answers.
struct JsonAnswer {
  std::string command;
  std::string expected;
};

// When a group may answer. One that reads the engine answers from a task on the main loop, the
// engine's thread: an answer already made when handle() returns was made off it.
enum class Answered { AnyTime, OnTheLoop };

class GroupCallTest : public ::testing::Test {
 protected:
  GroupCallTest(const std::function<app::Service(app::App&)>& make, Answered answered)
      : app_(*app::build_context(), services_, &backend_),
        group_(make(app_)),
        answered_(answered) {}

  // A call from the page in the web view (and window) labelled `from`; the scripts it sends
  // back go to that web view. A command the group does not handle, an answer made too early or
  // none at all fails the case.
  bridge::InvokeResponse call_with(const std::string& from, const std::string& command,
                                   bridge::Body body) {
    if (!group_.handles(command)) {
      ADD_FAILURE() << command << " is not handled by " << group_.name;
      return bridge::InvokeResponse::error("not handled");
    }
    std::optional<bridge::InvokeResponse> answer;
    bridge::Invoke invoke;
    invoke.command = command;
    invoke.body = std::move(body);
    invoke.webview = {from, from,
                      [this, from](std::string script) { app_.eval(from, std::move(script)); }};
    invoke.respond = [&answer](bridge::InvokeResponse r) { answer = std::move(r); };
    group_.handle(std::move(invoke));
    if (answered_ == Answered::OnTheLoop) {
      EXPECT_FALSE(answer) << command << " was answered off the main loop";
    }
    backend_.run_posted();
    if (!answer) {
      ADD_FAILURE() << command << " was never answered";
      return bridge::InvokeResponse::error("no answer");
    }
    return *answer;
  }
  bridge::InvokeResponse call(const std::string& from, const std::string& command,
                              std::string_view payload) {
    return call_with(from, command, boost::json::parse(payload));
  }

  // Each command answers as expected about `side`, however a page names it: by its label from
  // `main`, or from `side` itself with no label or a null one.
  void expect_answers_about_side(const std::vector<JsonAnswer>& answers) {
    const std::pair<const char*, const char*> callers[] = {
        {"main", R"({"label":"side"})"}, {"side", "{}"}, {"side", R"({"label":null})"}};
    for (const auto& [from, payload] : callers) {
      for (const auto& answer : answers) {
        SCOPED_TRACE(answer.command + " from " + from + " with " + payload);
        expect_json(call(from, answer.command, payload), answer.expected);
      }
    }
  }

  // Payloads whose `label` names no open window or web view where `main` is open: `gone`, whose
  // window was destroyed, and near misses of `main`.
  static std::vector<std::string> labels_naming_nothing(const std::string& gone) {
    return {R"({"label":")" + gone + R"("})",
            R"({"label":"nobody"})",
            R"({"label":""})",
            R"({"label":"MAIN"})",
            R"({"label":"main "})",
            R"({"label":" main"})",
            R"({"label":"main\u0000"})",
            R"({"label":"</script><script>alert(1)</script>"})"};
  }

  // `command` takes a `label` naming a window or a web view: one that is not a string, or a
  // body of raw bytes, is refused as the argument decoder words it.
  void expect_label_text_only(const std::string& command) {
    const std::string refused = "invalid args `label` for command `" + command + "`: ";
    for (const char* payload : {R"({"label":42})", R"({"label":true})", R"({"label":false})",
                                R"({"label":["main"]})", R"({"label":{"label":"main"}})"}) {
      EXPECT_EQ(call("main", command, payload),
                bridge::InvokeResponse::error(refused + "invalid type: expected a string"))
          << payload;
    }
    EXPECT_EQ(call_with("main", command, bridge::Bytes{"main"}),
              bridge::InvokeResponse::error(refused + "command " + command +
                                            " expected a value for key label but the IPC call "
                                            "used a bytes payload"));
  }

  FakeBackend backend_;
  app::ServiceList services_;
  app::App app_;
  app::Service group_;

 private:
  Answered answered_;
};

}  // namespace zunelo::testing
