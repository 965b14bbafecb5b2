// The overlay's downloads with the copies kept on disk, against the loopback
// servers: what the page gets for a new text, an unchanged one, a failure
// and an answer that is no calendar, and what stays on disk.

#include "app/feed_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "feed_servers/loopback_servers.h"
#include "held.h"
#include "test_support.h"

namespace bf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::held;

const std::string kCalendar = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";

class FeedCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servers = std::make_unique<testing::LoopbackServers>(BF_FEED_SERVER);
  }
  static void TearDownTestSuite() { servers.reset(); }

  static std::string origin(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(servers->http_port) + path;
  }

  // Calls `command` as the overlay page does and waits for its answer.
  CallOutcome call(const std::string& command, const json& args) {
    std::mutex lock;
    std::condition_variable answered;
    std::optional<CallOutcome> outcome;
    router.dispatch(CallContext{"overlay", "bannerfly://app/overlay.html", true}, command,
                    args.dump(), Responder([&](CallOutcome o) {
                      std::lock_guard guard(lock);
                      outcome = std::move(o);
                      answered.notify_all();
                    }));
    std::unique_lock guard(lock);
    EXPECT_TRUE(
        answered.wait_for(guard, std::chrono::seconds(20), [&] { return outcome.has_value(); }))
        << command << " did not answer";
    return outcome.value_or(CallOutcome{false, std::nullopt, "no answer"});
  }
  CallOutcome refresh(const std::string& url, const json& version = nullptr) {
    return call("refresh_feed", {{"calendarId", "cal-1"}, {"url", url}, {"version", version}});
  }

  static inline std::unique_ptr<testing::LoopbackServers> servers;
  test::TempDir temp;
  FeedCache cache{temp.path() / "cache", 1000};
  DownloadPool downloads{2};
  WorkerPool files{1};
  CommandRouter router;
  void SetUp() override { register_feed_commands(router, downloads, files, cache); }
};

TEST_F(FeedCommands, ANewTextIsKeptAndAnUnchangedOneComesBackWithoutIt) {
  const std::string url = origin("/validated");
  const CallOutcome first = refresh(url);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(held(first.value).at("text"), kCalendar);
  const std::string version = held(first.value).at("version");
  EXPECT_EQ(version, FeedCache::version_of(kCalendar));
  ASSERT_TRUE(cache.read({"cal-1", url}));
  EXPECT_EQ(held(cache.read({"cal-1", url})).head.etag, "\"v1-feed\"");

  // The copy's validators make the next request conditional: a 304, and the
  // page that has the text gets no text.
  const CallOutcome again = refresh(url, version);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(held(again.value), json({{"unchanged", true},
                                     {"version", version},
                                     {"checkedAt", held(again.value).at("checkedAt")}}));
  // A page without it (reloaded) gets the kept text from the 304.
  const CallOutcome reloaded = refresh(url);
  ASSERT_TRUE(reloaded.ok) << reloaded.error;
  EXPECT_EQ(held(reloaded.value).at("text"), kCalendar);
  EXPECT_EQ(held(reloaded.value).at("version"), version);
}

TEST_F(FeedCommands, FailuresGiveTheReasonAloneAndLeaveTheCopyAsItWas) {
  const std::string url = "http://alice:s3cret@127.0.0.1:" + std::to_string(servers->http_port) +
                          "/status/503?private-token";
  const struct {
    std::string url;
    std::string reason;
  } cases[] = {
      {url, "HTTP 503 Service Unavailable"},
      // A captive portal's page, or an empty answer, with a 200.
      {origin("/status/200"), "la risposta non è un calendario iCalendar"},
      {origin("/status/204"), "la risposta non è un calendario iCalendar"},
      {"http://127.0.0.1:1/private-token", "server non raggiungibile — error sending request"},
  };
  for (const auto& c : cases) {
    cache.write({"cal-1", c.url}, kCalendar, "", "");
    const CallOutcome outcome = refresh(c.url, FeedCache::version_of(kCalendar));
    EXPECT_FALSE(outcome.ok) << c.url;
    EXPECT_EQ(outcome.error, c.reason) << c.url;
    ASSERT_TRUE(cache.read({"cal-1", c.url})) << c.url;
    EXPECT_EQ(held(cache.read({"cal-1", c.url})).text, kCalendar) << c.url;
  }
}

TEST_F(FeedCommands, KeptFeedsGivesTheCopiesOfTheCalendarsGivenAndDropsTheOthers) {
  cache.write({"cal-1", "https://a/1"}, kCalendar, "", "");
  cache.write({"cal-2", "https://a/2"}, kCalendar + "X", "", "");
  cache.write({"cal-3", "https://a/3"}, kCalendar, "", "");
  const CallOutcome kept = call(
      "kept_feeds",
      {{"calendars",
        {{{"id", "cal-2"}, {"url", "https://a/2"}}, {{"id", "cal-4"}, {"url", "https://a/4"}}}}});
  ASSERT_TRUE(kept.ok) << kept.error;
  ASSERT_EQ(held(kept.value).size(), 1u);
  EXPECT_EQ(held(kept.value).at(0).at("id"), "cal-2");
  EXPECT_EQ(held(kept.value).at(0).at("text"), kCalendar + "X");
  EXPECT_FALSE(cache.read({"cal-1", "https://a/1"}));
  EXPECT_FALSE(cache.read({"cal-3", "https://a/3"}));

  EXPECT_FALSE(call("kept_feeds", {{"calendars", {{{"id", "cal-2"}}}}}).ok);
  EXPECT_FALSE(call("kept_feeds", {{"calendars", "cal-2"}}).ok);
}

}  // namespace
}  // namespace bf
