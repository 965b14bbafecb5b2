// The renderer choice: which of WebKit's variables it sets, and that it
// leaves the user's own settings alone.
#include "platform/renderer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using Environment = std::map<std::string, std::optional<std::string>>;

// This one list serves both to clear the environment before a case and to check it afterwards. A
// variable used in a case but left out here would leak into later cases and go unchecked.
const char* const kVariables[] = {"WEBKIT_DISABLE_DMABUF_RENDERER",
                                  "WEBKIT_DMABUF_RENDERER_FORCE_SHM",
                                  "WEBKIT_SKIA_ENABLE_CPU_RENDERING"};

struct Case {
  const char* name;
  bool software_gl;
  // Entries here need a value, because the test dereferences them without looking. In the map
  // after it, a missing entry and an empty one mean the same: the variable must be unset.
  Environment before;
  Environment after;
};

class RendererChoice : public testing::TestWithParam<Case> {};

TEST_P(RendererChoice, SetsWebKitsVariables) {
  const Case& c = GetParam();
  // The environment belongs to the process and outlives a case, so what the previous case left is
  // removed before this one's values go in.
  for (const char* v : kVariables) g_unsetenv(v);
  for (const auto& [name, value] : c.before) g_setenv(name.c_str(), value->c_str(), TRUE);

  bf::apply_renderer_choice(c.software_gl);

  for (const char* v : kVariables) {
    const char* now = g_getenv(v);
    // A variable the case does not mention is expected to be unset, so a stray setting fails as
    // well.
    const auto expected = c.after.contains(v) ? c.after.at(v) : std::nullopt;
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, expected) << v;
  }
}

const auto kNone = std::nullopt;

// The third and last cases differ in the shared memory variable: while it is unset, a "1" in the
// disabling variable is exchanged for it; once the user has set it, even to "0", both stay.
INSTANTIATE_TEST_SUITE_P(Cases, RendererChoice,
                         testing::Values(Case{"GpuKeepsTheDefaults", false, {}, {}},
                                         Case{"SoftwareGlPaintsWithSkiaOnTheCpu",
                                              true,
                                              {},
                                              {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}},
                                         Case{"DisabledDmabufBecomesItsSharedMemoryTransport",
                                              false,
                                              {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
                                              {{"WEBKIT_DISABLE_DMABUF_RENDERER", kNone},
                                               {"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"}}},
                                         Case{"ZeroDoesNotDisable",
                                              false,
                                              {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
                                              {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}},
                                         Case{"UsersOwnValuesStay",
                                              true,
                                              {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                               {"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "0"},
                                               {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}},
                                              {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                               {"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "0"},
                                               {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}}),
                         [](const testing::TestParamInfo<Case>& info) {
                           // The name becomes part of the test's name, where gtest takes only
                           // letters, digits and underscores, and no duplicates.
                           return std::string(info.param.name);
                         });

}  // namespace
