/*
 * Checks which calls a page may make, how bridge keys are made and compared, and that the opener
 * passes on permitted addresses alone. A call is judged by page address, window label, whether it
 * came through the top frame's bridge script, operation and arguments, and the big table varies
 * these one by one. Refusals must also carry the right message. The opener test then goes through
 * a router with a recording launcher, so nothing is really opened.
 */
#include "bridge/permissions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bridge_key.h"
#include "bridge/command_router.h"
#include "platform/opener.h"
#include "test_support.h"

namespace bf {
namespace {

using nlohmann::json;

constexpr const char* kMainPage = "bannerfly://app/index.html";
constexpr const char* kOverlayPage = "bannerfly://app/overlay.html";

// One call and its expected verdict. The flag for the bridge script is not part of it, because the
// loop tries each row with both values.
struct Case {
  const char* uri;
  const char* label;
  const char* operation;
  json args;
  bool allowed;
};

TEST(Permissions, TableOfCalls) {
  // An empty object, not null, stands for a call without arguments.
  const json none = json::object();
  const std::vector<Case> cases = {
      // the host's own commands, from both windows
      {kOverlayPage, "overlay", "fetch_ical", {{"url", "https://x/basic.ics"}}, true},
      {kOverlayPage, "overlay", "set_click_rects", {{"rects", json::array()}}, true},
      {kOverlayPage, "overlay", "set_flight_active", {{"active", true}}, true},
      {kOverlayPage, "overlay", "set_view_band", {{"top", 0}, {"height", 1}}, true},
      {kOverlayPage, "overlay", "save_scheduler_state", {{"state", json::object()}}, true},
      {kOverlayPage, "overlay", "load_scheduler_state", none, true},
      {kMainPage, "main", "save_scheduler_state", {{"state", json::object()}}, false},
      {kMainPage, "main", "load_scheduler_state", none, false},
      {kMainPage, "main", "parse_events", none, true},
      {kOverlayPage, "overlay", "set_day_agenda", {{"meetings", json::array()}}, true},
      {kMainPage, "main", "get_day_agenda", none, true},
      // granted facilities
      {kMainPage, "main", "store.load", {{"path", "settings.json"}}, true},
      {kOverlayPage,
       "overlay",
       "store.get",
       {{"path", "settings.json"}, {"key", "settings"}},
       true},
      {kMainPage, "main", "store.save", none, true},
      {kMainPage, "main", "event.emit", {{"event", "settings-changed"}}, true},
      {kMainPage, "main", "event.emit_to", {{"target", "overlay"}}, true},
      {kOverlayPage, "overlay", "event.listen", none, true},
      {kOverlayPage, "overlay", "window.show", none, true},
      {kMainPage, "main", "window.set_focus", none, true},
      {kMainPage, "main", "window.is_visible", none, true},
      {kMainPage, "main", "autostart.enable", none, true},
      {kMainPage, "main", "autostart.is_enabled", none, true},
      {kMainPage, "main", "app.version", none, true},
      {kMainPage, "main", "app.name", none, true},
      {kMainPage, "main", "tray.set_tooltip", none, true},
      {"bannerfly://app", "main", "app.name", none, true},
      {"bannerfly://app/index.html?x=1#top", "main", "app.name", none, true},
      // the opener: only web, mail and phone addresses
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "https://meet.google.com/abc"}}, true},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "http://example.com/"}}, true},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "mailto:a@b.it"}}, true},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "tel:+390612345"}}, true},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "https://meet.jit.si/TeamSync"}}, true},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "jitsi-meet://meet.jit.si/x"}}, false},
      {kOverlayPage,
       "overlay",
       "opener.open_url",
       {{"url", "zoommtg://zoom.us/join?confno=1"}},
       false},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "msteams:/l/meetup-join/x"}}, false},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "file:///etc/passwd"}}, false},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "javascript:alert(1)"}}, false},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", " https://x"}}, false},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "HTTPS://X"}}, false},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "httpx://x"}}, false},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", "https:x"}}, false},
      {kOverlayPage, "overlay", "opener.open_url", {{"url", 42}}, false},
      {kOverlayPage, "overlay", "opener.open_url", none, false},
      // window operations that are not granted
      {kOverlayPage, "overlay", "window.set_ignore_cursor_events", {{"ignore", false}}, false},
      {kMainPage, "main", "window.create", none, false},
      {kMainPage, "main", "window.close", none, false},
      {kMainPage, "main", "window.set_always_on_top", none, false},
      {kMainPage, "main", "window.set_size", none, false},
      {kMainPage, "main", "window.set_position", none, false},
      {kMainPage, "main", "tray.", none, false},
      {kMainPage, "main", "", none, false},
      // pages from anywhere else get nothing, not even the host's commands
      {"https://evil.example/", "main", "store.get", none, false},
      {"http://127.0.0.1:5173/index.html", "main", "app.name", none, false},
      {"file:///work/dist/index.html", "overlay", "set_click_rects", none, false},
      {"bannerfly://evil/index.html", "main", "store.get", none, false},
      {"bannerfly://app.evil/index.html", "main", "store.get", none, false},
      {"bannerfly://app@evil/index.html", "main", "store.get", none, false},
      {"bannerfly://app:8080/index.html", "main", "store.get", none, false},
      {"about:blank", "main", "fetch_ical", none, false},
      {"", "main", "app.name", none, false},
      // only the two windows
      {kMainPage, "devtools", "app.name", none, false},
      {kMainPage, "", "fetch_ical", none, false},
      {kMainPage, "Main", "app.name", none, false},
  };
  for (const auto& c : cases) {
    // A marker value, so that the check below can tell whether an allowed call wrote to the
    // reason.
    std::string why = "untouched";
    const CommandArgs args(c.operation, c.args);
    // The true here says the call came from the top frame's bridge script.
    const bool allowed = is_call_allowed(c.uri, c.label, true, c.operation, args, &why);
    EXPECT_EQ(allowed, c.allowed) << c.uri << " " << c.label << " " << c.operation << " "
                                  << c.args.dump();
    if (allowed) {
      EXPECT_EQ(why, "untouched") << c.operation;
    } else {
      // Compares just the beginning, as a refusal may add detail, such as "for this URL" from the
      // opener.
      EXPECT_TRUE(why.starts_with("command " + std::string(c.operation) + " not allowed")) << why;
    }
    // The same call from anything but the top frame's bridge script (a
    // subframe, or a script without the key) is refused outright.
    std::string refused;
    // Even rows that are allowed above must fail here, so this condition outranks address, label
    // and operation.
    EXPECT_FALSE(is_call_allowed(c.uri, c.label, false, c.operation, args, &refused));
    // Exact this time: the message has no added detail, whatever the arguments were.
    EXPECT_EQ(refused, "command " + std::string(c.operation) + " not allowed");
  }
}

TEST(BridgeKey, EachViewGetsAnUnguessableKeyThatOnlyItselfMatches) {
  const std::string key = new_bridge_key();
  // 64 hexadecimal digits of 4 bits each leave room for 256 bits.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  // A fixed or cached key would pass the checks on length and alphabet but fail here.
  EXPECT_NE(new_bridge_key(), key);

  std::string one_off = key;
  // Picks a digit that differs from the last one whatever that is, so the two keys are equally
  // long and differ in exactly one place.
  one_off.back() = one_off.back() == '0' ? '1' : '0';
  const struct {
    std::string expected;
    std::string given;
    bool matches;
  } cases[] = {
      {key, key, true},
      {key, "", false},         // a message without a key
      {key, one_off, false},    // a guess that is nearly right
      {key, key + "0", false},  // longer
      {key, key.substr(0, 63), false},
      {"", "", false},  // a view without a key accepts nothing
  };
  // Two empty strings are equal as text yet must not match, so plain equality is not enough.
  for (const auto& c : cases) {
    EXPECT_EQ(bridge_key_matches(c.expected, c.given), c.matches) << c.expected << " / " << c.given;
  }
}

// The opener hands an allowed URL, as one string, to the launcher and answers
// at once; a refused URL never reaches it.
TEST(Opener, LaunchesOnlyPermittedUrls) {
  std::vector<std::string> launched;
  CommandRouter router;
  // The launcher is a callback that records the address; it holds a reference to the list, which
  // therefore has to be declared before the router.
  register_opener_commands(router, [&](const std::string& url) { launched.push_back(url); });

  // Quotes, a semicolon, an ampersand and spaces would break the address apart if it passed
  // through a shell or were split into words; the last check expects it back unchanged.
  const std::string meet = "https://meet.google.com/abc-defg-hij?authuser=0&x='; rm -rf ~'";
  auto opened = test::call(router, "opener.open_url", {{"url", meet}}, "overlay", kOverlayPage);
  EXPECT_TRUE(opened.ok) << opened.error;
  // Success resolves with null, since the page gets no result from the launched program.
  EXPECT_EQ(opened.value, json(nullptr));

  // A scheme the permission table refuses as well, sent here through the router to see the error a
  // page receives.
  auto refused = test::call(router, "opener.open_url", {{"url", "zoommtg://zoom.us/join"}},
                            "overlay", kOverlayPage);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "command opener.open_url not allowed for this URL");

  // Exactly one entry: the permitted address was launched once and the refused one left no trace.
  EXPECT_EQ(launched, std::vector<std::string>{meet});
}

}  // namespace
}  // namespace bf
