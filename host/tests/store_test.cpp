/*
 * Drives the settings store mostly as the pages do, sending "store.*" commands through a
 * CommandRouter to handlers that share one StoreRegistry, and then checks both the replies and the
 * bytes on disk. A store must be loaded before any other command may use it; after that the copy
 * in memory is what both windows read and change, and the file changes only on a save. Tests that
 * need a first load build their own registry, because a registry reads a path's file once and
 * later hands back the same store. The last tests use the registry and app_data_dir directly: the
 * clearing of leftover temporary files when a registry is built, and the choice of data directory.
 */
#include "platform/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/command_router.h"
#include "test_support.h"

namespace bf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call;
using test::read_bytes;
using test::write_bytes;

// Members deliberately out of order; 10.0 must come out as 10.
constexpr const char* kSample = R"({
  "settings": {
    "speedFactor": 0.7,
    "soundEnabled": true,
    "reminders": [30, 10.0, 5, 1],
    "extra": {"é": 1.4, "tiny": 1.5e-7, "neg": -3, "matrix": [[], [{}]], "count": 12345678901,
              "big": 1e21, "beta": {}, "alpha": [], "Zeta": null},
    "escalationEnabled": false,
    "calendars": [
      {"name": "Lavoro è già «qui» 🛸", "id": "cal-1",
       "icalUrl": "https://example.com/a \"q\" \\ b/basic.ics", "enabled": true,
       "character": "ufo"},
      {"name": "ctl\u0001\u001f\b\f\n\r\t\/", "id": "cal-2", "icalUrl": "", "enabled": false,
       "character": "cat"}
    ]
  },
  "icalUrl": "x"
})";

// Keeps the permission bits and drops the file type, so results compare directly with 0600 or
// 0700. If stat fails, the zeroed struct makes this return 0, which matches neither.
mode_t mode_of(const fs::path& path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A router with the store commands over a fresh data directory.
struct StoreFixture : ::testing::Test {
  // The order of these members matters: each is built from the ones above it, and destruction runs
  // the other way, so the router goes before the stores its commands work on.
  test::TempDir temp;
  // Neither "data" nor the directory below it is made here, so a save has two levels to create,
  // and a path that climbs out with ".." would land in "data", where a test can look for it.
  fs::path data_dir = temp.path() / "data" / "com.quorvane.bannerfly";
  StoreRegistry stores{data_dir};
  CommandRouter router;

  StoreFixture() { register_store_commands(router, stores); }

  // The label names the calling window. Tests pass "overlay" to act as the second window on the
  // same stores.
  CallOutcome op(std::string_view command, const json& args, std::string label = "main") {
    return call(router, command, args, std::move(label));
  }
  // A failed ASSERT leaves only this helper, not the test that called it. It has to return void
  // for ASSERT to compile.
  void load(const std::string& path = "settings.json") {
    auto outcome = op("store.load", {{"path", path}, {"options", {{"autoSave", false}}}});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    ASSERT_EQ(outcome.value, json(nullptr));
  }
  // For commands that must succeed. A reply without a value becomes the text "<undefined>", so it
  // cannot pass for a JSON null.
  json value_of(std::string_view command, const json& args) {
    auto outcome = op(command, args);
    EXPECT_TRUE(outcome.ok) << command << ": " << outcome.error;
    return outcome.value.value_or(json("<undefined>"));
  }
  // Changes the file behind the store's back. The directory is made here because the store itself
  // creates nothing before its first save.
  void write_settings_file(std::string_view bytes) {
    fs::create_directories(data_dir);
    write_bytes(data_dir / "settings.json", bytes);
  }
};

TEST(StoreFormat, MatchesTheGoldenFile) {
  const std::string golden = read_bytes(fs::path(BF_FIXTURES) / "store" / "golden.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(format_store_file(json::parse(kSample)), golden);
  // What was written reads back to the same content.
  EXPECT_EQ(json::parse(golden), json::parse(kSample));
}

TEST(StoreFormat, EmptyAndScalarValues) {
  // Empty containers stay closed on one line at any depth, other members are indented by two
  // spaces, and no newline ends the text.
  EXPECT_EQ(format_store_file(json::object()), "{}");
  EXPECT_EQ(format_store_file(json::parse(R"({"a": [], "b": {}})")),
            "{\n  \"a\": [],\n  \"b\": {}\n}");
  // Whole doubles lose their fraction and minus zero its sign. 0.1 + 0.2 needs all 17 digits to
  // read back as the same double, and the largest 64-bit unsigned integer must not pass through a
  // double, which would round it up to 18446744073709551616.
  const std::vector<std::pair<json, std::string>> numbers = {
      {json(10.0), "10"},
      {json(-0.0), "0"},
      {json(1.4), "1.4"},
      {json(0.7), "0.7"},
      {json(-2.5), "-2.5"},
      {json(0.1 + 0.2), "0.30000000000000004"},
      {json(1e20), "100000000000000000000"},
      {json(-7), "-7"},
      {json(18446744073709551615ULL), "18446744073709551615"}};
  for (const auto& [value, text] : numbers) {
    EXPECT_EQ(format_store_file(value), text) << value.dump();
    // The JSON library compares numbers by value across its integer and floating types, so 10 read
    // back equals the 10.0 that was written.
    EXPECT_EQ(json::parse(text), value) << text;
  }
  EXPECT_EQ(format_store_file(json("\x7f\u2028")), "\"\x7f\u2028\"");  // not escaped
}

TEST_F(StoreFixture, SaveWritesTheFormatPrivately) {
  load();
  const json sample = json::parse(kSample);
  // Each top-level member of the sample is set as a key of its own, so the saved file must equal
  // the whole sample formatted at once.
  for (const auto& [key, value] : sample.items()) {
    ASSERT_TRUE(op("store.set", {{"path", "settings.json"}, {"key", key}, {"value", value}}).ok);
  }
  auto saved = op("store.save", {{"path", "settings.json"}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.value, json(nullptr));

  const fs::path file = data_dir / "settings.json";
  EXPECT_EQ(read_bytes(file), format_store_file(sample));
  EXPECT_EQ(mode_of(file), 0600);
  EXPECT_EQ(mode_of(data_dir), 0700);
  EXPECT_EQ(mode_of(data_dir.parent_path()), 0700);  // created as well
  // Only the file itself is left in the directory (no temporary file).
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir), fs::directory_iterator()), 1);

  // A second save replaces the content, not appends to it.
  ASSERT_TRUE(op("store.clear", {{"path", "settings.json"}}).ok);
  ASSERT_TRUE(op("store.save", {{"path", "settings.json"}}).ok);
  // The first save was far longer than these two bytes, so any tail left from it would show here.
  EXPECT_EQ(read_bytes(file), "{}");
}

TEST_F(StoreFixture, FirstLoadOfABadFileGivesAnEmptyStoreWithoutError) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"damaged", "{\"settings\": {"},
      {"array", "[1, 2]"},
      {"string", "\"text\""},
      {"null", "null"},
      {"empty", ""},
      {"invalid utf-8", "{\"a\": \"\xff\"}"}};
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    // The registry must be new for each case: the fixture's own would return the store from the
    // first case and never read the next file.
    StoreRegistry fresh(data_dir);
    CommandRouter r;
    register_store_commands(r, fresh);
    write_settings_file(bytes);
    auto loaded = call(r, "store.load", {{"path", "settings.json"}, {"options", json::object()}});
    EXPECT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(call(r, "store.length", {{"path", "settings.json"}}).value, json(0));
    EXPECT_EQ(read_bytes(data_dir / "settings.json"), bytes);  // nothing written on load
  }
}

TEST_F(StoreFixture, FirstLoadOfAMissingOrUnreadableFileGivesAnEmptyStore) {
  load("missing.json");
  EXPECT_EQ(value_of("store.keys", {{"path", "missing.json"}}), json::array());
  EXPECT_FALSE(fs::exists(data_dir));  // loading creates nothing

  fs::create_directories(data_dir / "folder.json");  // a directory cannot be read as a file
  load("folder.json");
  EXPECT_EQ(value_of("store.length", {{"path", "folder.json"}}), json(0));
}

TEST_F(StoreFixture, LaterLoadsShareTheFirstStoreAndIgnoreTheFile) {
  write_settings_file(R"({"settings": {"a": 1}})");
  load();
  write_settings_file(R"({"settings": {"a": 2}, "other": true})");
  // The path is spelled differently, the options differ and another window asks, yet all of it
  // must lead to the store loaded above.
  auto again =
      op("store.load", {{"path", "./settings.json"}, {"options", {{"autoSave", true}}}}, "overlay");
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(value_of("store.get", {{"path", "settings.json"}, {"key", "settings"}}),
            json({{"a", 1}}));
  // The second version of the file has this key, so finding it would mean the later load had read
  // the file again.
  EXPECT_EQ(value_of("store.has", {{"path", "settings.json"}, {"key", "other"}}), json(false));

  // A change from one window is what the other reads next.
  ASSERT_TRUE(op("store.set", {{"path", "settings.json"}, {"key", "k"}, {"value", "v"}}).ok);
  auto seen = op("store.get", {{"path", "settings.json"}, {"key", "k"}}, "overlay");
  EXPECT_EQ(seen.value, json("v"));
}

TEST_F(StoreFixture, GetTellsAnAbsentKeyFromAStoredNull) {
  load();
  ASSERT_TRUE(op("store.set", {{"path", "settings.json"}, {"key", "n"}, {"value", nullptr}}).ok);

  auto stored_null = op("store.get", {{"path", "settings.json"}, {"key", "n"}});
  ASSERT_TRUE(stored_null.ok);
  // The reply's value is an optional. An empty one never equals a JSON null, so this also proves
  // that a value was sent.
  EXPECT_EQ(stored_null.value, json(nullptr));  // there, and null

  auto absent = op("store.get", {{"path", "settings.json"}, {"key", "nothing"}});
  ASSERT_TRUE(absent.ok) << absent.error;
  EXPECT_FALSE(absent.value.has_value());
}

TEST_F(StoreFixture, KeyValueOperations) {
  load();
  const std::string p = "settings.json";
  ASSERT_TRUE(op("store.set", {{"path", p}, {"key", "b"}, {"value", {1, 2}}}).ok);
  ASSERT_TRUE(op("store.set", {{"path", p}, {"key", "a"}, {"value", "x"}}).ok);
  ASSERT_TRUE(op("store.set", {{"path", p}, {"key", "a"}, {"value", "y"}}).ok);  // replaces

  EXPECT_EQ(value_of("store.length", {{"path", p}}), json(2));
  // Keys come out sorted, not in the order they were set: "b" went in first. The values and
  // entries below follow the same order.
  EXPECT_EQ(value_of("store.keys", {{"path", p}}), json::array({"a", "b"}));
  EXPECT_EQ(value_of("store.values", {{"path", p}}), json::parse(R"(["y", [1, 2]])"));
  EXPECT_EQ(value_of("store.entries", {{"path", p}}),
            json::parse(R"([["a", "y"], ["b", [1, 2]]])"));
  EXPECT_EQ(value_of("store.has", {{"path", p}, {"key", "a"}}), json(true));
  // The reply tells whether the key was there, so deleting it a second time succeeds with false
  // instead of failing.
  EXPECT_EQ(value_of("store.delete", {{"path", p}, {"key", "a"}}), json(true));
  EXPECT_EQ(value_of("store.delete", {{"path", p}, {"key", "a"}}), json(false));
  EXPECT_EQ(value_of("store.has", {{"path", p}, {"key", "a"}}), json(false));

  // The store was loaded without default values, so a reset has nothing to go back to and must
  // empty it just as a clear does.
  for (const char* emptying : {"store.clear", "store.reset"}) {
    ASSERT_TRUE(op("store.set", {{"path", p}, {"key", "c"}, {"value", 3}}).ok);
    EXPECT_EQ(value_of(emptying, {{"path", p}}), json(nullptr));
    EXPECT_EQ(value_of("store.length", {{"path", p}}), json(0)) << emptying;
  }
}

TEST_F(StoreFixture, BadCallsAreRejected) {
  // Only settings.json is loaded. The argument errors below therefore cannot come from a missing
  // store, while other.json gives exactly that error.
  load();
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"store.get", {{"path", "other.json"}, {"key", "a"}}, "store not loaded: other.json"},
      {"store.save", {{"path", "other.json"}}, "store not loaded: other.json"},
      // arguments that cannot be decoded: the bridge's argument error
      {"store.get",
       {{"path", "settings.json"}},
       "invalid args `key` for command `store.get`: command store.get missing required key key"},
      {"store.get",
       {{"key", "a"}},
       "invalid args `path` for command `store.get`: command store.get missing required key path"},
      {"store.has",
       {{"path", "settings.json"}, {"key", 1}},
       "invalid args `key` for command `store.has`: invalid type: number 1, expected a string"},
      {"store.set",
       {{"path", "settings.json"}, {"key", "a"}},
       "invalid args `value` for command `store.set`: command store.set missing required key "
       "value"},
      {"store.load",
       {{"path", 3}},
       "invalid args `path` for command `store.load`: invalid type: number 3, expected a string"},
  };
  for (const auto& c : cases) {
    auto outcome = op(c.command, c.args);
    EXPECT_FALSE(outcome.ok) << c.command << " " << c.args.dump();
    // Messages are compared whole, so changing the wording in the router or the store breaks this
    // test.
    EXPECT_EQ(outcome.error, c.error) << c.command << " " << c.args.dump();
  }
}

TEST_F(StoreFixture, PathsOutsideTheDataDirectoryAreRefused) {
  // "a/../b.json" would end up inside the data directory and is refused all the same, since it
  // contains "..". The last four name no file: they are empty, the directory itself, or end in a
  // slash.
  for (const char* path : {"../settings.json", "a/../../x.json", "a/../b.json", "..", "/etc/passwd",
                           "", ".", "./", "sub/"}) {
    auto outcome = op("store.load", {{"path", path}, {"options", json::object()}});
    EXPECT_FALSE(outcome.ok) << path;
    EXPECT_NE(outcome.error.find("invalid store path"), std::string::npos) << outcome.error;
  }
  // This is where "../settings.json" would have ended up, one level above the data directory.
  EXPECT_FALSE(fs::exists(temp.path() / "data" / "settings.json"));

  // A relative path below the data directory is fine; its directories are made on save.
  load("nested/dir/s.json");
  ASSERT_TRUE(op("store.save", {{"path", "nested/dir/s.json"}}).ok);
  EXPECT_EQ(read_bytes(data_dir / "nested" / "dir" / "s.json"), "{}");
  EXPECT_EQ(mode_of(data_dir / "nested" / "dir"), 0700);
}

TEST_F(StoreFixture, AFailingSaveKeepsTheOldFileAndTheNewContent) {
  const std::string old_file = R"({"settings": 1})";
  struct Case {
    // Sets up the disk for the case. It runs after the previous case's tree is removed and before
    // the registry is built.
    const char* what;
    std::function<void()> arrange;
    bool fail_half_way;  // the old file is there and must survive
  };
  const std::vector<Case> cases = {
      {"data directory occupied by a file",
       [&] {
         fs::create_directories(data_dir.parent_path());
         write_bytes(data_dir, "not a directory");
       },
       false},
      {"target is a directory", [&] { fs::create_directories(data_dir / "settings.json"); }, false},
      {"write fails half-way", [&] { write_settings_file(old_file); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(temp.path() / "data");
    c.arrange();
    // Built over the broken layout on purpose: neither the registry's start-up clearing nor the
    // first load may fail when the data directory is a plain file or the target is a directory.
    // Only the save may.
    StoreRegistry fresh(data_dir);
    CommandRouter r;
    register_store_commands(r, fresh);
    ASSERT_TRUE(call(r, "store.load", {{"path", "settings.json"}}).ok);
    ASSERT_TRUE(call(r, "store.set",
                     {{"path", "settings.json"},
                      {"key", "settings"},
                      {"value", {{"calendars", std::string(200, 'x')}}}})
                    .ok);
    CallOutcome saved;
    {
      std::optional<test::FileSizeLimit> limit;
      // The limit is the old file's 15 bytes, while the new content holds a string of 200, so the
      // write starts and then runs out of room. The limit lives only in this block, so that it
      // covers the save and not the checks after it.
      if (c.fail_half_way) limit.emplace(old_file.size());
      saved = call(r, "store.save", {{"path", "settings.json"}});
    }
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.error.starts_with("impossibile salvare settings.json: ")) << saved.error;
    // Something must follow the fixed prefix, so that the message also carries a reason.
    EXPECT_GT(saved.error.size(), std::string("impossibile salvare settings.json: ").size());

    auto kept = call(r, "store.get", {{"path", "settings.json"}, {"key", "settings"}});
    // The value in memory survives the failed save, so a later save can still write it.
    EXPECT_EQ(kept.value, json({{"calendars", std::string(200, 'x')}}));
    if (c.fail_half_way) {
      EXPECT_EQ(read_bytes(data_dir / "settings.json"), old_file);
      EXPECT_EQ(std::distance(fs::directory_iterator(data_dir), fs::directory_iterator()), 1)
          << "temporary file left behind";
    }
  }
}

TEST_F(StoreFixture, ReloadRereadsTheFile) {
  write_settings_file(R"({"a": 1})");
  load();
  write_settings_file(R"({"b": 2})");
  ASSERT_TRUE(op("store.reload", {{"path", "settings.json"}}).ok);
  // Only "b" is left: a reload replaces the content and does not merge the file into it.
  EXPECT_EQ(value_of("store.keys", {{"path", "settings.json"}}), json::array({"b"}));

  // A damaged file is reported and the content kept; a missing one empties.
  write_settings_file("{broken");
  auto damaged = op("store.reload", {{"path", "settings.json"}});
  EXPECT_FALSE(damaged.ok);
  EXPECT_TRUE(damaged.error.starts_with("impossibile rileggere settings.json")) << damaged.error;
  EXPECT_EQ(value_of("store.keys", {{"path", "settings.json"}}), json::array({"b"}));
  fs::remove(data_dir / "settings.json");
  ASSERT_TRUE(op("store.reload", {{"path", "settings.json"}}).ok);
  EXPECT_EQ(value_of("store.length", {{"path", "settings.json"}}), json(0));
}

TEST_F(StoreFixture, SaveAllWritesEveryLoadedStoreDespiteFailures) {
  load("a.json");
  load("b.json");  // its path is taken by a directory: this one fails
  load("c.json");
  fs::create_directories(data_dir / "b.json");
  ASSERT_TRUE(op("store.set", {{"path", "c.json"}, {"key", "k"}, {"value", 1}}).ok);

  // By name the failing store lies between the other two, so giving up at it would leave one of
  // them unwritten whichever end the walk starts from.
  stores.save_all_quietly();

  // Nothing was ever set in this store, and it is written all the same.
  EXPECT_EQ(read_bytes(data_dir / "a.json"), "{}");
  EXPECT_EQ(read_bytes(data_dir / "c.json"), "{\n  \"k\": 1\n}");
  EXPECT_TRUE(fs::is_directory(data_dir / "b.json"));
}

TEST_F(StoreFixture, ConcurrentCallsFromBothWindowsLoseNothing) {
  load();
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      // The thread number in the key keeps the keys apart, from "0-0" to "3-1999". With 4 times
      // 2000 distinct keys, a single lost set makes the final length fall short of 8000.
      for (int i = 0; i < 2000; ++i) {
        call(router, "store.set",
             {{"path", "settings.json"},
              {"key", std::to_string(t) + "-" + std::to_string(i)},
              {"value", i}},
             t % 2 ? "main" : "overlay");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(value_of("store.length", {{"path", "settings.json"}}), json(8000));
}

TEST(StoreStart, RemovesOnlyTheTemporaryFilesOfSavesCutShort) {
  test::TempDir temp;
  const fs::path data_dir = temp.path() / "com.quorvane.bannerfly";
  const fs::path outside = temp.path() / "elsewhere.json";
  fs::create_directories(data_dir / ".nested.json.Ab12Z9");  // a directory of that name
  write_bytes(outside, "not ours");
  // A temporary name is a dot, the file's name, another dot and exactly six letters or digits. The
  // names kept below each miss this in some way: no leading dot, five or seven characters at the
  // end, or an underscore among the six.
  const std::vector<std::string> stale = {".settings.json.Ab12Z9", ".settings.json.000000",
                                          ".other.json.zzzzzz"};
  const std::vector<std::string> kept = {"settings.json",
                                         ".settings.json",
                                         "settings.json.Ab12Z9",
                                         ".settings.json.Ab12Z",
                                         ".settings.json.Ab12Z_",
                                         ".settings.json.Ab12Z90",
                                         "..Ab12Z9x",
                                         "notes.txt"};
  for (const auto& name : stale) write_bytes(data_dir / name, "{\"half");
  for (const auto& name : kept) write_bytes(data_dir / name, "{}");
  // The name fits but it is a link, so neither the link nor the file it points to may be removed.
  fs::create_symlink(outside, data_dir / ".link.json.Ab12Z9");

  // Building the registry does the clearing; no store has to be loaded first.
  StoreRegistry stores(data_dir);

  for (const auto& name : stale) EXPECT_FALSE(fs::exists(data_dir / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(read_bytes(data_dir / name), "{}") << name;
  EXPECT_TRUE(fs::is_directory(data_dir / ".nested.json.Ab12Z9"));
  EXPECT_TRUE(fs::is_symlink(data_dir / ".link.json.Ab12Z9"));
  EXPECT_EQ(read_bytes(outside), "not ours");

  // No data directory yet (a first start): nothing to do, nothing fails.
  StoreRegistry first_start(temp.path() / "missing");
  EXPECT_FALSE(fs::exists(temp.path() / "missing"));
}

// Saves killed half-way leave their temporary files; the next start clears
// them, and the file itself is whole.
TEST(StoreStart, ClearsWhatKilledSavesLeftBehind) {
  test::TempDir temp;
  const fs::path data_dir = temp.path() / "com.quorvane.bannerfly";
  // Large enough that writing it takes a while, which gives the kill a better chance of landing
  // inside a save.
  const json settings = {{"calendars", std::string(100000, 'x')}};
  {
    StoreRegistry stores(data_dir);
    stores.load("settings.json")->set("settings", settings);
    stores.load("settings.json")->save();
  }
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(data_dir))
      found.push_back(entry.path().filename());
    return found;
  };
  int rounds_leaving_temp_files = 0;
  // A save may finish between the moment its temporary file is seen and the kill, so one round
  // proves little. Twenty are run, and at least one must leave a file behind.
  for (int round = 0; round < 20; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      StoreRegistry stores(data_dir);
      auto store = stores.load("settings.json");
      store->set("settings", settings);
      store->save();
      // Sent only after the child's start has cleared the last round's leftovers and one save is
      // complete. Without this the parent could see an old temporary file and kill the child too
      // early. _exit skips the destructors and test teardown that belong to the parent.
      if (write(ready[1], "!", 1) != 1) _exit(1);
      // Saves without end, so the child stops only when it is killed.
      for (;;) store->save();
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    // Killed once a save has made its temporary file, not after a set delay:
    // how long formatting the settings takes depends on the build (50 ms
    // under ThreadSanitizer, past any short delay).
    while (names().size() < 2 && waitpid(child, nullptr, WNOHANG) == 0) {
    }
    kill(child, SIGKILL);
    // Waits until the child is really gone, so the directory no longer changes when it is counted
    // below.
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    if (names().size() > 1) ++rounds_leaving_temp_files;
  }
  // Each child, starting like the program, clears what the one before left.
  ASSERT_GT(rounds_leaving_temp_files, 0) << "no kill landed in the middle of a save";

  StoreRegistry stores(data_dir);
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
  // A damaged file would load as an empty store without an error, so comparing the content is what
  // shows the file is whole. All saves wrote the same settings, so it does not matter which of
  // them was the last to finish.
  EXPECT_EQ(stores.load("settings.json")->get("settings"), settings);
}

TEST(AppDataDir, FollowsXdgDataHomeElseHome) {
  test::ScopedEnv home("HOME", "/home/someone");
  {
    test::ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(app_data_dir(), fs::path("/xdg/data/com.quorvane.bannerfly"));
  }
  // Unset, empty and relative values all count as no value: the XDG specification requires an
  // absolute path here, and a relative one would depend on the directory the program was started
  // from.
  const std::vector<std::optional<std::string>> unusable_values = {std::nullopt, "",
                                                                   "relative/data"};
  for (const auto& unusable : unusable_values) {
    test::ScopedEnv xdg("XDG_DATA_HOME", unusable);
    EXPECT_EQ(app_data_dir(), fs::path("/home/someone/.local/share/com.quorvane.bannerfly"))
        << unusable.value_or("(unset)");
  }
}

}  // namespace
}  // namespace bf
