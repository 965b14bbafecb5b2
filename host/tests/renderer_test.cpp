// The renderer choice: which of WebKit's variables it sets on the WebKitGTK
// that runs, and that it leaves the user's own settings alone.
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

// Debian 12's release, whose shared-memory renderer leaves trails, and
// Debian 13's and a later one, whose do not.
constexpr bf::WebKitVersion k250{2, 50};
constexpr bf::WebKitVersion k252{2, 52};
constexpr bf::WebKitVersion k300{3, 0};

struct Case {
  const char* name;
  bf::WebKitVersion webkit;
  bool software_gl;
  std::map<std::string, std::string> before;  // what the user had set
  Environment after;
};

class RendererChoice : public testing::TestWithParam<Case> {};

TEST_P(RendererChoice, SetsWebKitsVariables) {
  const Case& c = GetParam();
  for (const char* v : kVariables) g_unsetenv(v);
  for (const auto& [name, value] : c.before) g_setenv(name.c_str(), value.c_str(), TRUE);

  bf::apply_renderer_choice(c.software_gl, c.webkit);

  for (const char* v : kVariables) {
    const char* now = g_getenv(v);
    const auto expected = c.after.contains(v) ? c.after.at(v) : std::nullopt;
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, expected) << v;
  }
}

const auto kNone = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererChoice,
    testing::Values(
        // WebKitGTK 2.50: the composited path, the shared-memory renderer
        // never.
        Case{"GpuKeepsTheDefaults", k250, false, {}, {}},
        Case{"SoftwareGlPaintsWithSkiaOnTheCpu",
             k250,
             true,
             {},
             {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}},
        Case{
            "DisabledDmabufBecomesItsSharedMemoryTransport",
            k250,
            false,
            {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
            {{"WEBKIT_DISABLE_DMABUF_RENDERER", kNone}, {"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"}}},
        Case{"ZeroDoesNotDisable",
             k250,
             false,
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}},
        Case{"UsersOwnValuesStay",
             k250,
             true,
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
              {"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "0"},
              {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}},
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
              {"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "0"},
              {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}},
        // WebKitGTK 2.52 on: the shared-memory renderer on a software GL, and
        // kept where the desktop asks for it.
        Case{"SoftwareGlDrawsInSharedMemory",
             k252,
             true,
             {},
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}},
        Case{"LaterReleasesToo", k300, true, {}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}},
        Case{"GpuStillKeepsTheDefaults", k252, false, {}, {}},
        Case{"DisabledDmabufStays",
             k252,
             false,
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}},
        Case{"ChosenTransportStays",
             k252,
             true,
             {{"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"}},
             {{"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"}}},
        Case{"DmabufAskedForByHandStays",
             k252,
             true,
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
             {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
