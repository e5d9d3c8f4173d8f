// The origin decision and the authorisation of a call, with a page-made page URL, command
// name and labels, against this program's capability table.

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

#include "bridge/acl/authorize.hpp"
#include "bridge/acl/capability_table.hpp"
#include "bridge/acl/origin.hpp"
#include "fuzz_support.hpp"

using namespace zunelo;

namespace {

// Hands out the authorizer for a style. Both are built on the first call and kept in statics, so
// later inputs don't rebuild the capability table.
const bridge::Authorizer& authorizer(bridge::UrlStyle style) {
  auto make = [](bridge::UrlStyle style) {
    auto table = bridge::app_capability_table();
    fuzz::expect(table.has_value(), "the program's capability table builds");
    return std::make_unique<bridge::Authorizer>(std::move(*table), bridge::app_origin_rules(style));
  };
  static const auto http_host = make(bridge::UrlStyle::HttpHost);
  static const auto custom_scheme = make(bridge::UrlStyle::CustomScheme);
  return style == bridge::UrlStyle::HttpHost ? *http_host : *custom_scheme;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto style =
      input.ConsumeBool() ? bridge::UrlStyle::HttpHost : bridge::UrlStyle::CustomScheme;
  const std::string command = input.ConsumeRandomLengthString(64);
  const std::string label = input.ConsumeBool() ? "main" : input.ConsumeRandomLengthString(16);
  std::optional<std::string> frontend;
  if (input.ConsumeIntegralInRange(0, 3) == 0) frontend = input.ConsumeRandomLengthString(64);
  // Takes what is left of the input, so it has to be the last draw.
  const std::string page_url = input.ConsumeRemainingBytesAsString();

  // The rules with the drawn frontend URL reach origin_kind alone; the authorizers were built from
  // app_origin_rules without it.
  bridge::OriginRules rules = bridge::app_origin_rules(style);
  rules.frontend_url = frontend;
  (void)bridge::origin_kind(page_url, rules);

  // Answers true for two groups whatever the command, and nothing for other names, so check can
  // meet both results.
  const bridge::ServiceLookup services = [](std::string_view group,
                                            std::string_view) -> std::optional<bool> {
    if (group == "event" || group == "notification") return true;
    return std::nullopt;
  };
  // One label fills both label slots, as in the application, where a window and its web view share
  // theirs.
  const bridge::CallFacts facts{command, label, label, page_url};
  auto checked = authorizer(style).check(facts, services);
  if (checked) {
    fuzz::expect(!checked->is_plugin || !checked->group.empty(), "a service call names its group");
  } else {
    fuzz::expect(!checked.error().message.empty(), "a refusal says why");
  }
  return 0;
}
