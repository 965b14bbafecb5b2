/*
 * Turns a page's command call into one handler run and one answer. Dispatch parses the arguments
 * first, because the permission check reads them, then checks permission, then looks the name up.
 * Copies of a Responder share one Shared, so a handler may keep a copy and answer after dispatch
 * has returned.
 */
#include "bridge/command_router.h"

#include <atomic>

#include "bridge/permissions.h"

namespace bf {

struct Responder::Shared {
  std::function<void(CallOutcome)> deliver;
  std::atomic<bool> answered{false};

  void answer(CallOutcome outcome) {
    // The atomic exchange lets one caller see false; a later or simultaneous answer sees true and
    // is dropped.
    if (answered.exchange(true)) return;
    deliver(std::move(outcome));
  }
};

Responder::Responder(std::function<void(CallOutcome)> deliver)
    : shared_(std::make_shared<Shared>()) {
  shared_->deliver = std::move(deliver);
}

void Responder::resolve(nlohmann::json value) const {
  shared_->answer(CallOutcome{true, std::move(value), {}});
}

void Responder::resolve_undefined() const { shared_->answer(CallOutcome{true, std::nullopt, {}}); }

void Responder::reject(std::string error) const {
  shared_->answer(CallOutcome{false, std::nullopt, std::move(error)});
}

void CommandRouter::add(std::string name, CommandHandler handler) {
  // Adding a name again replaces its handler.
  handlers_[std::move(name)] = std::move(handler);
}

void CommandRouter::dispatch(const CallContext& ctx, std::string_view command,
                             std::string_view args_text, const Responder& reply) const {
  std::string text(args_text.empty() ? "{}" : args_text);
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) {  // also the "discarded" parse failure
    reply.reject("invalid args for command " + std::string(command));
    return;
  }
  const CommandArgs args(std::string(command), std::move(value), std::move(text));

  std::string why;
  // Checked before the lookup, so a forbidden name gets the refusal text whether or not a handler
  // exists.
  if (!is_call_allowed(ctx.page_uri, ctx.label, ctx.from_top_frame, command, args, &why)) {
    reply.reject(why);
    return;
  }
  auto it = handlers_.find(command);
  if (it == handlers_.end()) {
    reply.reject("unknown command " + std::string(command));
    return;
  }
  try {
    // If the handler answered before throwing, the reject below has no effect.
    it->second(ctx, args, reply);
  } catch (const std::exception& e) {
    reply.reject(e.what());
  }
}

}  // namespace bf
