/*
 * Keeps the page's last saved state and next due time, and offers them to the page through two
 * router commands. A save checks both arguments before it changes anything, so a refused call
 * leaves the earlier state and due time in place. free_until() answers from the due time alone.
 */
#include "recovery/scheduler_memory.h"

#include <utility>

namespace bf {

std::string SchedulerMemory::save(nlohmann::json state) {
  if (!state.is_object()) return "expected an object";
  // The size is that of the serialised text; the replace handler keeps invalid UTF-8 from making
  // dump() throw.
  const std::size_t size =
      state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
  if (size > kMaxStateBytes) {
    return "stato di " + std::to_string(size) + " byte, oltre il massimo di " +
           std::to_string(kMaxStateBytes);
  }
  state_ = std::move(state);
  return {};
}

bool SchedulerMemory::free_until(Clock::time_point until) const {
  if (!next_due_known_) return false;
  if (!next_due_) return true;
  const double until_ms = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(until.time_since_epoch()).count());
  // Strict: a reminder due exactly at `until` means the time is not free.
  return *next_due_ > until_ms;
}

void register_scheduler_memory_commands(CommandRouter& router, SchedulerMemory& memory) {
  router.add("save_scheduler_state",
             [&memory](const CallContext&, const CommandArgs& args, const Responder& reply) {
               const CommandArgs fields = args.refusing_duplicates();
               // Absent: the page did not say, and the last time it told stands.
               const nlohmann::json next =
                   fields.value_or("nextDueAt", nlohmann::json(nlohmann::json::value_t::discarded));
               // A discarded value marks an absent member, which keeps it apart from an explicit
               // null: null clears the due time, absence leaves it alone.
               if (!next.is_null() && !next.is_number() && !next.is_discarded()) {
                 throw ArgsError("save_scheduler_state", "nextDueAt", "expected a number or null");
               }
               const std::string refused = memory.save(fields.value("state"));
               if (!refused.empty()) throw ArgsError("save_scheduler_state", "state", refused);
               if (next.is_number()) memory.set_next_due(next.get<double>());
               if (next.is_null()) memory.set_next_due(std::nullopt);
               reply.resolve(nullptr);
             });

  router.add("load_scheduler_state",
             [&memory](const CallContext&, const CommandArgs&, const Responder& reply) {
               reply.resolve(memory.load());
             });
}

}  // namespace bf
