// The command-line flags that answer a final alarm from the keyboard:
// `bannerfly --join`, `--snooze` and `--dismiss` hand the command to the
// running instance.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bf {

// The command a flag among `args` (after the program name, up to a "--")
// names: "join", "snooze" or "dismiss"; nothing when none does. Two
// different ones fill `error` with the Italian text to print and give
// nothing.
std::optional<std::string> alarm_command_in(const std::vector<std::string>& args,
                                            std::string* error);

}  // namespace bf
