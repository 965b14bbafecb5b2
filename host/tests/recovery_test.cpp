// The pure parts of bringing the pages back: how often the web process may
// die before restarts are held, and the scheduler's memory kept by the host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "recovery/restart_backoff.h"
#include "recovery/scheduler_memory.h"
#include "test_support.h"

namespace bf {
namespace {

using nlohmann::json;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr const char* kOverlayPage = "bannerfly://app/overlay.html";

// Deaths at these times after an origin: whether each may restart at once.
struct BackoffCase {
  const char* name;
  std::vector<seconds> deaths;
  std::vector<bool> restarts;
};

TEST(RestartBackoff, HoldsAfterMoreThanThreeDeathsInTenMinutes) {
  const std::vector<BackoffCase> cases = {
      {"three in a row", {seconds(0), seconds(1), seconds(2)}, {true, true, true}},
      {"the fourth in ten minutes",
       {seconds(0), seconds(1), seconds(2), seconds(599)},
       {true, true, true, false}},
      {"the first has left the span",
       {seconds(0), seconds(1), seconds(2), seconds(600)},
       {true, true, true, true}},
      {"spread over an hour",
       {minutes(0), minutes(4), minutes(8), minutes(12), minutes(16), minutes(20)},
       {true, true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    RestartBackoff backoff;
    const auto origin = RestartBackoff::Clock::time_point{} + minutes(100);
    for (size_t i = 0; i < c.deaths.size(); ++i) {
      EXPECT_EQ(backoff.record_death(origin + c.deaths[i]), c.restarts[i])
          << c.name << ", death " << i + 1;
    }
  }
}

TEST(RestartBackoff, HoldLastsTenMinutesThenStartsAfresh) {
  RestartBackoff backoff;
  const auto t0 = RestartBackoff::Clock::time_point{} + minutes(100);
  for (int i = 0; i < 4; ++i) backoff.record_death(t0 + seconds(i));
  ASSERT_EQ(backoff.holding_until(), t0 + seconds(3) + minutes(10));

  EXPECT_FALSE(backoff.end_hold(t0 + minutes(10)));  // not yet
  EXPECT_TRUE(backoff.holding_until());
  ASSERT_TRUE(backoff.end_hold(t0 + seconds(3) + minutes(10)));
  EXPECT_FALSE(backoff.holding_until());
  // The deaths before the hold are forgotten: three more may restart.
  const auto later = t0 + minutes(14);
  EXPECT_TRUE(backoff.record_death(later));
  EXPECT_TRUE(backoff.record_death(later + seconds(1)));
  EXPECT_TRUE(backoff.record_death(later + seconds(2)));
  EXPECT_FALSE(backoff.record_death(later + seconds(3)));
}

class SchedulerMemoryCommands : public ::testing::Test {
 protected:
  SchedulerMemoryCommands() { register_scheduler_memory_commands(router_, memory_); }

  CallOutcome save(const json& args) {
    return test::call(router_, "save_scheduler_state", args, "overlay", kOverlayPage);
  }
  json load() {
    const CallOutcome outcome =
        test::call(router_, "load_scheduler_state", json::object(), "overlay", kOverlayPage);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    return outcome.value.value_or(json("no value"));
  }

  CommandRouter router_;
  SchedulerMemory memory_;
};

TEST_F(SchedulerMemoryCommands, KeepsTheLastStateAsItIs) {
  EXPECT_EQ(load(), nullptr);  // nothing saved yet
  const json first = {{"firedKeys", {"a-1@10", "a-1@5"}}};
  const json second = {{"firedKeys", {"a-1@10", "a-1@5", "a-1@1"}},
                       {"snoozes", {{"b@5", 1700000000000.0}}},
                       {"pausedUntil", nullptr}};
  ASSERT_TRUE(save({{"state", first}}).ok);
  EXPECT_EQ(load(), first);
  ASSERT_TRUE(save({{"state", second}, {"nextDueAt", 1700000000000.0}}).ok);
  EXPECT_EQ(load(), second);  // replaced whole, members it does not know included
}

TEST_F(SchedulerMemoryCommands, RefusesWhatItCannotKeepAndKeepsThePreviousState) {
  const json kept = {{"firedKeys", {"x@1"}}};
  ASSERT_TRUE(save({{"state", kept}}).ok);
  // Just over the bound: {"k":"xxx…"} is 8 bytes more than its string.
  const json too_large = {{"k", std::string(SchedulerMemory::kMaxStateBytes - 7, 'x')}};
  const json largest = {{"k", std::string(SchedulerMemory::kMaxStateBytes - 8, 'x')}};
  const std::vector<json> refused = {
      json::object(),                            // no state
      {{"state", json::array({"x@1"})}},         // not an object
      {{"state", "text"}},                       // not an object
      {{"state", too_large}},                    // over 1 MB
      {{"state", kept}, {"nextDueAt", "soon"}},  // a due time that is no number
  };
  for (const json& args : refused) {
    const CallOutcome outcome = save(args);
    EXPECT_FALSE(outcome.ok) << args.dump().substr(0, 80);
    EXPECT_NE(outcome.error.find("save_scheduler_state"), std::string::npos) << outcome.error;
    EXPECT_EQ(load(), kept);
  }
  ASSERT_TRUE(save({{"state", largest}}).ok);
  EXPECT_EQ(load(), largest);
}

TEST_F(SchedulerMemoryCommands, TheNextDueTimeSaysWhenTheHostMayRestartThePage) {
  const auto now = SchedulerMemory::Clock::now();
  const double now_ms = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
  const json state = {{"firedKeys", json::array()}};
  EXPECT_FALSE(memory_.free_until(now));  // the page has told nothing yet

  ASSERT_TRUE(save({{"state", state}, {"nextDueAt", nullptr}}).ok);
  EXPECT_TRUE(memory_.free_until(now + minutes(600)));  // no reminder ahead

  ASSERT_TRUE(save({{"state", state}, {"nextDueAt", now_ms + 120000}}).ok);
  EXPECT_TRUE(memory_.free_until(now + minutes(1)));
  EXPECT_FALSE(memory_.free_until(now + minutes(3)));
  // A save that does not say leaves the last due time standing.
  ASSERT_TRUE(save({{"state", state}}).ok);
  EXPECT_FALSE(memory_.free_until(now + minutes(3)));
  // A reminder due a moment ago, still waiting to fly, keeps it busy.
  ASSERT_TRUE(save({{"state", state}, {"nextDueAt", now_ms - 30000}}).ok);
  EXPECT_FALSE(memory_.free_until(now));
}

}  // namespace
}  // namespace bf
