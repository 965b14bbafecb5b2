// The hit-test thread's window requests, carried out on the UI thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "hit_test.h"

namespace bf {

// `lookup` finds the overlay window (or nullptr); it runs on the UI thread.
std::shared_ptr<HitTestWindow> make_gtk_hit_test_window(std::function<GtkWindow*()> lookup,
                                                        std::shared_ptr<OverlayState> state);

}  // namespace bf
