#include "platform/web_process_memory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace bf {
namespace {

TEST(WebProcessMemory, CountsWhatASmapsRollupSaysTheProcessAllocated) {
  // The same web process alone, then beside another WebKitGTK program: the
  // libraries' share halves, what it allocated stays.
  const std::string alone =
      "55d0c0a00000-7ffd4b7fe000 ---p 00000000 00:00 0                          [rollup]\n"
      "Rss:              210468 kB\n"
      "Pss:              190312 kB\n"
      "Pss_Dirty:         96000 kB\n"
      "Pss_Anon:          93123 kB\n"
      "Pss_File:          94189 kB\n"
      "Pss_Shmem:          3000 kB\n"
      "Shared_Clean:      15000 kB\n";
  const std::string beside_another =
      "55d0c0a00000-7ffd4b7fe000 ---p 00000000 00:00 0                          [rollup]\n"
      "Rss:              210468 kB\n"
      "Pss:              143218 kB\n"
      "Pss_Dirty:         96000 kB\n"
      "Pss_Anon:          93123 kB\n"
      "Pss_File:          47095 kB\n"
      "Pss_Shmem:          3000 kB\n"
      "Shared_Clean:      62000 kB\n";
  EXPECT_EQ(allocated_kib_from_smaps_rollup(alone), 96123);
  EXPECT_EQ(allocated_kib_from_smaps_rollup(beside_another), 96123);
  // A kernel before 5.9 gives the whole PSS only.
  EXPECT_EQ(allocated_kib_from_smaps_rollup("x [rollup]\nRss: 9 kB\nPss:   154312 kB\n"), 154312);
  // Only whole field names count.
  EXPECT_EQ(allocated_kib_from_smaps_rollup("x [rollup]\nPss_Dirty:   9 kB\n"), std::nullopt);
  EXPECT_EQ(allocated_kib_from_smaps_rollup(""), std::nullopt);  // the process has gone
}

TEST(WebProcessMemory, ReadsNameAndParentOfAProcStat) {
  // A stat that does not parse gives the empty default, which fails the checks.
  const ProcStat web =
      parse_proc_stat("4242 (WebKitWebProces) S 4200 4200 4200 0 -1 4194560").value_or(ProcStat{});
  EXPECT_EQ(web.comm, "WebKitWebProces");
  EXPECT_EQ(web.ppid, 4200);
  // A name may hold spaces and parentheses: the last ")" ends it.
  const ProcStat odd = parse_proc_stat("7 (a) b (c) R 1 7 7 0").value_or(ProcStat{});
  EXPECT_EQ(odd.comm, "a) b (c");
  EXPECT_EQ(odd.ppid, 1);
  EXPECT_FALSE(parse_proc_stat(""));
  EXPECT_FALSE(parse_proc_stat("12 (cut"));
}

TEST(WebProcessMemory, FindsTheChildrenNamedAsWebKitsWebProcess) {
  EXPECT_TRUE(web_process_ids().empty());
  EXPECT_EQ(web_processes_allocated_kib(), std::nullopt);

  // A child that runs a program of the web process's name, and one of another name.
  test::TempDir dir;
  const auto web = dir.path() / "WebKitWebProcess";
  const auto other = dir.path() / "WebKitNetworkProcess";
  std::filesystem::copy_file("/bin/sleep", web);
  std::filesystem::copy_file("/bin/sleep", other);
  std::vector<pid_t> children;
  for (const auto& program : {web, other}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(pid);
  }
  std::vector<pid_t> found;
  for (int i = 0; i < 200 && found.empty(); ++i) {  // until the child has run exec
    found = web_process_ids();
    if (found.empty()) usleep(10000);
  }
  EXPECT_EQ(found, std::vector<pid_t>{children[0]});
  const auto allocated = web_processes_allocated_kib();
  EXPECT_TRUE(allocated && *allocated > 0);
  for (const pid_t pid : children) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

TEST(WebProcessGrowthLimit, FortyMegabytesUnlessANumberNotBelowZeroIsGiven) {
  const struct {
    const char* text;
    long kib;
  } cases[] = {
      {nullptr, 40 * 1024L}, {"", 40 * 1024L},     {"0", 0},
      {"0.5", 512},          {"100", 100 * 1024L}, {"-1", 40 * 1024L},
      {"ten", 40 * 1024L},   {"5MB", 40 * 1024L},  {"nan", 40 * 1024L},
  };
  // The text is in megabytes and may have a fraction: "0.5" gives 512 KiB. "0" is a value of its
  // own and does not fall back to the default.
  for (const auto& c : cases) {
    EXPECT_EQ(web_process_growth_limit_kib(c.text, 40), c.kib) << (c.text ? c.text : "(unset)");
  }
}

TEST(WebProcessCheckSeconds, FifteenUnlessAWholeNumberOfSecondsUpToAnHourIsGiven) {
  const struct {
    const char* text;
    unsigned seconds;
  } cases[] = {
      {nullptr, 15}, {"", 15},   {"1", 1},    {"2", 2},   {"3600", 3600}, {"3601", 15},
      {"0", 15},     {"-2", 15}, {"1.5", 15}, {" 2", 15}, {"2s", 15},     {"99999999999", 15},
  };
  // The whole text must be the number, so a leading space or a unit is refused. "99999999999"
  // exceeds 32 bits and must give the default, not a wrapped value.
  for (const auto& c : cases) {
    EXPECT_EQ(web_process_check_seconds(c.text, 15), c.seconds) << (c.text ? c.text : "(unset)");
  }
}

}  // namespace
}  // namespace bf
