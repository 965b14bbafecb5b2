// The window shell: windows labelled "main" and "overlay", each with a web
// view that shows an embedded page, the channel from page scripts to the
// command router, and page events from the host to the pages.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "bridge/command_router.h"

namespace bf {

struct PageWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string uri;  // of the page it shows
};

struct WebViewOptions {
  bool transparent = false;
  bool autoplay = false;  // audio may start without a user gesture
  // The most frames per second the page's own animation loops should run,
  // given to it as window.__bannerflyMaxFrameRate; 0: the display's rate.
  int max_frame_rate = 0;
};

class Shell {
 public:
  explicit Shell(const CommandRouter& router);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Adds a web view showing `page` (e.g. "index.html") to `window` and
  // registers the pair under `label`.
  void attach(std::string label, GtkWindow* window, std::string_view page,
              const WebViewOptions& options);

  // The same, but the view is made and its page loaded only when the window
  // is first shown by show_and_focus: until then the web process holds one
  // page less. Events sent to it before then are not kept: a page reads
  // what it shows as it starts.
  void attach_when_shown(std::string label, GtkWindow* window, std::string page,
                         const WebViewOptions& options);

  // nullptr when no window has that label (or it was destroyed).
  GtkWindow* window(std::string_view label) const;

  // Shows the window (loading its page first when that waited for it), then
  // gives it the keyboard focus.
  void show_and_focus(std::string_view label);

  bool is_shown(std::string_view label) const;

  // Hides the window as the user asked (closing it).
  void hide_for_user(std::string_view label);

  // Whether the window's page may show it: not once the user has closed it,
  // nor after a reload of the pages while it was hidden, until the user
  // shows it (show_and_focus). A page still starting when the user closed
  // its window would otherwise show it again.
  bool may_show_itself(std::string_view label) const { return !keep_hidden_.contains(label); }

  // Called for each view whose web process has ended. Every page shares one
  // web process, so one death calls it once per view.
  void on_web_process_ended(std::function<void(WebKitWebProcessTerminationReason)> handler) {
    web_process_ended_ = std::move(handler);
  }

  // Loads every page again (in a new web process when theirs has ended);
  // each window stays shown or hidden as it is.
  void reload_pages();

  // Ends the pages' web process; on_web_process_ended follows.
  void terminate_web_process() const;

  // Delivers a page event to every window, or to one.
  void emit_all(std::string_view event, const nlohmann::json& payload) const;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) const;

  // Prints one line per page on standard output: "page {label} {json}" with
  // the page's visibility, the names of the animations it runs and how many
  // elements it holds.
  void report_activity() const;

 private:
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  // `key` is the view's bridge key, which the top frame's script sends.
  void handle_message(std::string_view label, std::string_view key, WebKitWebView* view,
                      JSCValue* message, WebKitScriptMessageReply* reply) const;
  void dispatch_event(WebKitWebView* view, std::string_view event,
                      const nlohmann::json& payload) const;

  const CommandRouter& router_;
  WebKitWebContext* context_ = nullptr;
  struct WaitingPage {
    GtkWindow* window = nullptr;
    std::string page;
    WebViewOptions options;
  };

  std::map<std::string, PageWindow, std::less<>> windows_;
  std::map<std::string, WaitingPage, std::less<>> waiting_;  // attach_when_shown, not shown yet
  std::set<std::string, std::less<>> keep_hidden_;
  std::function<void(WebKitWebProcessTerminationReason)> web_process_ended_;
};

}  // namespace bf
