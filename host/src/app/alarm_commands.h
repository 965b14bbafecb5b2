// The keyboard's answers to a final alarm, in the running instance: the
// application actions "join", "snooze" and "dismiss" (over D-Bus, from the
// global shortcuts, or `gapplication action`), and the command lines of
// `bannerfly --join/--snooze/--dismiss`. The overlay page, which holds the
// alarm, runs each one as its card's button would and answers whether it
// applied ("alarm_command_done").
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <string>

#include "app/shell.h"
#include "bridge/command_router.h"

namespace bf {

class AlarmCommands {
 public:
  using Done = std::function<void(bool ok, const std::string& message)>;

  explicit AlarmCommands(Shell& shell) : shell_(shell) {}
  AlarmCommands(const AlarmCommands&) = delete;
  AlarmCommands& operator=(const AlarmCommands&) = delete;

  // Registers "alarm_command_done" ({id, ok, message?}) for the overlay page.
  void register_commands(CommandRouter& router);

  // Adds the actions "join", "snooze" and "dismiss" to `app`.
  void add_actions(GActionMap* app);

  // Hands `command` to the overlay page; `done` hears its answer once, or a
  // failure when it has not answered within a few seconds.
  void send(const std::string& command, Done done);

  // The same for an action or a shortcut, which have nobody to answer: a
  // command that did not apply is logged.
  void run(const std::string& command);

  // Gives the answer to `command` as the exit status and the error output
  // of a second start's command line.
  void answer_command_line(GApplicationCommandLine* command_line, const std::string& command);

 private:
  void answered(const std::string& id, bool ok, const std::string& message);

  Shell& shell_;
  std::map<std::string, Done, std::less<>> pending_;
  unsigned next_id_ = 0;
};

}  // namespace bf
