// The app's own scheme: the embedded pages served from memory, and the
// navigation policy that keeps a web view on them.
#pragma once

#include <webkit2/webkit2.h>

namespace bf {

// Serves bannerfly://app/<path> from the embedded pages in `context`, as a
// secure, CORS-enabled scheme.
void register_page_scheme(WebKitWebContext* context);

// A "decide-policy" handler: pages never navigate away from the embedded
// pages and never open windows; a dropped file or link, or a stray link, is
// simply ignored.
gboolean keep_to_app_pages(WebKitWebView* view, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer data);

}  // namespace bf
