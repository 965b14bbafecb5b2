/*
 * Turns a time window into one VCALENDAR by asking the client first for the components that occur
 * in it, then, for each series among them, for every object under its UID. Zone ids are gathered
 * while the components are serialised, so the zones can be fetched afterwards and written ahead of
 * the events. A failed event query abandons the whole read, while a zone that cannot be obtained
 * is merely left out.
 */
#include "desktop_calendars/calendar_text.h"

#include <cmath>
#include <ctime>
#include <set>
#include <vector>

namespace bf {
namespace {

// A GObject reference released at the end of its scope.
template <typename T>
struct Ref {
  T* object = nullptr;
  explicit Ref(T* o = nullptr) : object(o) {}
  ~Ref() {
    if (object != nullptr) g_object_unref(object);
  }
  // A copy would hold the same pointer without a reference of its own, and the object would be
  // released twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return object; }
};

std::string utc_stamp(double ms) {
  // Rounds down even before the epoch: -500 ms gives 19691231T235959Z, where a plain cast would
  // give 19700101T000000Z.
  const auto seconds = static_cast<std::time_t>(std::floor(ms / 1000));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return stamp;
}

bool has_property(ICalComponent* component, ICalPropertyKind kind) {
  Ref<ICalProperty> property(i_cal_component_get_first_property(component, kind));
  return property.get() != nullptr;
}

// Whether the component belongs to a series: it recurs, or it is one
// instance of a series.
bool is_in_series(ICalComponent* component) {
  return has_property(component, I_CAL_RRULE_PROPERTY) ||
         has_property(component, I_CAL_RDATE_PROPERTY) ||
         has_property(component, I_CAL_RECURRENCEID_PROPERTY);
}

// The TZID parameters of every property of the component.
void collect_zone_ids(ICalComponent* component, std::set<std::string>& zone_ids) {
  for (ICalProperty* property = i_cal_component_get_first_property(component, I_CAL_ANY_PROPERTY);
       property != nullptr;
       property = i_cal_component_get_next_property(component, I_CAL_ANY_PROPERTY)) {
    // Takes over the reference of this pass; the component itself keeps the iteration's position,
    // so releasing the property does not disturb the next step.
    Ref<ICalProperty> held(property);
    Ref<ICalParameter> tzid(i_cal_property_get_first_parameter(property, I_CAL_TZID_PARAMETER));
    if (tzid.get() != nullptr) {
      if (const gchar* id = i_cal_parameter_get_tzid(tzid.get())) zone_ids.insert(id);
    }
  }
}

std::string component_text(ICalComponent* component) {
  gchar* text = i_cal_component_as_ical_string(component);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

// The zone's VTIMEZONE under the very TZID the events name: the service
// may give its built-in zones under a longer identifier of their own.
std::string zone_text(ECalClient* client, const std::string& zone_id, GCancellable* cancellable) {
  ICalTimezone* zone = nullptr;  // owned by the client
  if (!e_cal_client_get_timezone_sync(client, zone_id.c_str(), &zone, cancellable, nullptr) ||
      zone == nullptr) {
    return {};  // unknown to the service: read as the extraction reads a zone it lacks
  }
  Ref<ICalComponent> definition(i_cal_timezone_get_component(zone));
  if (definition.get() == nullptr) return {};
  // The definition belongs to the client's zone, so the TZID is rewritten on a clone and the
  // shared zone keeps its own.
  Ref<ICalComponent> copy(i_cal_component_clone(definition.get()));
  Ref<ICalProperty> tzid(i_cal_component_get_first_property(copy.get(), I_CAL_TZID_PROPERTY));
  if (tzid.get() == nullptr) return {};
  i_cal_property_set_tzid(tzid.get(), zone_id.c_str());
  return component_text(copy.get());
}

// Takes ownership of `error` and frees it once the message is copied; the caller must not use it
// again.
CalendarText failure(GError* error) {
  CalendarText result;
  result.error = error != nullptr ? error->message : "errore sconosciuto";
  g_clear_error(&error);
  return result;
}

}  // namespace

std::string occurrence_query(double from_ms, double to_ms) {
  // The end moves on by a second because utc_stamp drops fractions: 10500 ms is stamped as second
  // 11 rather than 10, so the last half second stays inside the query.
  return "(occur-in-time-range? (make-time \"" + utc_stamp(from_ms) + "\") (make-time \"" +
         utc_stamp(to_ms + 1000) + "\"))";
}

CalendarText read_calendar_text(ECalClient* client, double from_ms, double to_ms,
                                GCancellable* cancellable) {
  GError* error = nullptr;
  GSList* found = nullptr;  // ICalComponent
  const std::string query = occurrence_query(from_ms, to_ms);
  if (!e_cal_client_get_object_list_sync(client, query.c_str(), &found, cancellable, &error)) {
    return failure(error);
  }
  std::vector<std::string> events;
  std::set<std::string> zone_ids;
  std::set<std::string> series_read;
  auto add = [&](ICalComponent* component) {
    collect_zone_ids(component, zone_ids);
    events.push_back(component_text(component));
  };
  bool failed = false;
  for (GSList* item = found; item != nullptr && !failed; item = item->next) {
    auto* component = static_cast<ICalComponent*>(item->data);
    const gchar* uid = i_cal_component_get_uid(component);
    // Without a UID there is nothing to look the series up by, so such a component is added as
    // found.
    if (uid == nullptr || !is_in_series(component)) {
      add(component);
      continue;
    }
    // The query may return several components of one series; the first brings in all of them, and
    // the rest are skipped to avoid duplicates.
    if (!series_read.insert(uid).second) continue;
    GSList* series = nullptr;  // ECalComponent
    if (!e_cal_client_get_objects_for_uid_sync(client, uid, &series, cancellable, &error)) {
      // Leaves the loop instead of returning, so that `found` is still freed before the error is
      // reported.
      failed = true;
      break;
    }
    for (GSList* part = series; part != nullptr; part = part->next) {
      add(e_cal_component_get_icalcomponent(E_CAL_COMPONENT(part->data)));
    }
    g_slist_free_full(series, g_object_unref);
  }
  g_slist_free_full(found, g_object_unref);
  if (failed) return failure(error);

  CalendarText result;
  result.ok = true;
  result.text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvane//Bannerfly//IT\r\n";
  // The set holds each id once, so a zone shared by many events is fetched and written a single
  // time.
  for (const std::string& zone_id : zone_ids)
    result.text += zone_text(client, zone_id, cancellable);
  for (const std::string& event : events) result.text += event;
  result.text += "END:VCALENDAR\r\n";
  return result;
}

}  // namespace bf
