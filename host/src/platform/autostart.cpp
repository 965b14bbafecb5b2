#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "bridge/command_router.h"
#include "platform/user_files.h"

namespace bf {

namespace fs = std::filesystem;

namespace {

// Characters that force an Exec argument into double quotes (the carriage
// return is not among the format's reserved ones, but is kept in quotes too).
constexpr const char* kReserved = " \t\n\r\"'\\><~|&;$*?#()`";

// The executable as an Exec argument: percent signs doubled (they start field
// codes), quoted when needed, then escaped as a string value, which doubles
// every backslash again and writes control characters as escapes.
std::string exec_argument(const std::string& path) {
  std::string arg;
  for (char c : path) {
    // /opt/50% becomes /opt/50%%; a percent sign alone does not call for quotes.
    if (c == '%') arg += '%';
    arg += c;
  }
  if (arg.find_first_of(kReserved) != std::string::npos) {
    std::string quoted = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    arg = std::move(quoted);
  }
  // This pass must come last, as a reader of the file undoes it first: /a$b is "/a\$b" after
  // quoting and "/a\\$b" here, and one backslash in the path ends up as four.
  std::string value;
  for (char c : arg) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

}  // namespace

std::string autostart_entry(const std::string& product_name, const fs::path& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         product_name +
         "\n"
         "Comment=" +
         product_name +
         "startup script\n"
         "Exec=" +
         exec_argument(exe.string()) +
         " \n"
         "StartupNotify=false\n"
         "Terminal=false";
}

fs::path autostart_file(const std::string& product_name) {
  return user_config_home() / "autostart" / (product_name + ".desktop");
}

fs::path legacy_autostart_file(const std::string& product_name) {
  return home_dir() / ".config" / "autostart" / (product_name + ".desktop");
}

namespace {

// Removes `file`; an absent one is fine. Throws with the Italian text the
// settings page logs.
void remove_entry(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    const int err = errno;
    throw std::runtime_error("impossibile rimuovere " + file.string() + ": " + std::strerror(err));
  }
}

// A failed move leaves the old entry where it was, so nothing is lost; the
// next start tries again.
void move_legacy_entry(const std::string& product_name) {
  const fs::path legacy = legacy_autostart_file(product_name);
  const fs::path current = autostart_file(product_name);
  std::error_code error;
  if (fs::equivalent(legacy.parent_path(), current.parent_path(), error) || legacy == current ||
      !fs::is_regular_file(legacy, error)) {
    return;
  }
  try {
    if (!fs::exists(current, error)) {
      std::ifstream in(legacy, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      if (!in) return;
      write_file_atomically(current, bytes.str(), 0644);
    }
    remove_entry(legacy);
  } catch (const std::exception& failure) {
    // The legacy entry stays; is_enabled still tells the truth about the new place.
    std::fprintf(stderr, "bannerfly: launch at login: the old entry was not moved: %s\n",
                 failure.what());
  }
}

}  // namespace

void register_autostart_commands(CommandRouter& router, const std::string& product_name,
                                 const fs::path& exe) {
  move_legacy_entry(product_name);
  router.add("autostart.enable", [product_name, exe](const CallContext&, const CommandArgs&,
                                                     const Responder& reply) {
    const fs::path file = autostart_file(product_name);
    try {
      write_file_atomically(file, autostart_entry(product_name, exe), 0644);
    } catch (const std::system_error& e) {
      throw std::runtime_error("impossibile scrivere " + file.string() + ": " + e.code().message());
    }
    reply.resolve(nullptr);
  });

  router.add("autostart.disable",
             [product_name](const CallContext&, const CommandArgs&, const Responder& reply) {
               remove_entry(autostart_file(product_name));
               // An entry left in the legacy place (a failed move) goes too.
               if (legacy_autostart_file(product_name) != autostart_file(product_name))
                 remove_entry(legacy_autostart_file(product_name));
               reply.resolve(nullptr);
             });

  router.add("autostart.is_enabled",
             [product_name](const CallContext&, const CommandArgs&, const Responder& reply) {
               std::error_code ignored;
               reply.resolve(fs::exists(autostart_file(product_name), ignored));
             });
}

}  // namespace bf
