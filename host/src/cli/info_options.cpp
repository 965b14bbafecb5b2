/*
 * Answers the first help or version flag before a "--" with an exit status, or returns nothing so
 * that the command goes on.
 */
#include "cli/info_options.h"

#include "platform/identity.h"

namespace bf {

std::optional<int> answer_info_option(const std::vector<std::string>& args,
                                      std::string_view program, std::string_view help,
                                      std::ostream& out) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      out << help << std::flush;
    } else if (arg == "--version") {
      out << program << ' ' << kVersion << '\n' << std::flush;
    } else {
      continue;
    }
    // The flush above brings out a failed write, which gives status 1.
    return out ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace bf
