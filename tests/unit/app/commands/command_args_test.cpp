// The one reading of a "label" argument that the window and webview groups share.

#include "app/commands/command_args.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace zunelo::app {
namespace {

// The command name is fixed because refusals quote it, so `wrong_type` below has to change with
// it.
bridge::Invoke call(bridge::Body body) {
  bridge::Invoke invoke;
  invoke.command = "inner_size";
  invoke.body = std::move(body);
  return invoke;
}

TEST(CommandArgsTest, LabelIsTheCallersOwnUnlessAStringIsGiven) {
  const std::string wrong_type =
      "invalid args `label` for command `inner_size`: invalid type: expected a string";
  struct Row {
    const char* payload;
    std::optional<std::string> label;  // nullopt: refused with `error`
    std::string error;
  };
  // A missing key, a null and an array body all give the fallback "main", while an empty string
  // counts as a given label and comes back empty. An array is refused only as the value of
  // `label`, not as the whole body.
  const Row rows[] = {
      {R"({})", "main", ""},
      {R"({"label": null})", "main", ""},
      {R"([])", "main", ""},
      {R"({"label": "other"})", "other", ""},
      {R"({"label": ""})", "", ""},
      {R"({"label": "\"'</script>\u2028"})", "\"'</script>\u2028", ""},
      {R"({"label": 5})", std::nullopt, wrong_type},
      {R"({"label": ["main"]})", std::nullopt, wrong_type},
      {R"({"label": {"label": "main"}})", std::nullopt, wrong_type},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    auto label = label_arg(call(boost::json::parse(row.payload)), "main");
    // A mismatch has to stop the test here: the branches below read either the value or the error,
    // and each exists only in its own case.
    ASSERT_EQ(label.has_value(), row.label.has_value());
    if (row.label) {
      EXPECT_EQ(*label, *row.label);
    } else {
      EXPECT_EQ(label.error().message, row.error);
    }
  }
}

TEST(CommandArgsTest, LabelFromARawBytesCallIsRefused) {
  auto label = label_arg(call(bridge::Bytes{"label"}), "main");
  ASSERT_FALSE(label);
  EXPECT_NE(label.error().message.find("bytes payload"), std::string::npos);
}

}  // namespace
}  // namespace zunelo::app
