// Process start-up, the two windows, the app actions and the lifecycle.
#pragma once

namespace bf {

// Runs the application until it quits; returns the exit status.
int run(int argc, char** argv);

}  // namespace bf
