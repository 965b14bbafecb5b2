#include "desktop_calendars/calendar_sources.h"

#include <algorithm>
#include <tuple>

namespace bf {
namespace {

std::string text_of(const gchar* value) { return value != nullptr ? value : ""; }

bool is_address(const std::string& text) { return text.find('@') != std::string::npos; }

// The address the server knows the user by: the CalDAV calendar user
// address, else the account's identity, else a login that is an address.
std::string account_email_of(ESourceRegistry* registry, ESource* source) {
  if (e_source_has_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND)) {
    auto* webdav =
        E_SOURCE_WEBDAV(e_source_get_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND));
    std::string email = text_of(e_source_webdav_get_email_address(webdav));
    if (is_address(email)) return email;
  }
  // The account (of Online Accounts or Evolution) the source belongs to.
  if (ESource* collection =
          e_source_registry_find_extension(registry, source, E_SOURCE_EXTENSION_COLLECTION)) {
    auto* extension =
        E_SOURCE_COLLECTION(e_source_get_extension(collection, E_SOURCE_EXTENSION_COLLECTION));
    std::string identity = text_of(e_source_collection_get_identity(extension));
    g_object_unref(collection);
    if (is_address(identity)) return identity;
  }
  if (e_source_has_extension(source, E_SOURCE_EXTENSION_AUTHENTICATION)) {
    auto* auth =
        E_SOURCE_AUTHENTICATION(e_source_get_extension(source, E_SOURCE_EXTENSION_AUTHENTICATION));
    std::string user = text_of(e_source_authentication_get_user(auth));
    if (is_address(user)) return user;
  }
  return {};
}

// A calendar of no account (one on this computer) is the user's own, as for
// Evolution: the default mail identity's address answers its invitations.
std::string default_identity_email(ESourceRegistry* registry) {
  ESource* identity = e_source_registry_ref_default_mail_identity(registry);
  if (identity == nullptr) return {};
  std::string address;
  if (e_source_has_extension(identity, E_SOURCE_EXTENSION_MAIL_IDENTITY)) {
    auto* extension =
        E_SOURCE_MAIL_IDENTITY(e_source_get_extension(identity, E_SOURCE_EXTENSION_MAIL_IDENTITY));
    address = text_of(e_source_mail_identity_get_address(extension));
  }
  g_object_unref(identity);
  return is_address(address) ? address : std::string();
}

// The account as the user knows it: its address, else the name of the
// source's parent ("On This Computer" for local calendars, the account's
// name otherwise).
std::string account_of(ESourceRegistry* registry, ESource* source, const std::string& email) {
  if (!email.empty()) return email;
  const gchar* parent_uid = e_source_get_parent(source);
  if (parent_uid == nullptr) return {};
  ESource* parent = e_source_registry_ref_source(registry, parent_uid);
  if (parent == nullptr) return {};
  std::string name = text_of(e_source_get_display_name(parent));
  g_object_unref(parent);
  return name;
}

DesktopCalendar describe(ESourceRegistry* registry, ESource* source) {
  DesktopCalendar calendar;
  calendar.uid = text_of(e_source_get_uid(source));
  calendar.name = text_of(e_source_get_display_name(source));
  const std::string account_email = account_email_of(registry, source);
  calendar.account = account_of(registry, source, account_email);
  calendar.owner_email = account_email.empty() ? default_identity_email(registry) : account_email;
  auto* selectable =
      E_SOURCE_SELECTABLE(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
  calendar.color = text_of(e_source_selectable_get_color(selectable));
  return calendar;
}

}  // namespace

std::vector<DesktopCalendar> list_desktop_calendars(ESourceRegistry* registry) {
  std::vector<DesktopCalendar> calendars;
  GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
  for (GList* item = sources; item != nullptr; item = item->next) {
    calendars.push_back(describe(registry, E_SOURCE(item->data)));
  }
  g_list_free_full(sources, g_object_unref);
  std::sort(calendars.begin(), calendars.end(), [](const auto& a, const auto& b) {
    return std::tie(a.account, a.name, a.uid) < std::tie(b.account, b.name, b.uid);
  });
  return calendars;
}

nlohmann::json desktop_calendar_to_json(const DesktopCalendar& calendar) {
  return {{"uid", calendar.uid},
          {"name", calendar.name},
          {"account", calendar.account},
          {"color", calendar.color}};
}

}  // namespace bf
