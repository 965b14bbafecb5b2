// The bridge in a real web view (run under Xvfb): the window shell serves
// the settings page with its injected bridge script, and scripts run in that
// page as an intruder would run them. Only the top frame's bridge script
// gets an answer; a subframe, or any script without the bridge's key, gets
// the permission refusal. The page's other walls are checked here too:
// subframes from elsewhere stay blank, no window opens, the page cannot
// navigate away and cannot read local files.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "bridge/command_router.h"

namespace bf {
namespace {

using nlohmann::json;

// Runs the main loop until `done()` or `seconds` have passed.
template <typename Done>
bool spin_until(Done done, int seconds = 60) {
  const gint64 deadline = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

class BridgeFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    router_.add("store.set",
                [this](const CallContext&, const CommandArgs& args, const Responder& reply) {
                  store_sets_.push_back(args.value("value"));
                  reply.resolve(nullptr);
                });
    router_.add("app.name", [](const CallContext&, const CommandArgs&, const Responder& reply) {
      reply.resolve("Bannerfly");
    });
    shell_ = std::make_unique<Shell>(router_);
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    shell_->attach("main", window_, "index.html", {});
    view_ = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window_)));
    ASSERT_TRUE(spin_until([this] { return !webkit_web_view_is_loading(view_); }));
    ASSERT_EQ(run(R"(return typeof window.__bannerfly;)"), "object");
  }
  void TearDown() override { gtk_widget_destroy(GTK_WIDGET(window_)); }

  // Runs `body` as an async function in the page's own script world and
  // returns its result as JSON.
  json run(const std::string& body) {
    struct Call {
      std::optional<json> result;
    } call;
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, &error);
          auto* c = static_cast<Call*>(data);
          if (!value) {
            c->result = json{{"script error", error ? error->message : "?"}};
            g_clear_error(&error);
            return;
          }
          char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          c->result = text ? json::parse(text) : json();
          g_free(text);
          g_object_unref(value);
        },
        &call);
    EXPECT_TRUE(spin_until([&] { return call.result.has_value(); })) << body;
    return call.result.value_or(json("no answer"));
  }

  CommandRouter router_;
  std::unique_ptr<Shell> shell_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<json> store_sets_;  // the values set
};

// Each entry posts straight to the host's message handler, the way the
// bridge does, from somewhere the bridge is not.
TEST_F(BridgeFrames, OnlyTheTopFramesBridgeScriptIsAnswered) {
  const json outcomes = run(R"(
    const attempt = async (post) => {
      try { await post(); return 'answered'; } catch (e) { return e.message; }
    };
    const set = { cmd: 'store.set', args: '{"path":"settings.json","key":"k","value":1}' };
    const frame = document.createElement('iframe');  // about:blank: same origin
    document.body.append(frame);
    const sub = frame.contentWindow;
    return {
      bridge: await window.__bannerfly.invoke('app.name'),
      subframeHasNoBridge: sub.__bannerfly === undefined,
      subframe: await attempt(() => sub.webkit.messageHandlers.bannerfly.postMessage(set)),
      subframeGuess: await attempt(() =>
        sub.webkit.messageHandlers.bannerfly.postMessage({ ...set, key: 'a'.repeat(64) })),
      pageScriptWithoutKey: await attempt(() => window.webkit.messageHandlers.bannerfly.postMessage(set)),
    };
  )");
  EXPECT_EQ(outcomes["bridge"], "Bannerfly");
  EXPECT_EQ(outcomes["subframeHasNoBridge"], true);
  EXPECT_EQ(outcomes["subframe"], "command store.set not allowed");
  EXPECT_EQ(outcomes["subframeGuess"], "command store.set not allowed");
  EXPECT_EQ(outcomes["pageScriptWithoutKey"], "command store.set not allowed");
  EXPECT_TRUE(store_sets_.empty()) << store_sets_.size();

  // The bridge itself still reaches the same command.
  EXPECT_EQ(
      run(R"(return await window.__bannerfly.invoke('store.set', {path: 'settings.json', key: 'k', value: 2});)"),
      json(nullptr));
  ASSERT_EQ(store_sets_.size(), 1u);
  EXPECT_EQ(store_sets_[0], 2);
}

TEST_F(BridgeFrames, NothingFromElsewhereLoadsOpensOrIsRead) {
  // Each subframe, if it ever ran, would say so to the page.
  const json walls = run(R"(
    const heard = [];
    window.addEventListener('message', (e) => heard.push(String(e.data)));
    const page = (name) => `<script>parent.postMessage('${name}', '*')</scr` + 'ipt>';
    const frames = {
      data: { src: 'data:text/html,' + encodeURIComponent(page('data')) },
      blob: { src: URL.createObjectURL(new Blob([page('blob')], { type: 'text/html' })) },
      srcdoc: { srcdoc: page('srcdoc') },
      http: { src: 'http://127.0.0.1:9/' },
    };
    for (const attributes of Object.values(frames)) {
      const frame = document.createElement('iframe');
      Object.assign(frame, attributes);
      document.body.append(frame);
    }
    let file;
    try { await fetch('file:///etc/hostname'); file = 'read'; } catch (e) { file = 'refused'; }
    await new Promise((resolve) => setTimeout(resolve, 1500));
    return { heard, opened: window.open('bannerfly://app/overlay.html') === null, file };
  )");
  EXPECT_EQ(walls["heard"], json::array());
  EXPECT_EQ(walls["opened"], true);
  EXPECT_EQ(walls["file"], "refused");

  // Navigating away is ignored: the page stays, its bridge still answers.
  run(R"(location.href = 'data:text/html,elsewhere'; return null;)");
  spin_until([] { return false; }, 1);
  EXPECT_STREQ(webkit_web_view_get_uri(view_), "bannerfly://app/index.html");
  EXPECT_EQ(run(R"(return await window.__bannerfly.invoke('app.name');)"), "Bannerfly");
}

}  // namespace
}  // namespace bf

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
