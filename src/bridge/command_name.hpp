#pragma once
// Splitting a command name: "plugin:<group>|<command>" names a service or stock-group command,
// anything else an app command.

#include <string>
#include <string_view>

namespace zunelo::bridge {

struct CommandName {
  bool is_plugin = false;
  std::string_view group;    // between "plugin:" and the first "|"
  std::string_view command;  // between the first and second "|"; empty without a "|"
};

// Views into `name`. For an app command, group and command are empty.
CommandName split_command_name(std::string_view name);

// "plugin:" + group + "|" + command.
std::string plugin_command_name(std::string_view group, std::string_view command);

}  // namespace zunelo::bridge
