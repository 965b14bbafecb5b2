// Brings the pages back when their web process ends (a crash, the kernel's
// out-of-memory killer, WebKit's memory limit, a kill), and starts the
// process afresh on purpose, at a quiet moment, once it has grown well above
// its size after start-up: the memory that flights leave behind in WebKit
// and the GL driver is only given back with the process.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "app/shell.h"
#include "overlay/overlay_state.h"
#include "recovery/restart_backoff.h"
#include "recovery/scheduler_memory.h"

namespace bf {

class PageRecovery {
 public:
  // How far above its size after start-up the web process may grow;
  // BANNERFLY_WEB_PROCESS_GROWTH_MB (a number of MB, 0 or more) lowers it
  // for tests, and BANNERFLY_WEB_PROCESS_CHECK_S (whole seconds) shortens
  // the quarter of a minute between two readings of its size.
  static constexpr double kDefaultGrowthMb = 40;

  PageRecovery(Shell& shell, OverlayState& state, OverlayWindowOps& overlay,
               const SchedulerMemory& scheduler);
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  // Follows the shell's web process and starts watching its size.
  void start();

 private:
  void on_ended(WebKitWebProcessTerminationReason reason);
  void reload();
  // `what` says how the process ended.
  void hold_restarts(const std::string& what);
  void end_hold();
  void watch_growth();
  void check_growth();
  // No flight on screen, none due in the next minutes, settings hidden.
  bool quiet_moment() const;

  Shell& shell_;
  OverlayState& state_;
  OverlayWindowOps& overlay_;
  const SchedulerMemory& scheduler_;
  RestartBackoff backoff_;
  long growth_limit_kib_;
  guint growth_check_seconds_;
  guint growth_timer_ = 0;
  std::optional<long> start_size_kib_;  // measured once the pages have started
  bool restarting_on_purpose_ = false;
  // From the death of the web process until the pages are loaded again
  // (through a hold of the restarts too).
  bool pages_down_ = false;
};

}  // namespace bf
