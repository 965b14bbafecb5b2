// The informational options of the commands: --help and --version are
// answered before anything else starts, so they work without a display.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace bf {

// Looks through the arguments (after the program name, up to a "--") for
// -h/--help or --version. For the first one found, prints `help` or
// "{program} {version}" to `out` and returns the exit status 0; returns
// nothing when the command should run as usual.
std::optional<int> answer_info_option(const std::vector<std::string>& args,
                                      std::string_view program, std::string_view help,
                                      std::ostream& out);

}  // namespace bf
