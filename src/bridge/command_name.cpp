/*
 * Splits a full command name into views without copying, and joins a group and a command back into
 * one string.
 */
#include "bridge/command_name.hpp"

namespace zunelo::bridge {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

CommandName split_command_name(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) return {};
  std::string_view rest = name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  // Still a plugin name without a bar, just one with an empty command.
  if (bar == std::string_view::npos) return {true, rest, {}};
  std::string_view command = rest.substr(bar + 1);
  // Anything after a second "|" is not part of the command.
  command = command.substr(0, command.find('|'));
  // "plugin:a|b|c" gives group "a" and command "b".
  return {true, rest.substr(0, bar), command};
}

std::string plugin_command_name(std::string_view group, std::string_view command) {
  std::string name;
  name.reserve(kPluginPrefix.size() + group.size() + 1 + command.size());
  name.append(kPluginPrefix).append(group).append("|").append(command);
  return name;
}

}  // namespace zunelo::bridge
