#include "bridge/command_router.h"

#include <atomic>
#include <set>
#include <stdexcept>
#include <vector>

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

nlohmann::json parse_json_strict(std::string_view text) {
  // One set of member names per object being parsed, innermost last.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto check = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) {
      open_objects.emplace_back();
    } else if (event == E::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == E::key && !open_objects.empty()) {
      const auto& name = parsed.get_ref<const std::string&>();
      if (!open_objects.back().insert(name).second && duplicate.empty()) duplicate = name;
    }
    return true;
  };
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text, check);
  } catch (const nlohmann::json::exception& e) {
    throw std::invalid_argument(e.what());
  }
  if (!duplicate.empty()) throw std::invalid_argument("duplicate field `" + duplicate + "`");
  return value;
}

}  // namespace bf
