#include "app/host_commands.h"

#include <utility>

#include "ical/events.h"
#include "overlay/overlay_commands.h"
#include "platform/identity.h"

namespace bf {
namespace {

// A large feed takes some milliseconds to parse: it is parsed off the UI
// thread so that the overlay's animations never stall.
// `url` and `owner_email` tell whose calendar it is (either may be empty).
void parse_in_background(WorkerPool& parsing, std::string text, double from, double to,
                         std::string url, std::string owner_email, Responder reply) {
  // Parsing is bounded work (well under a second): it runs to its end.
  parsing.submit([text = std::move(text), from, to, url = std::move(url),
                  owner_email = std::move(owner_email),
                  reply = std::move(reply)](const std::stop_token&) {
    // The task owns its text, url and owner_email, because the handler that submitted it may have
    // returned by now.
    ParseOutcome outcome = parse_events(text, from, to, {url, owner_email});
    // Only a failure of the whole parse rejects the call. Events that were lost still resolve it,
    // and are reported next to those that were read.
    if (!outcome.ok) {
      reply.reject(outcome.error);
      return;
    }
    // With nothing lost the page gets just {"count": 0}: line and reason are present only when the
    // count is above zero, and describe the first loss.
    nlohmann::json lost = {{"count", outcome.lost.count}};
    if (outcome.lost.count > 0) {
      lost["line"] = outcome.lost.first_line;
      lost["reason"] = std::move(outcome.lost.first_reason);
    }
    const nlohmann::json left_out = {{"cancelled", outcome.left_out.cancelled},
                                     {"declined", outcome.left_out.declined},
                                     {"overLimit", outcome.left_out.over_limit}};
    reply.resolve(
        {{"events", std::move(outcome.events)}, {"lost", std::move(lost)}, {"leftOut", left_out}});
  });
}

// An optional text argument: absent or null reads as empty.
std::string optional_string(const CommandArgs& args, std::string_view name) {
  // The null test comes first so that args.string is asked only for a value that is there; a value
  // of another type still goes through its check.
  return args.value_or(name, nullptr).is_null() ? std::string() : args.string(name);
}

}  // namespace

void register_host_commands(CommandRouter& router, Shell& shell,
                            std::shared_ptr<OverlayState> state, OverlayWindowOps& overlay,
                            DownloadPool& downloads, WorkerPool& parsing) {
  register_overlay_commands(router, std::move(state), overlay);

  router.add("fetch_ical",
             [&downloads](const CallContext&, const CommandArgs& args, const Responder& reply) {
               downloads.fetch(args.string("url"), [reply](const FetchOutcome& outcome) {
                 if (outcome.ok) {
                   reply.resolve(outcome.text);
                 } else {
                   reply.reject(outcome.text);
                 }
               });
             });

  router.add("parse_events",
             [&parsing](const CallContext&, const CommandArgs& args, const Responder& reply) {
               // Read in this order, so that the first bad argument is the one named.
               std::string text = args.string("text");
               const double from = args.number("from");
               const double to = args.number("to");
               std::string url = optional_string(args, "url");
               std::string owner_email = optional_string(args, "ownerEmail");
               parse_in_background(parsing, std::move(text), from, to, std::move(url),
                                   std::move(owner_email), reply);
             });

  router.add("event.emit",
             [&shell](const CallContext&, const CommandArgs& args, const Responder& reply) {
               shell.emit_all(args.string("event"), args.value_or("payload", nullptr));
               reply.resolve(nullptr);
             });

  router.add("event.emit_to",
             [&shell](const CallContext&, const CommandArgs& args, const Responder& reply) {
               const std::string& target = args.string("target");
               shell.emit_to(target, args.string("event"), args.value_or("payload", nullptr));
               reply.resolve(nullptr);
             });

  router.add("window.show",
             [&shell](const CallContext& ctx, const CommandArgs&, const Responder& reply) {
               GtkWindow* w = shell.window(ctx.label);
               if (w && shell.may_show_itself(ctx.label)) gtk_widget_show(GTK_WIDGET(w));
               reply.resolve(nullptr);
             });

  // The settings page hides its window on Esc, as the close button does;
  // the overlay's showing and hiding belong to its flights alone.
  router.add("window.hide",
             [&shell](const CallContext& ctx, const CommandArgs&, const Responder& reply) {
               if (ctx.label == "main") shell.hide_for_user(ctx.label);
               reply.resolve(nullptr);
             });

  router.add("window.set_focus",
             [&shell](const CallContext& ctx, const CommandArgs&, const Responder& reply) {
               GtkWindow* w = shell.window(ctx.label);
               if (w && shell.may_show_itself(ctx.label)) gtk_window_present(w);
               reply.resolve(nullptr);
             });

  router.add("app.version", [](const CallContext&, const CommandArgs&, const Responder& reply) {
    reply.resolve(std::string(kVersion));
  });
  router.add("app.name", [](const CallContext&, const CommandArgs&, const Responder& reply) {
    reply.resolve(std::string(kProductName));
  });
}

}  // namespace bf
