// Opens URLs with the desktop's default handler.
#pragma once

#include <functional>
#include <string>

namespace bf {

class CommandRouter;

// Hands a URL to whatever opens it; must return at once without waiting for
// the handler program.
using UrlLauncher = std::function<void(const std::string& url)>;

// The desktop's default handler for the URL's scheme, through GIO. Errors
// (no handler installed, say) are dropped: the page does not wait for them.
void launch_with_default_handler(const std::string& url);

// Registers "opener.open_url" (the permission check limits its URLs).
void register_opener_commands(CommandRouter& router,
                              UrlLauncher launch = launch_with_default_handler);

}  // namespace bf
