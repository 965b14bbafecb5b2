/*
 * Serves the pages embedded in the program to WebKit through a URI scheme of their own, and keeps
 * web views on those pages. Once register_page_scheme has set up a context, WebKit calls
 * serve_asset for requests to the scheme, while keep_to_app_pages decides separately which
 * navigations may go ahead.
 */
#include "app/page_scheme.h"

#include <string>
#include <string_view>

#include "assets/assets.h"
#include "bridge/permissions.h"

namespace bf {
namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  auto asset = lookup_asset(embedded_assets(), webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const gsize size = asset->bytes.size();
  // g_bytes_new copies the data, so the stream stays valid after asset goes out of scope while
  // WebKit is still reading.
  g_autoptr(GBytes) bytes = g_bytes_new(asset->bytes.data(), size);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
}

bool is_app_uri(const char* uri) {
  return uri && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

gboolean keep_to_app_pages(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // FALSE lets WebKit's default handling go on; TRUE says the decision has been made here.
    if (is_app_uri(uri)) return FALSE;  // default: allow
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // New windows are refused whatever their address, the app's own pages included.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace bf
