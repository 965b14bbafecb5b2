#include "desktop_calendars/desktop_calendars.h"

#include <algorithm>
#include <utility>

#include "desktop_calendars/calendar_text.h"
#include "desktop_calendars/registry_service.h"
#include "threads/main_loop.h"

namespace bf {
namespace {

// How long the calendar service has to answer one request before the read
// counts as failed (its own D-Bus calls wait minutes).
constexpr guint kAnswerSeconds = 30;
// Never wait for a backend to reach its server: it answers from its own copy
// at once, and the view tells what its synchronisation brings.
constexpr auto kDoNotWaitForConnected = static_cast<guint32>(-1);
// A view's changes come in bursts (the service gathers them for a third of a
// second, and tells additions, changes and removals apart): one notice per
// burst.
constexpr guint kChangeNoticeMs = 50;
// A read covers more than asked, so that the next reads of a moving window
// are answered from it until the view tells a change.
constexpr double kCoverBeforeMs = 3600000;
constexpr double kCoverAfterMs = 12 * 3600000.0;

std::string error_text(const GError* error) {
  if (error == nullptr) return "errore sconosciuto";
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return "il servizio calendari del desktop non risponde";
  }
  return error->message;
}

bool covers(double from, double to, double inner_from, double inner_to) {
  return from <= inner_from && inner_to <= to;
}

// What an asynchronous request of a watch gets back: the watch, if still there.
using WeakWatch = std::weak_ptr<DesktopCalendars::Watch>;

}  // namespace

// Cancels a request that takes longer than kAnswerSeconds, unless it is
// destroyed first. UI thread.
class DesktopCalendars::Deadline {
 public:
  Deadline() : source_(g_timeout_add_seconds(kAnswerSeconds, &Deadline::expire, this)) {}
  ~Deadline() {
    if (source_ != 0) g_source_remove(source_);
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  GCancellable* cancellable() const { return cancellable_; }

 private:
  static gboolean expire(gpointer data) {
    auto* self = static_cast<Deadline*>(data);
    self->source_ = 0;
    g_cancellable_cancel(self->cancellable_);
    return G_SOURCE_REMOVE;
  }
  GCancellable* cancellable_ = g_cancellable_new();
  guint source_;
};

struct DesktopCalendars::Watch {
  std::string uid;
  std::string owner_email;
  std::unique_ptr<Deadline> connecting;  // while the connection is requested
  ECalClient* client = nullptr;
  std::vector<PendingRead> waiting;  // reads that wait for the connection
  ECalClientView* view = nullptr;
  double view_from = 0;
  double view_to = -1;
  // The last text read, over [text_from, text_to], until a change.
  std::string text;
  double text_from = 0;
  double text_to = -1;
  unsigned generation = 0;  // counts the changes told
  guint change_notice = 0;
  CalendarChanged told;

  Watch(std::string u, CalendarChanged t) : uid(std::move(u)), told(std::move(t)) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() {
    if (connecting) g_cancellable_cancel(connecting->cancellable());
    if (change_notice != 0) g_source_remove(change_notice);
    drop_connection();
    DesktopRead closed;
    closed.error = "calendario chiuso";
    for (PendingRead& read : waiting) read.done(closed);
  }

  void drop_view() {
    if (view == nullptr) return;
    g_signal_handlers_disconnect_by_data(view, this);
    e_cal_client_view_stop(view, nullptr);
    g_object_unref(view);
    view = nullptr;
    view_to = -1;
  }

  // What the calendar holds has changed: the text read is stale, and the
  // change is told once the burst is over.
  void changed() {
    ++generation;
    text_to = -1;
    if (change_notice != 0) return;
    change_notice = g_timeout_add(
        kChangeNoticeMs,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<Watch*>(data);
          self->change_notice = 0;
          self->told(self->uid);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void drop_connection() {
    drop_view();
    if (client != nullptr) {
      g_signal_handlers_disconnect_by_data(client, this);
      g_object_unref(client);
      client = nullptr;
    }
    text_to = -1;
  }
};

DesktopCalendars::DesktopCalendars(WorkerPool& queries, ListChanged list_changed,
                                   CalendarChanged calendar_changed)
    : queries_(queries),
      list_changed_(std::move(list_changed)),
      calendar_changed_(std::move(calendar_changed)) {}

DesktopCalendars::~DesktopCalendars() {
  watches_.clear();
  if (cancellable_ != nullptr) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (registry_ != nullptr) {
    g_signal_handlers_disconnect_by_data(registry_, this);
    g_object_unref(registry_);
  }
}

void DesktopCalendars::start() {
  if (started_) return;
  started_ = true;
  status_ = DesktopServiceStatus::kStarting;
  if (cancellable_ == nullptr) cancellable_ = g_cancellable_new();
  // Asynchronous: the registry's service is activated on the bus the first
  // time, which can take seconds; nothing waits for it.
  start_registry_service(
      cancellable_,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        const bool started = start_registry_service_finish(result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // the owner is gone
        }
        auto* self = static_cast<DesktopCalendars*>(data);
        if (!started) {
          self->on_registry(nullptr, error);
          return;
        }
        e_source_registry_new(
            self->cancellable_,
            +[](GObject*, GAsyncResult* result, gpointer data) {
              GError* error = nullptr;
              ESourceRegistry* registry = e_source_registry_new_finish(result, &error);
              if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
              }
              static_cast<DesktopCalendars*>(data)->on_registry(registry, error);
            },
            self);
      },
      this);
}

void DesktopCalendars::on_registry(ESourceRegistry* registry, GError* error) {
  if (registry == nullptr) {
    status_ = DesktopServiceStatus::kAbsent;
    absence_reason_ = error_text(error);
    g_clear_error(&error);
    started_ = false;  // the next list asked for looks again (it may be installed since)
  } else {
    registry_ = registry;
    status_ = DesktopServiceStatus::kReady;
    for (const char* signal : {"source-added", "source-removed", "source-changed", "source-enabled",
                               "source-disabled"}) {
      g_signal_connect_swapped(registry_, signal,
                               G_CALLBACK(+[](DesktopCalendars* self) { self->refresh_list(); }),
                               this);
    }
    calendars_ = list_desktop_calendars(registry_);
  }
  std::vector<PendingRead> waiting = std::exchange(waiting_for_registry_, {});
  for (PendingRead& request : waiting) {
    read(request.uid, request.from_ms, request.to_ms, std::move(request.done));
  }
  list_changed_();
}

// A calendar gone from the list takes its connection and view with it.
void DesktopCalendars::refresh_list() {
  calendars_ = list_desktop_calendars(registry_);
  std::erase_if(watches_, [this](const auto& entry) { return find(entry.first) == nullptr; });
  list_changed_();
}

const DesktopCalendar* DesktopCalendars::find(const std::string& uid) const {
  auto found = std::find_if(calendars_.begin(), calendars_.end(),
                            [&](const DesktopCalendar& c) { return c.uid == uid; });
  return found != calendars_.end() ? &*found : nullptr;
}

void DesktopCalendars::read(const std::string& uid, double from_ms, double to_ms,
                            std::function<void(DesktopRead)> done) {
  if (status_ != DesktopServiceStatus::kAbsent) start();
  PendingRead request{uid, from_ms, to_ms, std::move(done)};
  if (status_ == DesktopServiceStatus::kStarting) {
    waiting_for_registry_.push_back(std::move(request));
    return;
  }
  // Without the service (a desktop without it, as before it existed) every
  // calendar reads as gone from the desktop: no meetings, and no failure.
  DesktopRead outcome;
  const DesktopCalendar* calendar = find(uid);
  if (status_ == DesktopServiceStatus::kAbsent || calendar == nullptr) {
    outcome.result = DesktopRead::Result::kUnavailable;
    request.done(outcome);
    return;
  }
  std::shared_ptr<Watch>& slot = watches_[uid];
  if (!slot) slot = std::make_shared<Watch>(uid, calendar_changed_);
  slot->owner_email = calendar->owner_email;
  if (slot->client != nullptr) {
    read_connected(slot, std::move(request));
    return;
  }
  slot->waiting.push_back(std::move(request));
  if (!slot->connecting) connect(slot);
}

void DesktopCalendars::connect(const std::shared_ptr<Watch>& watch) {
  ESource* source = e_source_registry_ref_source(registry_, watch->uid.c_str());
  watch->connecting = std::make_unique<Deadline>();
  struct Pending {
    DesktopCalendars* self;
    WeakWatch watch;
  };
  e_cal_client_connect(
      source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kDoNotWaitForConnected,
      watch->connecting->cancellable(),
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        EClient* client = e_cal_client_connect_finish(result, &error);
        if (std::shared_ptr<Watch> watch = pending->watch.lock()) {
          pending->self->on_connected(watch, client, error);
          return;
        }
        if (client != nullptr) g_object_unref(client);
        g_clear_error(&error);
      },
      new Pending{this, watch});
  g_object_unref(source);
}

void DesktopCalendars::on_connected(const std::shared_ptr<Watch>& watch, EClient* client,
                                    GError* error) {
  watch->connecting.reset();
  std::vector<PendingRead> waiting = std::exchange(watch->waiting, {});
  if (client == nullptr) {
    DesktopRead failed;
    failed.error = error_text(error);
    g_clear_error(&error);
    for (PendingRead& request : waiting) request.done(failed);
    forget(watch);
    return;
  }
  watch->client = E_CAL_CLIENT(client);
  // A backend that ended takes the connection with it: the next read
  // connects again (the factory starts a new backend).
  g_signal_connect_swapped(client, "backend-died", G_CALLBACK(+[](Watch* w) {
                             w->drop_connection();
                             w->changed();
                           }),
                           watch.get());
  for (PendingRead& request : waiting) read_connected(watch, std::move(request));
}

void DesktopCalendars::forget(const std::shared_ptr<Watch>& watch) {
  auto found = watches_.find(watch->uid);
  if (found != watches_.end() && found->second == watch) watches_.erase(found);
}

void DesktopCalendars::read_connected(const std::shared_ptr<Watch>& watch, PendingRead request) {
  if (covers(watch->text_from, watch->text_to, request.from_ms, request.to_ms)) {
    DesktopRead outcome{DesktopRead::Result::kRead, watch->text, watch->owner_email, {}};
    request.done(std::move(outcome));
    return;
  }
  const double from = request.from_ms - kCoverBeforeMs;
  const double to = request.to_ms + kCoverAfterMs;
  if (!covers(watch->view_from, watch->view_to, from, to)) open_view(watch, from, to);

  auto deadline = std::make_shared<Deadline>();
  ECalClient* client = E_CAL_CLIENT(g_object_ref(watch->client));
  const unsigned generation = watch->generation;
  // The answer goes back to the UI thread with the deadline, whose timer
  // lives there. A watch gone meanwhile (its calendar closed, or this
  // object destroyed) is left alone.
  queries_.submit([client, deadline, from, to, generation, watch = WeakWatch(watch),
                   request = std::move(request)](const std::stop_token&) mutable {
    CalendarText read = read_calendar_text(client, from, to, deadline->cancellable());
    post_to_main_loop([client, deadline = std::move(deadline), from, to, generation, watch,
                       request = std::move(request), read = std::move(read)]() mutable {
      g_object_unref(client);
      deadline.reset();
      std::shared_ptr<Watch> current = watch.lock();
      if (!current) {
        DesktopRead closed;
        closed.error = "calendario chiuso";
        request.done(closed);
        return;
      }
      if (!read.ok) {
        current->drop_connection();
        request.done({DesktopRead::Result::kFailed, {}, {}, read.error});
        return;
      }
      // A change told while the query ran may be missing from its answer.
      if (current->generation == generation) {
        current->text = read.text;
        current->text_from = from;
        current->text_to = to;
      }
      request.done({DesktopRead::Result::kRead, std::move(read.text), current->owner_email, {}});
    });
  });
}

void DesktopCalendars::open_view(const std::shared_ptr<Watch>& watch, double from_ms,
                                 double to_ms) {
  watch->drop_view();
  watch->view_from = from_ms;
  watch->view_to = to_ms;
  struct Pending {
    DesktopCalendars* self;
    WeakWatch watch;
    double from_ms;
  };
  const std::string query = occurrence_query(from_ms, to_ms);
  e_cal_client_get_view(
      watch->client, query.c_str(), nullptr,
      +[](GObject* client, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        ECalClientView* view = nullptr;
        GError* error = nullptr;
        const bool ok = e_cal_client_get_view_finish(E_CAL_CLIENT(client), result, &view, &error);
        g_clear_error(&error);
        std::shared_ptr<Watch> watch = pending->watch.lock();
        // A view asked for a range since replaced, or for a watch gone, ends here.
        if (!ok || !watch || watch->view != nullptr || watch->view_from != pending->from_ms ||
            G_OBJECT(watch->client) != client) {
          if (view != nullptr) g_object_unref(view);
          if (!ok && watch && watch->view == nullptr) watch->view_to = -1;
          return;
        }
        pending->self->start_view(watch, view);
      },
      new Pending{this, watch, from_ms});
}

void DesktopCalendars::start_view(const std::shared_ptr<Watch>& watch, ECalClientView* view) {
  watch->view = view;
  // Only the changes matter: the objects the view holds at its start are
  // what the reads give.
  e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
  const gchar* fields[] = {"UID", nullptr};
  GSList* interest = nullptr;
  for (const gchar** field = fields; *field != nullptr; ++field) {
    interest = g_slist_prepend(interest, const_cast<gchar*>(*field));
  }
  e_cal_client_view_set_fields_of_interest(view, interest, nullptr);
  g_slist_free(interest);
  for (const char* signal : {"objects-added", "objects-modified", "objects-removed"}) {
    g_signal_connect_swapped(view, signal, G_CALLBACK(+[](Watch* w) { w->changed(); }),
                             watch.get());
  }
  e_cal_client_view_start(view, nullptr);
}

void DesktopCalendars::keep_only(const std::set<std::string>& uids) {
  std::erase_if(watches_, [&](const auto& entry) { return !uids.contains(entry.first); });
}

}  // namespace bf
