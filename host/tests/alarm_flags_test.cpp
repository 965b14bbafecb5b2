#include "cli/alarm_flags.h"

#include <gtest/gtest.h>

namespace bf {
namespace {

struct Case {
  std::vector<std::string> args;
  std::optional<std::string> command;
  bool refused;
};

TEST(AlarmFlags, NameTheCommandOrRefuseTwo) {
  const std::vector<Case> cases = {
      {{}, std::nullopt, false},
      {{"--ignored", "argument"}, std::nullopt, false},
      {{"--join"}, "join", false},
      {{"--snooze"}, "snooze", false},
      {{"x", "--dismiss"}, "dismiss", false},
      {{"--join", "--join"}, "join", false},
      {{"--join", "--dismiss"}, std::nullopt, true},
      // After "--" an argument is no option.
      {{"--", "--join"}, std::nullopt, false},
      {{"--join=1", "-join", "join"}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(alarm_command_in(c.args, &error), c.command) << testing::PrintToString(c.args);
    EXPECT_EQ(!error.empty(), c.refused) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace bf
