#pragma once
// The permission manifests of the command groups: for each group key ("core:window",
// "notification", ...) its permissions and its default set. They exist only to derive the
// capability table at start-up; the authorisation step never reads them.

#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zunelo::bridge {

// Structured data for services that consult scopes (e.g. {"url": "https://*"}).
struct Scopes {
  std::vector<boost::json::value> allow;
  std::vector<boost::json::value> deny;
  bool empty() const { return allow.empty() && deny.empty(); }
};

// Known by its identifier ("allow-notify"), the key it is stored under in its manifest.
struct Permission {
  std::vector<std::string> allow;  // bare command names of the group
  std::vector<std::string> deny;
  Scopes scope;
};

// Members are permission identifiers of the same manifest, or full names of other sets
// ("core:path:default") where a member holds a ":".
struct PermissionSet {
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::string key;  // "core:window", "notification"
  PermissionSet default_set;
  std::map<std::string, Permission, std::less<>> permissions;  // by identifier
  std::map<std::string, PermissionSet, std::less<>> sets;      // by name, besides "default"
};

// "allow-" + command with "_" turned into "-" ("set_title" -> "allow-set-title").
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

// The twelve manifests, built once from compiled data, in a fixed order ("core" first).
const std::vector<PermissionManifest>& permission_manifests();

}  // namespace zunelo::bridge
