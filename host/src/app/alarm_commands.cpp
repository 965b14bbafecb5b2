/*
 * Hands alarm commands to the overlay page and matches each reply to the caller that is waiting
 * for it. send files the caller's callback in pending_ under a new id, starts a timer and emits
 * the command with that id. The page's alarm_command_done and the timer both end in answered, so
 * whichever comes first settles the command. The timers and handlers hold a bare pointer to the
 * AlarmCommands object, which must therefore outlive them.
 */
#include "app/alarm_commands.h"

#include <utility>

namespace bf {
namespace {

// The page answers at once; a page still loading (after its web process
// died) gets this long.
constexpr guint kAnswerSeconds = 5;
constexpr const char* kNoAnswer =
    "Bannerfly non ha risposto in tempo: l'overlay si sta riavviando, riprova tra poco.";

struct Timeout {
  AlarmCommands* commands;
  std::string id;
};

}  // namespace

void AlarmCommands::register_commands(CommandRouter& router) {
  router.add("alarm_command_done",
             [this](const CallContext&, const CommandArgs& args, const Responder& reply) {
               // A message that is absent or not a string becomes empty text, so the callback
               // still runs.
               answered(args.string("id"), args.boolean("ok"),
                        args.value_or("message", "").is_string()
                            ? args.value_or("message", "").get<std::string>()
                            : std::string());
               reply.resolve(nullptr);
             });
}

void AlarmCommands::add_actions(GActionMap* app) {
  for (const char* name : {"join", "snooze", "dismiss"}) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    g_signal_connect(action, "activate",
                     G_CALLBACK(+[](GSimpleAction* action, GVariant*, gpointer self) {
                       static_cast<AlarmCommands*>(self)->run(g_action_get_name(G_ACTION(action)));
                     }),
                     this);
    g_action_map_add_action(app, G_ACTION(action));
    g_object_unref(action);
  }
}

void AlarmCommands::send(const std::string& command, Done done) {
  const std::string id = std::to_string(++next_id_);
  // Stored before the command is emitted, so that a reply finds its entry.
  pending_.emplace(id, std::move(done));
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kAnswerSeconds,
      +[](gpointer data) -> gboolean {
        const auto* timeout = static_cast<Timeout*>(data);
        timeout->commands->answered(timeout->id, false, kNoAnswer);
        return G_SOURCE_REMOVE;
      },
      new Timeout{this, id}, +[](gpointer data) { delete static_cast<Timeout*>(data); });
  shell_.emit_to("overlay", "alarm-command", {{"command", command}, {"id", id}});
}

void AlarmCommands::run(const std::string& command) {
  send(command, [command](bool ok, const std::string& message) {
    if (!ok) g_message("%s: %s", command.c_str(), message.c_str());
  });
}

void AlarmCommands::answered(const std::string& id, bool ok, const std::string& message) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // answered already, or timed out
  // Moved out and erased before the call, so the callback runs at most once and may itself send
  // another command.
  Done done = std::move(it->second);
  pending_.erase(it);
  done(ok, message);
}

void AlarmCommands::answer_command_line(GApplicationCommandLine* command_line,
                                        const std::string& command) {
  // The second start waits until its command line is let go.
  g_object_ref(command_line);
  send(command, [command_line](bool ok, const std::string& message) {
    if (!ok) {
      g_application_command_line_printerr(command_line, "bannerfly: %s\n", message.c_str());
      // On a timeout the command-line handler has long since returned 0, so the failure is set on
      // the object itself, before its reference is dropped.
      g_application_command_line_set_exit_status(command_line, 1);
    }
    g_object_unref(command_line);
  });
}

}  // namespace bf
