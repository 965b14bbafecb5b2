#include "platform/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bridge/command_router.h"
#include "test_support.h"

namespace bf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call;

// Compared byte for byte, including the blank after the path and the lack of a newline at the end.
TEST(AutostartEntry, ExactContent) {
  EXPECT_EQ(autostart_entry("Bannerfly", "/usr/bin/bannerfly"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Bannerfly\n"
            "Comment=Bannerflystartup script\n"
            "Exec=/usr/bin/bannerfly \n"
            "StartupNotify=false\n"
            "Terminal=false");
}

// The Exec line of the entry, without "Exec=" and the trailing blank.
std::string exec_value(const fs::path& exe) {
  const std::string entry = autostart_entry("Bannerfly", exe);
  // The 6 skips the newline and "Exec=".
  const auto start = entry.find("\nExec=") + 6;
  // The blank is matched together with the next key, since a path may hold blanks of its own.
  const auto end = entry.find(" \nStartupNotify=");
  return entry.substr(start, end - start);
}

// Two layers of escaping add up here. Command-line quoting turns a$b into a\$b, then the key
// file's string escaping doubles the backslash, giving a\\$b; a backslash in the path therefore
// ends up as four. A newline needs only the second layer, and "%" is doubled without calling for
// quotes.
TEST(AutostartEntry, QuotesPathsWithReservedCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/My Apps/bannerfly", R"("/opt/My Apps/bannerfly")"},
      {"/opt/a$b/bannerfly", R"("/opt/a\\$b/bannerfly")"},
      {"/opt/a\\b/bannerfly", R"("/opt/a\\\\b/bannerfly")"},
      {"/opt/say \"hi\"/bf", R"("/opt/say \\"hi\\"/bf")"},
      {"/opt/new\nline/bf", R"("/opt/new\nline/bf")"},
      {"/opt/100%/bannerfly", "/opt/100%%/bannerfly"},
      {"/opt/déjà-vu_1.0/bannerfly", "/opt/déjà-vu_1.0/bannerfly"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(exec_value(path), expected) << path;
}

// Reads the entry back the way a desktop does: the key file's string
// unescaping, then the command line's quoting, then "%%" as "%".
TEST(AutostartEntry, DesktopReadsBackTheSamePath) {
  const std::vector<std::string> paths = {"/usr/bin/bannerfly", "/opt/My Apps/bannerfly",
                                          "/o/t\tab",           "/o/new\nline",
                                          "/o/q\"uote",         "/o/it's",
                                          "/o/back\\slash",     "/o/$HOME/`x`",
                                          "/o/50%/%u",          "/o/a;b|c&d>e<f~g*h?i#j(k)",
                                          "/o/«ufo» 🛸"};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    g_autoptr(GKeyFile) key_file = g_key_file_new();
    const std::string entry = autostart_entry("Bannerfly", path);
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(
        g_key_file_load_from_data(key_file, entry.data(), entry.size(), G_KEY_FILE_NONE, &error))
        << error->message;
    g_autofree gchar* exec = g_key_file_get_string(key_file, "Desktop Entry", "Exec", &error);
    ASSERT_NE(exec, nullptr) << error->message;
    g_auto(GStrv) argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &argv, &error)) << error->message;
    // A path left unquoted would split at its blanks into several arguments; the blank that ends
    // the Exec line adds none.
    ASSERT_EQ(g_strv_length(argv), 1u);
    std::string program = argv[0];
    // The search resumes after the "%" that was kept, so it is not paired again: "%%%%" becomes
    // "%%", not "%".
    for (auto at = program.find("%%"); at != std::string::npos; at = program.find("%%", at + 1)) {
      program.erase(at, 1);
    }
    EXPECT_EQ(program, path);
  }
}

struct AutostartCommands : ::testing::Test {
  test::TempDir home;
  test::ScopedEnv home_env{"HOME", home.path().string()};
  test::ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
  CommandRouter router;
  const fs::path file = home.path() / ".config" / "autostart" / "Bannerfly.desktop";

  AutostartCommands() {
    register_autostart_commands(router, "Bannerfly", "/opt/My Apps/bannerfly");
  }
  json result(std::string_view command) {
    auto outcome = call(router, command);
    EXPECT_TRUE(outcome.ok) << command << ": " << outcome.error;
    // A reply without a value becomes a string that none of the expectations match, so it cannot
    // pass for a JSON null.
    return outcome.value.value_or(json("<undefined>"));
  }
};

TEST_F(AutostartCommands, EnableDisableAndQuery) {
  EXPECT_EQ(autostart_file("Bannerfly"), file);
  EXPECT_EQ(result("autostart.is_enabled"), json(false));

  EXPECT_EQ(result("autostart.enable"), json(nullptr));
  EXPECT_EQ(test::read_bytes(file), autostart_entry("Bannerfly", "/opt/My Apps/bannerfly"));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  EXPECT_EQ(result("autostart.is_enabled"), json(true));
  EXPECT_EQ(result("autostart.enable"), json(nullptr));  // again: rewritten, still one file
  // Counts whatever the directory holds, so a leftover file beside the entry would fail here too.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  EXPECT_EQ(result("autostart.disable"), json(nullptr));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(result("autostart.is_enabled"), json(false));
  EXPECT_EQ(result("autostart.disable"), json(nullptr));  // nothing to delete is fine
}

TEST_F(AutostartCommands, EnableFailureIsReported) {
  fs::create_directories(home.path() / ".config");
  // A regular file where the directory belongs makes the write fail even for root, which
  // permission bits would not stop.
  test::write_bytes(home.path() / ".config" / "autostart", "a file, not a directory");
  auto outcome = call(router, "autostart.enable");
  EXPECT_FALSE(outcome.ok);
  // Only the start is compared, which leaves the reason after the colon open.
  EXPECT_TRUE(outcome.error.starts_with("impossibile scrivere " + file.string() + ": "))
      << outcome.error;
  // With a file in the directory's place, the query still answers false instead of failing.
  EXPECT_EQ(result("autostart.is_enabled"), json(false));
}

TEST(AutostartPlace, FollowsAnAbsoluteXdgConfigHome) {
  test::TempDir home;
  test::ScopedEnv home_env{"HOME", home.path().string()};
  const fs::path home_entry = home.path() / ".config" / "autostart" / "Bannerfly.desktop";
  const struct {
    std::optional<std::string> config_home;
    fs::path entry;
  } cases[] = {
      {std::nullopt, home_entry},
      {"", home_entry},
      {"relative/config", home_entry},  // the base directory rules ignore it
      {home.path().string() + "/elsewhere",
       home.path() / "elsewhere" / "autostart" / "Bannerfly.desktop"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv config_env{"XDG_CONFIG_HOME", c.config_home};
    EXPECT_EQ(autostart_file("Bannerfly"), c.entry) << c.config_home.value_or("(unset)");
  }
}

// An entry written in ~/.config/autostart while XDG_CONFIG_HOME pointed
// elsewhere is moved to where the desktop reads it.
struct AutostartMove : ::testing::Test {
  test::TempDir home;
  test::ScopedEnv home_env{"HOME", home.path().string()};
  test::ScopedEnv config_env{"XDG_CONFIG_HOME", (home.path() / "cfg").string()};
  const fs::path legacy = home.path() / ".config" / "autostart" / "Bannerfly.desktop";
  const fs::path moved = home.path() / "cfg" / "autostart" / "Bannerfly.desktop";
  CommandRouter router;
  void start() { register_autostart_commands(router, "Bannerfly", "/usr/bin/bannerfly"); }
};

TEST_F(AutostartMove, AnOldEntryIsMovedWithItsContent) {
  // Written by an older build, for another path: the bytes stay as they are.
  const std::string old_entry = autostart_entry("Bannerfly", "/opt/old/bannerfly");
  fs::create_directories(legacy.parent_path());
  test::write_bytes(legacy, old_entry);
  start();
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(test::read_bytes(moved), old_entry);
  EXPECT_EQ(fs::status(moved).permissions(), fs::perms(0644));
  EXPECT_EQ(call(router, "autostart.is_enabled").value, json(true));
  EXPECT_TRUE(call(router, "autostart.disable").ok);
  EXPECT_FALSE(fs::exists(moved));
}

TEST_F(AutostartMove, AnEntryAlreadyInTheNewPlaceWins) {
  fs::create_directories(legacy.parent_path());
  fs::create_directories(moved.parent_path());
  test::write_bytes(legacy, "old");
  test::write_bytes(moved, "new");
  start();
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(test::read_bytes(moved), "new");
}

TEST_F(AutostartMove, DisableAlsoRemovesAnEntryThatCouldNotBeMoved) {
  fs::create_directories(legacy.parent_path());
  test::write_bytes(legacy, "old");
  test::write_bytes(home.path() / "cfg", "a file, not a directory");  // the move fails
  start();
  EXPECT_EQ(test::read_bytes(legacy), "old");
  EXPECT_TRUE(call(router, "autostart.disable").ok);
  EXPECT_FALSE(fs::exists(legacy));
}

}  // namespace
}  // namespace bf
