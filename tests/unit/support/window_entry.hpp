#pragma once
// A window entry for tests on the fake backend: the label given, no data folder.

#include <string>
#include <utility>

#include "app/config.hpp"

namespace zunelo::testing {

inline app::WindowEntry incognito_entry(std::string label) {
  app::WindowEntry e;
  e.label = std::move(label);
  e.incognito = true;  // no data folder
  return e;
}

}  // namespace zunelo::testing
