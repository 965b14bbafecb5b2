// The allocator setting that the web processes inherit, and that a
// threshold the user chose stays.
#include "platform/web_process_malloc.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct MallocCase {
  const char* threshold;  // MALLOC_MMAP_THRESHOLD_ before, or nullptr
  const char* tunables;   // GLIBC_TUNABLES before, or nullptr
  const char* expected;   // MALLOC_MMAP_THRESHOLD_ after, or nullptr
};

TEST(WebProcessMalloc, FixesTheThresholdUnlessTheUserChoseOne) {
  const MallocCase cases[] = {
      {nullptr, nullptr, "131072"},
      {"1048576", nullptr, "1048576"},
      {nullptr, "glibc.malloc.mmap_threshold=65536", nullptr},
      {nullptr, "glibc.malloc.arena_max=2", "131072"},
  };
  for (const MallocCase& c : cases) {
    const std::string label =
        std::string(c.threshold ? c.threshold : "-") + " / " + (c.tunables ? c.tunables : "-");
    g_unsetenv("MALLOC_MMAP_THRESHOLD_");
    g_unsetenv("GLIBC_TUNABLES");
    if (c.threshold) g_setenv("MALLOC_MMAP_THRESHOLD_", c.threshold, TRUE);
    if (c.tunables) g_setenv("GLIBC_TUNABLES", c.tunables, TRUE);

    bf::fix_web_process_mmap_threshold();

    const char* now = g_getenv("MALLOC_MMAP_THRESHOLD_");
    EXPECT_STREQ(now, c.expected) << label;
  }
}

}  // namespace
