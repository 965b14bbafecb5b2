#include "platform/opener.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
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
             [launch = std::move(launch)](const CallContext&, const CallArgs& args,
                                          const Responder& reply) {
               auto url = args.value.find("url");
               if (url == args.value.end() || !url->is_string()) {
                 throw std::invalid_argument("missing or invalid argument `url`");
               }
               launch(url->get<std::string>());
               reply.resolve(nullptr);
             });
}

}  // namespace bf
