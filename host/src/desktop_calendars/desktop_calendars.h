// The desktop's calendar service for the running program: its registry of
// calendars, started on demand and never waited for, and for each calendar
// the program reads, a connection and a live view that tells its changes.
#pragma once

#include <libecal/libecal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop_calendars/calendar_sources.h"
#include "threads/worker_pool.h"

namespace bf {

enum class DesktopServiceStatus : std::uint8_t {
  kStarting,  // the registry is being activated (it may take seconds)
  kReady,
  kAbsent,  // no calendar service on the session bus
};

struct DesktopRead {
  enum class Result : std::uint8_t {
    kRead,
    kUnavailable,  // the calendar is not in the registry, or there is no registry
    kFailed,       // the service did not answer, or answered an error
  };
  Result result = Result::kFailed;
  std::string text;         // an iCalendar text (kRead)
  std::string owner_email;  // the account's own address, maybe empty (kRead)
  std::string error;        // (kFailed)
};

// Everything runs on the UI thread; the calendar service is asked on
// `queries`' threads, and its answers come back to the UI thread.
class DesktopCalendars {
 public:
  using ListChanged = std::function<void()>;
  using CalendarChanged = std::function<void(const std::string& uid)>;

  DesktopCalendars(WorkerPool& queries, ListChanged list_changed, CalendarChanged calendar_changed);
  ~DesktopCalendars();
  DesktopCalendars(const DesktopCalendars&) = delete;
  DesktopCalendars& operator=(const DesktopCalendars&) = delete;

  // Begins activating the registry, once, or again after it was found
  // absent; `list_changed` tells when it is ready or known absent, and every
  // change of the list after that. Reads never start it again: only a list
  // asked for does (the settings window seen).
  void start();
  DesktopServiceStatus status() const { return status_; }
  const std::string& absence_reason() const { return absence_reason_; }
  const std::vector<DesktopCalendar>& calendars() const { return calendars_; }

  // The calendar's components with an occurrence in [from_ms, to_ms]. The
  // first read of a calendar connects to it and opens its live view;
  // `calendar_changed` then tells each change of what it holds.
  void read(const std::string& uid, double from_ms, double to_ms,
            std::function<void(DesktopRead)> done);

  // Closes the connections and views of the calendars not in `uids`.
  void keep_only(const std::set<std::string>& uids);

  struct Watch;    // one calendar's connection and view
  class Deadline;  // how long the service has to answer a request

 private:
  struct PendingRead {
    std::string uid;
    double from_ms;
    double to_ms;
    std::function<void(DesktopRead)> done;
  };

  void on_registry(ESourceRegistry* registry, GError* error);
  void refresh_list();
  const DesktopCalendar* find(const std::string& uid) const;
  void connect(const std::shared_ptr<Watch>& watch);
  void on_connected(const std::shared_ptr<Watch>& watch, EClient* client, GError* error);
  void read_connected(const std::shared_ptr<Watch>& watch, PendingRead request);
  void open_view(const std::shared_ptr<Watch>& watch, double from_ms, double to_ms);
  void start_view(const std::shared_ptr<Watch>& watch, ECalClientView* view);
  void forget(const std::shared_ptr<Watch>& watch);

  WorkerPool& queries_;
  ListChanged list_changed_;
  CalendarChanged calendar_changed_;
  DesktopServiceStatus status_ = DesktopServiceStatus::kStarting;
  bool started_ = false;
  std::string absence_reason_;
  GCancellable* cancellable_ = nullptr;  // ends the activation at destruction
  ESourceRegistry* registry_ = nullptr;
  std::vector<DesktopCalendar> calendars_;
  std::vector<PendingRead> waiting_for_registry_;
  // The only owner of each watch: the answers that come back for a watch
  // hold it weakly, and find it gone once its calendar is closed or this
  // object destroyed.
  std::map<std::string, std::shared_ptr<Watch>> watches_;
};

}  // namespace bf
