// Launch at login: a desktop entry in ~/.config/autostart.
#pragma once

#include <filesystem>
#include <string>

namespace bf {

class CommandRouter;

// The exact content of the desktop entry for the executable at `exe`.
std::string autostart_entry(const std::string& product_name, const std::filesystem::path& exe);

// Registers "autostart.enable", "autostart.disable", "autostart.is_enabled".
void register_autostart_commands(CommandRouter& router, std::string product_name,
                                 std::filesystem::path exe);

}  // namespace bf
