// The client side of `bannerfly --join`, `--snooze` and `--dismiss`: the
// command line goes to the running instance, whose answer is this process's
// exit status (0: done; 1: nothing it applies to, with the reason printed).
#pragma once

#include <string_view>

namespace bf {

// Runs the command-line client; returns the exit status. Never becomes the
// running instance: with none, it says so and returns 1.
int send_to_running_instance(int argc, char** argv, std::string_view app_id);

}  // namespace bf
