// Launch at login: a desktop entry in the user's autostart directory,
// $XDG_CONFIG_HOME/autostart (~/.config/autostart without it).
#pragma once

#include <filesystem>
#include <string>

namespace bf {

class CommandRouter;

// The exact content of the desktop entry for the executable at `exe`. The
// path is quoted as the desktop-entry format requires when it holds a
// reserved character (a blank among them).
std::string autostart_entry(const std::string& product_name, const std::filesystem::path& exe);

// Where the entry lives: {user_config_home()}/autostart/{product_name}.desktop.
std::filesystem::path autostart_file(const std::string& product_name);

// Where versions that ignored XDG_CONFIG_HOME wrote it:
// $HOME/.config/autostart/{product_name}.desktop.
std::filesystem::path legacy_autostart_file(const std::string& product_name);

// Registers "autostart.enable", "autostart.disable", "autostart.is_enabled",
// after moving an entry found in the legacy place to autostart_file (the
// desktop reads only that one), its bytes unchanged.
void register_autostart_commands(CommandRouter& router, const std::string& product_name,
                                 const std::filesystem::path& exe);

}  // namespace bf
