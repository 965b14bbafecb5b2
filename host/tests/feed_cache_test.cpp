// The copies of the calendars' last good feeds in the cache directory.

#include "platform/feed_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "held.h"
#include "platform/user_files.h"
#include "test_support.h"

namespace bf {
namespace {

namespace fs = std::filesystem;
using test::held;
using test::read_bytes;
using test::write_bytes;

constexpr std::size_t kLimit = 1000;
const FeedKey kWork{"cal-1", "https://alice:pa55@calendar.example/private-5ecret/basic.ics"};
const FeedKey kHome{"cal-2", "https://calendar.example/private-h0me/basic.ics"};
const std::string kText = "BEGIN:VCALENDAR\r\nSUMMARY:Riunione\r\nEND:VCALENDAR\r\n";

class FeedCacheTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  fs::path dir = temp.path() / "cache" / "com.quorvane.bannerfly";
  FeedCache cache{dir, kLimit};

  mode_t mode_of(const fs::path& path) {
    struct stat info = {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  // Makes a copy look `age` old.
  void age(const FeedKey& key, std::chrono::seconds age) {
    const auto when = std::chrono::system_clock::now() - age;
    const timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                               {std::chrono::system_clock::to_time_t(when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, cache.file_of(key).c_str(), times, 0), 0);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(FeedCacheTest, ACopyComesBackWithItsValidatorsPrivatelyAndWithoutItsAddress) {
  EXPECT_FALSE(cache.read(kWork));
  const FeedCopyHead written = cache.write(kWork, kText, "\"e1\"", "Mon, 04 Jan 2027 10:00:00 GMT");
  const std::optional<FeedCopy> copy = cache.read(kWork);
  ASSERT_TRUE(copy);
  EXPECT_EQ(held(copy).text, kText);
  EXPECT_EQ(held(copy).head.version, FeedCache::version_of(kText));
  EXPECT_EQ(held(copy).head.version, written.version);
  EXPECT_EQ(held(copy).head.etag, "\"e1\"");
  EXPECT_EQ(held(copy).head.last_modified, "Mon, 04 Jan 2027 10:00:00 GMT");
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_NEAR(static_cast<double>(held(copy).head.checked_at_ms), static_cast<double>(now_ms),
              5000);
  EXPECT_EQ(held(cache.head(kWork)).etag, "\"e1\"");

  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(cache.file_of(kWork)), 0600u);
  // Neither the address nor a part of it that could give it away, in the
  // name or in the file.
  const std::string file = read_bytes(cache.file_of(kWork));
  for (const std::string& secret :
       {kWork.url, std::string("private-5ecret"), std::string("pa55")}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    EXPECT_EQ(cache.file_of(kWork).string().find(secret), std::string::npos) << secret;
  }
  // Another calendar, or the same one at another address, has its own file.
  EXPECT_FALSE(cache.read(kHome));
  EXPECT_FALSE(cache.read({kWork.calendar_id, kHome.url}));
  EXPECT_NE(cache.file_of(kWork), cache.file_of({kWork.calendar_id, kHome.url}));
}

TEST_F(FeedCacheTest, AnExistingDirectoryIsMadePrivate) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms(0755));
  cache.write(kWork, kText, "", "");
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(FeedCacheTest, WritesAreAtomicAndASameTextIsNotWrittenAgain) {
  cache.write(kWork, kText, "\"e1\"", "");
  // A write that fails half-way leaves the old copy whole, and no
  // temporary file behind.
  {
    const test::FileSizeLimit limit(100);
    EXPECT_THROW(cache.write(kWork, std::string(500, 'y'), "\"e2\"", ""), std::system_error);
  }
  ASSERT_TRUE(cache.read(kWork));
  EXPECT_EQ(held(cache.read(kWork)).text, kText);
  EXPECT_EQ(names().size(), 1u);

  // The same text and validators only mark the copy as checked.
  struct stat before = {};
  ::stat(cache.file_of(kWork).c_str(), &before);
  age(kWork, std::chrono::hours(1));
  cache.write(kWork, kText, "\"e1\"", "");
  struct stat after = {};
  ::stat(cache.file_of(kWork).c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_GT(after.st_mtime, std::time(nullptr) - 60);
  // New validators are kept, with the same text.
  cache.write(kWork, kText, "\"e3\"", "");
  EXPECT_EQ(held(cache.head(kWork)).etag, "\"e3\"");

  // What a killed write left behind is gone at the next start.
  write_bytes(dir / ".abc.feed.Xy12Zq", "half");
  FeedCache restarted(dir, kLimit);
  EXPECT_EQ(names(), std::vector<std::string>{cache.file_of(kWork).filename()});

  // A text over the limit is not kept.
  cache.write(kHome, std::string(kLimit + 1, 'x'), "", "");
  EXPECT_FALSE(cache.read(kHome));
}

TEST_F(FeedCacheTest, ACopyOlderThanAWeekIsNotUsedAndIsDeleted) {
  EXPECT_EQ(FeedCache::kMaxAge, std::chrono::hours(7 * 24));
  cache.write(kWork, kText, "", "");
  age(kWork, std::chrono::hours(7 * 24 - 1));
  EXPECT_TRUE(cache.read(kWork));
  // A 304 makes it current again.
  cache.confirm(kWork);
  EXPECT_GT(held(cache.head(kWork)).checked_at_ms, (std::time(nullptr) - 60) * 1000);
  age(kWork, std::chrono::hours(7 * 24 + 1));
  EXPECT_FALSE(cache.head(kWork));
  EXPECT_FALSE(fs::exists(cache.file_of(kWork)));
}

TEST_F(FeedCacheTest, DamagedOrForeignFilesAreIgnoredAndReplaced) {
  const std::function<void(const fs::path&)> damages[] = {
      [](const fs::path& f) { write_bytes(f, ""); },
      [](const fs::path& f) { write_bytes(f, "not a head\n" + kText); },
      [](const fs::path& f) { write_bytes(f, read_bytes(f).substr(0, 40)); },  // cut in the head
      [](const fs::path& f) { write_bytes(f, read_bytes(f) + "more"); },       // longer than told
      [](const fs::path& f) {  // the same length, another text
        std::string bytes = read_bytes(f);
        bytes.back() = 'X';
        write_bytes(f, bytes);
      },
      [](const fs::path& f) {  // a head that is JSON of another kind
        const std::string bytes = read_bytes(f);
        write_bytes(f, "[1,2,3]" + bytes.substr(bytes.find('\n')));
      },
      [](const fs::path& f) {
        fs::remove(f);
        fs::create_directory(f);
      },
  };
  for (std::size_t i = 0; i < std::size(damages); ++i) {
    SCOPED_TRACE(i);
    cache.write(kWork, kText, "\"e1\"", "");
    damages[i](cache.file_of(kWork));
    EXPECT_FALSE(cache.read(kWork));
    EXPECT_FALSE(cache.head(kWork));
    cache.write(kWork, kText, "\"e1\"", "");
    ASSERT_TRUE(cache.read(kWork));
  }

  // Another calendar's file under this calendar's name is not this one's.
  cache.write(kHome, "BEGIN:VCALENDAR\r\nSUMMARY:Casa\r\n", "", "");
  fs::copy_file(cache.file_of(kHome), cache.file_of(kWork), fs::copy_options::overwrite_existing);
  EXPECT_FALSE(cache.read(kWork));
  EXPECT_TRUE(cache.read(kHome));
}

TEST_F(FeedCacheTest, OnlyTheCopiesOfTheCalendarsGivenStay) {
  const FeedKey moved{kWork.calendar_id, "https://calendar.example/moved/basic.ics"};
  const FeedKey old{"cal-3", "https://calendar.example/old/basic.ics"};
  for (const FeedKey& key : {kWork, kHome, moved, old}) cache.write(key, kText, "", "");
  age(old, std::chrono::hours(8 * 24));
  write_bytes(dir / "notes.txt", "not ours to delete");
  cache.keep_only({kHome, moved, old});
  EXPECT_FALSE(cache.read(kWork));  // its address changed
  EXPECT_TRUE(cache.read(kHome));
  EXPECT_TRUE(cache.read(moved));
  EXPECT_FALSE(fs::exists(cache.file_of(old)));  // expired
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  // No directory yet: nothing to do, nothing thrown.
  FeedCache empty(temp.path() / "none", kLimit);
  empty.keep_only({kWork});
}

TEST(AppCacheDir, FollowsXdgCacheHomeElseHome) {
  {
    const test::ScopedEnv xdg("XDG_CACHE_HOME", "/x/cache");
    EXPECT_EQ(app_cache_dir(), fs::path("/x/cache/com.quorvane.bannerfly"));
  }
  const test::ScopedEnv home("HOME", "/home/u");
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    const test::ScopedEnv xdg("XDG_CACHE_HOME", value);
    EXPECT_EQ(app_cache_dir(), fs::path("/home/u/.cache/com.quorvane.bannerfly"));
  }
}

}  // namespace
}  // namespace bf
