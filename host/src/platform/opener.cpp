#include "platform/opener.h"

#include <gio/gio.h>

#include <utility>

#include "bridge/command_router.h"

namespace bf {

void launch_with_default_handler(const std::string& url) {
  // Without a callback the result is dropped; the launch never goes
  // through a shell, the URL reaches the handler as one argument.
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

void register_opener_commands(CommandRouter& router, UrlLauncher launch) {
  router.add("opener.open_url",
             [launch = std::move(launch)](const CallContext&, const CommandArgs& args,
                                          const Responder& reply) {
               launch(args.string("url"));
               reply.resolve(nullptr);
             });
}

}  // namespace bf
