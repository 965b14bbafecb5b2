#include "bridge/command_router.h"

#include <atomic>

#include "bridge/permissions.h"

namespace bf {

struct Responder::Shared {
  std::function<void(CallOutcome)> deliver;
  std::atomic<bool> answered{false};

  void answer(CallOutcome outcome) {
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
  handlers_[std::move(name)] = std::move(handler);
}

void CommandRouter::dispatch(const CallContext& ctx, std::string_view command,
                             std::string_view args_text, const Responder& reply) const {
  CallArgs args;
  args.text = std::string(args_text.empty() ? "{}" : args_text);
  try {
    args.value = nlohmann::json::parse(args.text);
  } catch (const nlohmann::json::exception&) {
    reply.reject("invalid args for command " + std::string(command));
    return;
  }
  if (!args.value.is_object()) {
    reply.reject("invalid args for command " + std::string(command));
    return;
  }

  std::string why;
  if (!is_call_allowed(ctx.page_uri, ctx.label, ctx.from_top_frame, command, args.value, &why)) {
    reply.reject(why);
    return;
  }
  auto it = handlers_.find(command);
  if (it == handlers_.end()) {
    reply.reject("unknown command " + std::string(command));
    return;
  }
  try {
    it->second(ctx, args, reply);
  } catch (const std::exception& e) {
    reply.reject(e.what());
  }
}

}  // namespace bf
