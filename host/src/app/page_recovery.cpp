#include "app/page_recovery.h"

#include <cstdio>
#include <string>

#include "platform/tray.h"
#include "platform/web_process_memory.h"

namespace bf {
namespace {

// How often the web process's size is read: a few milliseconds of the
// kernel's time, a wake-up every quarter of a minute.
constexpr unsigned kGrowthCheckSeconds = 15;
// A restart on purpose leaves this much time before the next reminder.
constexpr std::chrono::minutes kQuietAhead{3};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded WebKit's memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was terminated";
  }
  return "ended";
}

// "HH:MM", local time, `minutes` from now.
std::string clock_in(std::chrono::minutes minutes) {
  g_autoptr(GDateTime) now = g_date_time_new_now_local();
  g_autoptr(GDateTime) then = g_date_time_add_minutes(now, static_cast<gint>(minutes.count()));
  g_autofree char* text = g_date_time_format(then, "%H:%M");
  return text;
}

void say(const std::string& line) {
  std::fprintf(stderr, "Bannerfly: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

PageRecovery::PageRecovery(Shell& shell, OverlayState& state, OverlayWindowOps& overlay,
                           const SchedulerMemory& scheduler)
    : shell_(shell),
      state_(state),
      overlay_(overlay),
      scheduler_(scheduler),
      growth_limit_kib_(web_process_growth_limit_kib(g_getenv("BANNERFLY_WEB_PROCESS_GROWTH_MB"),
                                                     kDefaultGrowthMb)),
      growth_check_seconds_(web_process_check_seconds(g_getenv("BANNERFLY_WEB_PROCESS_CHECK_S"),
                                                      kGrowthCheckSeconds)) {}

void PageRecovery::start() {
  shell_.on_web_process_ended(
      [this](WebKitWebProcessTerminationReason reason) { on_ended(reason); });
  watch_growth();
}

// The first check, which takes the size after start-up, comes a whole period
// after the pages began to load.
void PageRecovery::watch_growth() {
  if (growth_timer_ != 0) g_source_remove(growth_timer_);
  start_size_kib_.reset();
  growth_timer_ = g_timeout_add_seconds(
      growth_check_seconds_,
      +[](gpointer self) -> gboolean {
        static_cast<PageRecovery*>(self)->check_growth();
        return G_SOURCE_CONTINUE;
      },
      this);
}

// Every view reports the death of the process they share: the first report
// acts, and the reload waits until all have come in.
void PageRecovery::on_ended(WebKitWebProcessTerminationReason reason) {
  if (pages_down_) return;
  pages_down_ = true;
  // A dead page cannot end its flight: the overlay must not stay clickable.
  set_flight_active(state_, overlay_, false);
  if (overlay_.overlay_exists()) overlay_.fit_to_primary_monitor();  // the whole view again

  const bool on_purpose = restarting_on_purpose_ && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  restarting_on_purpose_ = false;
  const std::string what =
      std::string("the web process of the overlay and settings pages ") + reason_text(reason);
  if (!on_purpose && !backoff_.record_death(RestartBackoff::Clock::now())) {
    hold_restarts(what);
    return;
  }
  if (!on_purpose) say(what + "; loading them again");
  g_idle_add(
      +[](gpointer self) -> gboolean {
        static_cast<PageRecovery*>(self)->reload();
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageRecovery::reload() {
  pages_down_ = false;
  shell_.reload_pages();
  watch_growth();
}

void PageRecovery::hold_restarts(const std::string& what) {
  const std::string until = clock_in(RestartBackoff::kHold);
  say(what + ", more than " + std::to_string(RestartBackoff::kMaxDeaths) + " times in " +
      std::to_string(RestartBackoff::kSpan.count()) +
      " minutes: no reminder will show until it is started again at " + until);
  set_tray_notice("⚠️ Promemoria sospesi fino alle " + until +
                  ": l'animazione si è interrotta troppe volte");
  g_timeout_add_seconds(
      static_cast<guint>(std::chrono::seconds(RestartBackoff::kHold).count()),
      +[](gpointer self) -> gboolean {
        static_cast<PageRecovery*>(self)->end_hold();
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageRecovery::end_hold() {
  // GLib's timer, not the back-off's clock, says when the hold is over.
  const auto until = backoff_.holding_until();
  if (!until || !backoff_.end_hold(*until)) return;
  set_tray_notice("");
  say("starting the web process again");
  reload();
}

bool PageRecovery::quiet_moment() const {
  return !state_.flight_active.load() && !shell_.is_shown("main") &&
         scheduler_.free_until(SchedulerMemory::Clock::now() + kQuietAhead);
}

void PageRecovery::check_growth() {
  if (pages_down_ || restarting_on_purpose_) return;
  const auto size = web_processes_allocated_kib();
  if (!size) return;
  if (!start_size_kib_) {
    // Its size after start-up: the pages have loaded and no flight is on.
    if (!state_.flight_active.load()) start_size_kib_ = size;
    return;
  }
  const long growth = *size - *start_size_kib_;
  if (growth <= growth_limit_kib_ || !quiet_moment()) return;
  say("the web process has grown by " + std::to_string(growth / 1024) + " MB since it started (" +
      std::to_string(*size / 1024) + " MB); starting it afresh");
  restarting_on_purpose_ = true;
  shell_.terminate_web_process();
}

}  // namespace bf
