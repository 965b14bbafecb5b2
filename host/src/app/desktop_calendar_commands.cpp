/*
 * Puts DesktopCalendars behind three page commands and two page events. Replies and events share
 * desktop_list_to_json, so a page reads the same shape whether it asked for the list or was told
 * of a change. Listing and keeping are answered before their handlers return, while a read is
 * answered from the callback given to DesktopCalendars.
 */
#include "app/desktop_calendar_commands.h"

#include <set>
#include <utility>

namespace bf {
namespace {

// These words are what the pages receive as `status`, so a change here changes what they must
// recognise.
std::string_view status_name(DesktopServiceStatus status) {
  switch (status) {
    case DesktopServiceStatus::kStarting:
      return "starting";
    case DesktopServiceStatus::kReady:
      return "ready";
    case DesktopServiceStatus::kAbsent:
      return "absent";
  }
  // Reached only by a value outside the three enumerators, since each case above returns.
  return "absent";
}

}  // namespace

nlohmann::json desktop_list_to_json(const DesktopCalendars& desktop) {
  // Made an array from the start, so a desktop without calendars gives [] and not null.
  nlohmann::json calendars = nlohmann::json::array();
  for (const DesktopCalendar& calendar : desktop.calendars()) {
    calendars.push_back(desktop_calendar_to_json(calendar));
  }
  nlohmann::json list = {{"status", status_name(desktop.status())},
                         {"calendars", std::move(calendars)}};
  // The key is missing, not empty, in the other two states.
  if (desktop.status() == DesktopServiceStatus::kAbsent) list["reason"] = desktop.absence_reason();
  return list;
}

void register_desktop_calendar_commands(CommandRouter& router, DesktopCalendars& desktop) {
  router.add("list_desktop_calendars",
             [&desktop](const CallContext&, const CommandArgs&, const Responder& reply) {
               // Comes before the list is built, so the status sent is the one that holds after
               // the start; it may still be "starting".
               desktop.start();
               reply.resolve(desktop_list_to_json(desktop));
             });
  router.add("read_desktop_calendar",
             [&desktop](const CallContext&, const CommandArgs& args, const Responder& reply) {
               const std::string& uid = args.string("uid");
               const double from = args.number("from");
               const double to = args.number("to");
               // The callback copies `reply` and nothing of `args`, so it does not depend on the
               // arguments still being there when it runs.
               desktop.read(uid, from, to, [reply](DesktopRead read) {
                 switch (read.result) {
                   case DesktopRead::Result::kRead:
                     reply.resolve({{"available", true},
                                    {"text", std::move(read.text)},
                                    {"ownerEmail", std::move(read.owner_email)}});
                     return;
                   // Resolved rather than rejected: a calendar that is not there is an ordinary
                   // answer, which the page can tell from a read that failed.
                   case DesktopRead::Result::kUnavailable:
                     reply.resolve({{"available", false}});
                     return;
                   case DesktopRead::Result::kFailed:
                     reply.reject(read.error);
                     return;
                 }
               });
             });
  router.add("keep_desktop_calendars",
             [&desktop](const CallContext&, const CommandArgs& args, const Responder& reply) {
               std::set<std::string> uids;
               const nlohmann::json& given = args.value("uids");
               // Thrown before keep_only, so a malformed call closes nothing.
               if (!given.is_array())
                 throw ArgsError("keep_desktop_calendars", "uids", "expected an array");
               for (const nlohmann::json& uid : given) {
                 // Entries that are not strings are skipped and duplicates merge: ["a", "a", 3]
                 // keeps only "a". An empty array is valid and passes an empty set on.
                 if (uid.is_string()) uids.insert(uid.get<std::string>());
               }
               desktop.keep_only(uids);
               reply.resolve(nullptr);
             });
}

void tell_desktop_list(const Shell& shell, const DesktopCalendars& desktop) {
  shell.emit_all("desktop-calendars-changed", desktop_list_to_json(desktop));
}

// Carries the uid alone; the new text has to be asked for with "read_desktop_calendar".
void tell_desktop_calendar_changed(const Shell& shell, const std::string& uid) {
  shell.emit_to("overlay", "desktop-calendar-changed", {{"uid", uid}});
}

}  // namespace bf
