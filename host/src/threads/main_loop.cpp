#include "threads/main_loop.h"

#include <glib.h>

#include <utility>

namespace bf {

void post_to_main_loop(std::function<void()> work) {
  using Work = std::function<void()>;
  // Always queued, never invoked in place: g_main_context_invoke() called
  // from a worker runs the function right there whenever the loop is not
  // holding the context. At default priority rather than idle: an idle
  // source waits behind redraws and is overtaken by page events sent after
  // it (a demonstration asked for just after a flight's end would find the
  // flight still running).
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace bf
