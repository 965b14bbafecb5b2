#include "app/shell.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "app/page_scheme.h"
#include "bridge/bridge_key.h"
#include "bridge/page_script.h"
#include "bridge/permissions.h"
#include "threads/main_loop.h"

namespace bf {
namespace {

// The signal detail connected in attach spells out this same name, so the two must change
// together.
constexpr const char* kHandlerName = "bannerfly";

// A member that is missing or not a string comes back empty, so an absent key simply fails
// bridge_key_matches.
std::string js_string(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) v = jsc_value_object_get_property(object, name);
  if (!v || !jsc_value_is_string(v)) return {};
  g_autofree char* text = jsc_value_to_string(v);
  return text;
}

// A page call's reply, answered on the UI thread, possibly later than the
// call and from a worker's result. Holds the reply and its script context
// until then.
class PendingReply {
 public:
  // Both objects are only borrowed from the signal that delivered the message, so each gets a
  // reference here, which the destructor gives back.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // An error rejects the page's promise with its text. A good outcome resolves it with a string of
  // JSON text, empty when there is no value.
  void answer(const CallOutcome& outcome) const {
    if (!outcome.ok) {
      webkit_script_message_reply_return_error_message(reply_, outcome.error.c_str());
      return;
    }
    // Bytes that are not valid UTF-8 become the replacement character; with dump's default handler
    // they would throw here instead of giving the page an answer.
    const std::string text =
        outcome.value
            ? outcome.value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            : std::string();
    g_autoptr(JSCValue) value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Runs `source` in the top frame of every page the view loads, before the
// page's own scripts.
void add_start_script(WebKitUserContentManager* content, const std::string& source) {
  // The two null lists put no limit on addresses. The manager keeps its own reference to the
  // script, hence the unref below.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Nothing the pages do is kept on disk (the store lives in the host), and
// the web process gives back what it no longer uses. WebKit checks the web
// process's own memory (its private dirty pages) every 30 s and, above a
// fraction of a limit, frees its caches, collects the pages' garbage and
// hands the allocator's free pages back (malloc_trim). Its default limit is
// the machine's memory, so that never happened and what a final alarm used
// (7 MB of heap after one, measured) stayed taken. Here it happens above
// 30 MB, a little over an idle overlay page's 22-27 MB; above 50 MB compiled
// code goes too. Never killed for its size: the host restarts it at a quiet
// moment instead (web_process_memory.h).
WebKitWebContext* new_page_context() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, 100);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.3);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 0);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", memory, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(memory);
  return context;
}

}  // namespace

Shell::Shell(const CommandRouter& router) : router_(router), context_(new_page_context()) {
  // The pages are served from memory and never browse: no caches to speak of.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context_);
}

void Shell::attach(std::string label, GtkWindow* window, std::string_view page,
                   const WebViewOptions& options) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string key = new_bridge_key();
  add_start_script(content, page_bridge_script(key));
  if (options.max_frame_rate > 0) {
    // defineProperty without a writable flag makes the value read-only to the page. A rate of 30
    // gives {value: 30}; with 0 nothing is defined.
    add_start_script(content, "Object.defineProperty(window, '__bannerflyMaxFrameRate', {value: " +
                                  std::to_string(options.max_frame_rate) + "});");
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);

  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay", options.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
      nullptr);
  // Every page shares the first page's web process: one process instead of
  // one per window, about 30 MB less for a program that runs all day.
  // A related view takes its context from the first view.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second.view;
  // These properties can be set only at construction. The related view is the first by label
  // order, not by age; any registered view would do, as they share one process.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, related ? "related-view" : "web-context",
                   related ? static_cast<gpointer>(related) : static_cast<gpointer>(context_),
                   "user-content-manager", content, "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, !options.autoplay);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  if (options.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // Drops are handled by the window, not the page: nothing is dropped at all.
  gtk_drag_dest_unset(GTK_WIDGET(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(keep_to_app_pages), nullptr);
  // No context menu (it offers reload and navigation).
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);

  const std::string uri = std::string(kAppOrigin) + "/" + std::string(page);
  // label is moved from here, so it->first is the copy to read. If an entry is replaced,
  // destroying its old window leaves the new one alone, because the destroy handler compares
  // window pointers.
  auto it = windows_.insert_or_assign(std::move(label), PageWindow{window, view, uri}).first;
  g_object_set_data_full(G_OBJECT(content), "bf-label", g_strdup(it->first.c_str()), g_free);
  // A plain pointer without a reference: the view already holds the manager, and a reference back
  // would keep both alive for ever.
  g_object_set_data(G_OBJECT(content), "bf-view", view);
  g_object_set_data_full(G_OBJECT(content), "bf-key", g_strdup(key.c_str()), g_free);
  // This handler and the ones below get the Shell as a bare pointer, so it must outlive the
  // windows and views.
  g_signal_connect(content, "script-message-with-reply-received::bannerfly",
                   G_CALLBACK(on_script_message), this);
  // Forget the window once GTK destroys it.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                     auto* shell = static_cast<Shell*>(self);
                     std::erase_if(shell->windows_, [w](const auto& entry) {
                       return GTK_WIDGET(entry.second.window) == w;
                     });
                   }),
                   this);
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        auto* shell = static_cast<Shell*>(self);
        // Read when the signal fires, so a handler set after attach still counts; calling an empty
        // std::function would throw.
        if (shell->web_process_ended_) shell->web_process_ended_(reason);
      }),
      this);

  // The container takes over the new view's floating reference, so the window owns the view and
  // windows_ merely borrows both pointers.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));  // shown with its window
  // Loading comes last: the start scripts, message handler and navigation policy must be in place
  // before the page runs.
  webkit_web_view_load_uri(view, uri.c_str());
}

void Shell::attach_when_shown(std::string label, GtkWindow* window, std::string page,
                              const WebViewOptions& options) {
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                     std::erase_if(static_cast<Shell*>(self)->waiting_, [w](const auto& entry) {
                       return GTK_WIDGET(entry.second.window) == w;
                     });
                   }),
                   this);
  waiting_.insert_or_assign(std::move(label), WaitingPage{window, std::move(page), options});
}

GtkWindow* Shell::window(std::string_view label) const {
  if (auto it = windows_.find(label); it != windows_.end()) return it->second.window;
  auto it = waiting_.find(label);
  return it == waiting_.end() ? nullptr : it->second.window;
}

void Shell::show_and_focus(std::string_view label) {
  if (auto it = waiting_.find(label); it != waiting_.end()) {
    auto node = waiting_.extract(it);
    attach(std::move(node.key()), node.mapped().window, node.mapped().page, node.mapped().options);
  }
  GtkWindow* w = window(label);
  if (!w) return;
  if (auto held = keep_hidden_.find(label); held != keep_hidden_.end()) keep_hidden_.erase(held);
  gtk_widget_show(GTK_WIDGET(w));
  gtk_window_present(w);
}

void Shell::hide_for_user(std::string_view label) {
  GtkWindow* w = window(label);
  if (!w) return;
  // Marked before hiding, so may_show_itself already answers no when the window goes.
  keep_hidden_.emplace(label);
  gtk_widget_hide(GTK_WIDGET(w));
}

bool Shell::is_shown(std::string_view label) const {
  GtkWindow* w = window(label);
  // This is the widget's own visible flag, so a minimised or covered window still counts as shown.
  return w && gtk_widget_get_visible(GTK_WIDGET(w));
}

void Shell::reload_pages() {
  for (const auto& [label, pw] : windows_) {
    // A page may show its own window as it starts (the settings page does
    // when no calendar is set): one the user had hidden stays hidden.
    if (!gtk_widget_get_visible(GTK_WIDGET(pw.window))) keep_hidden_.insert(label);
    webkit_web_view_load_uri(pw.view, pw.uri.c_str());
  }
}

void Shell::terminate_web_process() const {
  if (!windows_.empty()) webkit_web_view_terminate_web_process(windows_.begin()->second.view);
}

void Shell::emit_all(std::string_view event, const nlohmann::json& payload) const {
  for (const auto& [label, pw] : windows_) dispatch_event(pw.view, event, payload);
}

void Shell::emit_to(std::string_view label, std::string_view event,
                    const nlohmann::json& payload) const {
  auto it = windows_.find(label);
  if (it != windows_.end()) dispatch_event(it->second.view, event, payload);
}

void Shell::dispatch_event(WebKitWebView* view, std::string_view event,
                           const nlohmann::json& payload) const {
  const auto dump = [](const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // Both arguments are written as JSON, which is also valid script, so a quote inside them cannot
  // end a string early. Event "tick" with payload {"n":1} becomes dispatch("tick", {"n":1}). The
  // leading test turns the call into nothing on a page without the bridge object.
  const std::string script = "window.__bannerfly && window.__bannerfly.dispatch(" +
                             dump(std::string(event)) + ", " + dump(payload) + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void Shell::report_activity() const {
  static constexpr const char* kScript =
      "JSON.stringify({visibility: document.visibilityState,"
      " animations: document.getAnimations().map("
      "(a) => a.animationName || a.transitionProperty || a.id || 'script'),"
      " elements: document.getElementsByTagName('*').length})";
  for (const auto& [label, pw] : windows_) {
    // The result arrives later, when the window's entry may be gone, so the callback gets its own
    // copy of the label and frees it.
    webkit_web_view_evaluate_javascript(
        pw.view, kScript, -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          g_autofree char* label = static_cast<char*>(data);
          g_autoptr(JSCValue) value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          // A page that could not be evaluated prints null rather than losing its line.
          g_autofree char* json = value ? jsc_value_to_string(value) : g_strdup("null");
          std::printf("page %s %s\n", label, json);
          std::fflush(stdout);
        },
        g_strdup(label.c_str()));
  }
}

gboolean Shell::on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  // The label and key come from what attach stored on this view's manager, so nothing in the
  // message can choose them.
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), "bf-label"));
  auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(manager), "bf-view"));
  const char* key = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), "bf-key"));
  static_cast<Shell*>(self)->handle_message(label ? label : "", key ? key : "", view, message,
                                            reply);
  return TRUE;  // every message is answered, now or later
}

void Shell::handle_message(std::string_view label, std::string_view key, WebKitWebView* view,
                           JSCValue* message, WebKitScriptMessageReply* reply) const {
  CallContext ctx;
  ctx.label = std::string(label);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  ctx.page_uri = uri ? uri : "";

  // The responder's callback and the posted task share the reply, which is released once the last
  // holder is gone.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  // Answered on the UI thread, whichever thread the handler answers from.
  Responder responder([pending](CallOutcome outcome) {
    post_to_main_loop([pending, outcome = std::move(outcome)] { pending->answer(outcome); });
  });

  if (!jsc_value_is_object(message)) {
    responder.reject("invalid message");
    return;
  }
  // A subframe, or any script but the top frame's bridge, has no key.
  ctx.from_top_frame = bridge_key_matches(key, js_string(message, "key"));
  // A wrong key does not stop the call here: it reaches the router with from_top_frame false. The
  // args member is passed on as unparsed text.
  router_.dispatch(ctx, js_string(message, "cmd"), js_string(message, "args"), responder);
}

}  // namespace bf
