/*
 * Prints an entry's fields on one line, so that two entries in a failed comparison can be compared
 * by eye.
 */
#pragma once
// Readable gtest output for WindowEntry comparisons (the fields most often at stake).

#include <fmt/format.h>

#include <ostream>

#include "app/config.hpp"

namespace zunelo::app {

inline void PrintTo(const WindowEntry& e, std::ostream* os) {
  // An unset optional prints as "-": a min_width of 400 without min_height gives min=400x-. An
  // unset theme prints as -1 instead.
  auto opt = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  *os << fmt::format(
      "{{label={} url={}:{} title=\"{}\" size={}x{} min={}x{} max={}x{} center={} "
      "maximizable={} create={} theme={} proxy={} args={}}}",
      e.label, e.url.kind == WindowUrl::Kind::External ? "external" : "app", e.url.value, e.title,
      e.width, e.height, opt(e.min_width), opt(e.min_height), opt(e.max_width), opt(e.max_height),
      e.center, e.maximizable, e.create, e.theme ? static_cast<int>(*e.theme) : -1,
      opt(e.proxy_url), opt(e.additional_browser_args));
}

}  // namespace zunelo::app
