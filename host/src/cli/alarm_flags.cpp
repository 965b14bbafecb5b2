/*
 * Compares each argument with a small table of flags, keeping the one command found so far and
 * giving up at the first conflict.
 */
#include "cli/alarm_flags.h"

#include <array>
#include <utility>

namespace bf {

std::optional<std::string> alarm_command_in(const std::vector<std::string>& args,
                                            std::string* error) {
  static constexpr std::array<std::pair<const char*, const char*>, 3> kFlags{
      {{"--join", "join"}, {"--snooze", "snooze"}, {"--dismiss", "dismiss"}}};
  std::optional<std::string> found;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    for (const auto& [flag, command] : kFlags) {
      if (arg != flag) continue;
      // Repeating one flag is accepted: --join --join still gives "join", whereas --join --snooze
      // stops here.
      if (found && *found != command) {
        if (error != nullptr) *error = "usa una sola opzione tra --join, --snooze e --dismiss";
        return std::nullopt;
      }
      found = command;
    }
  }
  return found;
}

}  // namespace bf
