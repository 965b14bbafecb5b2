// The one way back to the UI thread from a worker.
#pragma once

#include <functional>

namespace bf {

// Queues `work` to run once on the GTK main loop (the default main context),
// after what is already queued there, and frees it afterwards (or when the
// loop is torn down without running it). Safe to call from any thread.
void post_to_main_loop(std::function<void()> work);

}  // namespace bf
