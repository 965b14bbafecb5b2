#include "app/shell.h"

#include <cstdio>

#include "assets/assets.h"
#include "bridge/bridge_key.h"
#include "bridge/page_script.h"
#include "bridge/permissions.h"

namespace bf {
namespace {

constexpr const char* kHandlerName = "bannerfly";

// Serves bannerfly://app/<path> from the embedded pages.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  auto asset = lookup_asset(embedded_assets(), webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = asset->bytes.size();
  GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool is_app_uri(const char* uri) {
  return uri && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
}

// Pages never navigate away from the embedded pages and never open windows:
// a dropped file or link, or a stray link, is simply ignored.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_app_uri(uri)) return FALSE;  // default: allow
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

std::string js_string(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

// What a reply needs after the handler has answered, possibly later and from
// another thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  CallOutcome outcome;
};

gboolean finish_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  const CallOutcome& o = pending->outcome;
  if (o.ok) {
    const std::string text =
        o.value ? o.value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                : std::string();
    JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending->reply, o.error.c_str());
  }
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
  return G_SOURCE_REMOVE;
}

}  // namespace

Shell::Shell(const CommandRouter& router) : router_(router) {
  // Nothing the pages do is kept on disk: the store lives in the host.
  context_ = webkit_web_context_new_ephemeral();
  // The pages are served from memory and never browse: no caches to speak of.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), serve_asset,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAppScheme).c_str());
}

void Shell::attach(std::string label, GtkWindow* window, std::string_view page,
                   const WebViewOptions& options) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string key = new_bridge_key();
  WebKitUserScript* script =
      webkit_user_script_new(page_bridge_script(key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);

  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay", options.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
      nullptr);
  // Every page shares the first page's web process: one process instead of
  // one per window, about 30 MB less for a program that runs all day.
  // A related view takes its context from the first view.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second.view;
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
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  // No context menu (it offers reload and navigation).
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);

  auto it = windows_.insert_or_assign(std::move(label), PageWindow{window, view}).first;
  g_object_set_data_full(G_OBJECT(content), "bf-label", g_strdup(it->first.c_str()), g_free);
  g_object_set_data(G_OBJECT(content), "bf-view", view);
  g_object_set_data_full(G_OBJECT(content), "bf-key", g_strdup(key.c_str()), g_free);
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

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));  // shown with its window
  const std::string uri = std::string(kAppOrigin) + "/" + std::string(page);
  webkit_web_view_load_uri(view, uri.c_str());
}

GtkWindow* Shell::window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window;
}

void Shell::show_and_focus(std::string_view label) const {
  GtkWindow* w = window(label);
  if (!w) return;
  gtk_widget_show(GTK_WIDGET(w));
  gtk_window_present(w);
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
    webkit_web_view_evaluate_javascript(
        pw.view, kScript, -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer label) {
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          char* json = value ? jsc_value_to_string(value) : g_strdup("null");
          std::printf("page %s %s\n", static_cast<char*>(label), json);
          std::fflush(stdout);
          g_free(json);
          if (value) g_object_unref(value);
          g_free(label);
        },
        g_strdup(label.c_str()));
  }
}

gboolean Shell::on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) {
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

  webkit_script_message_reply_ref(reply);
  JSCContext* js_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  Responder responder([reply, js_context](CallOutcome outcome) {
    // Always posted, so that an answer from a worker thread runs on the UI
    // thread (invoking would run it on the worker while the loop is idle).
    // At default priority: an idle-priority answer waits behind redraws and
    // is overtaken by page events sent after it (a demo request arriving
    // just after a flight's end would find the flight still running).
    g_idle_add_full(G_PRIORITY_DEFAULT, finish_reply,
                    new PendingReply{reply, js_context, std::move(outcome)}, nullptr);
  });

  if (!jsc_value_is_object(message)) {
    responder.reject("invalid message");
    return;
  }
  // A subframe, or any script but the top frame's bridge, has no key.
  ctx.from_top_frame = bridge_key_matches(key, js_string(message, "key"));
  router_.dispatch(ctx, js_string(message, "cmd"), js_string(message, "args"), responder);
}

}  // namespace bf
