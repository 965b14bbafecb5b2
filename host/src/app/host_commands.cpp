#include "app/host_commands.h"

#include <thread>

#include "ical/events.h"
#include "net/feed_download.h"
#include "platform/identity.h"

namespace bf {
namespace {

// The member `name` of the arguments when `is_type` holds for it.
const nlohmann::json& typed_arg(const CallArgs& args, const char* name, std::string_view command,
                                bool (nlohmann::json::*is_type)() const noexcept,
                                const char* expected) {
  auto it = args.value.find(name);
  if (it == args.value.end() || !((*it).*is_type)()) {
    throw ArgsError(command, name, std::string("expected ") + expected);
  }
  return *it;
}

std::string string_arg(const CallArgs& args, const char* name, std::string_view command) {
  return typed_arg(args, name, command, &nlohmann::json::is_string, "a string").get<std::string>();
}

double number_arg(const CallArgs& args, const char* name, std::string_view command) {
  return typed_arg(args, name, command, &nlohmann::json::is_number, "a number").get<double>();
}

// A large feed takes some milliseconds to parse: it is parsed off the UI
// thread so that the overlay's animations never stall.
void parse_in_background(std::string text, double from, double to, Responder reply) {
  std::thread([text = std::move(text), from, to, reply = std::move(reply)] {
    ParseOutcome outcome = parse_events(text, from, to);
    if (outcome.ok) {
      nlohmann::json lost = {{"count", outcome.lost.count}};
      if (outcome.lost.count > 0) {
        lost["line"] = outcome.lost.first_line;
        lost["reason"] = std::move(outcome.lost.first_reason);
      }
      reply.resolve({{"events", std::move(outcome.events)}, {"lost", std::move(lost)}});
    } else {
      reply.reject(outcome.error);
    }
  }).detach();
}

}  // namespace

void register_host_commands(CommandRouter& router, Shell& shell,
                            const std::shared_ptr<OverlayState>& state, OverlayWindowOps& overlay) {
  router.add("set_click_rects",
             [state, &overlay](const CallContext&, const CallArgs& args, const Responder& reply) {
               set_click_rects(*state, overlay, args.text);
               reply.resolve(nullptr);
             });

  router.add("set_flight_active",
             [state, &overlay](const CallContext&, const CallArgs& args, const Responder& reply) {
               set_flight_active(*state, overlay, args.text);
               reply.resolve(nullptr);
             });

  router.add("fetch_ical", [](const CallContext&, const CallArgs& args, const Responder& reply) {
    fetch_feed_async(string_arg(args, "url", "fetch_ical"), [reply](FetchOutcome outcome) {
      if (outcome.ok) {
        reply.resolve(std::move(outcome.text));
      } else {
        reply.reject(std::move(outcome.text));
      }
    });
  });

  router.add("parse_events", [](const CallContext&, const CallArgs& args, const Responder& reply) {
    parse_in_background(string_arg(args, "text", "parse_events"),
                        number_arg(args, "from", "parse_events"),
                        number_arg(args, "to", "parse_events"), reply);
  });

  router.add("event.emit", [&shell](const CallContext&, const CallArgs& args,
                                    const Responder& reply) {
    shell.emit_all(string_arg(args, "event", "event.emit"), args.value.value("payload", nullptr));
    reply.resolve(nullptr);
  });

  router.add("event.emit_to", [&shell](const CallContext&, const CallArgs& args,
                                       const Responder& reply) {
    shell.emit_to(string_arg(args, "target", "event.emit_to"),
                  string_arg(args, "event", "event.emit_to"), args.value.value("payload", nullptr));
    reply.resolve(nullptr);
  });

  router.add("window.show",
             [&shell](const CallContext& ctx, const CallArgs&, const Responder& reply) {
               if (GtkWindow* w = shell.window(ctx.label)) gtk_widget_show(GTK_WIDGET(w));
               reply.resolve(nullptr);
             });

  router.add("window.set_focus",
             [&shell](const CallContext& ctx, const CallArgs&, const Responder& reply) {
               if (GtkWindow* w = shell.window(ctx.label)) gtk_window_present(w);
               reply.resolve(nullptr);
             });

  router.add("app.version", [](const CallContext&, const CallArgs&, const Responder& reply) {
    reply.resolve(std::string(kVersion));
  });
  router.add("app.name", [](const CallContext&, const CallArgs&, const Responder& reply) {
    reply.resolve(std::string(kProductName));
  });
}

}  // namespace bf
