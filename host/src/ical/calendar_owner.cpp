/*
 * Finds the e-mail address a calendar belongs to and compares attendees with it. Candidates from
 * the feed address, the calendar name and the setting go through the same address check, and the
 * first to pass is returned in lower case. The attendee test relies on that: it lowers only the
 * attendee's side.
 */
#include "ical/calendar_owner.h"

#include <algorithm>

namespace bf::ical {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_case(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// The prefix itself must be given in lower case, since only the text is lowered.
bool starts_with_any_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower_case(text.substr(0, prefix.size())) == prefix;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// One "@" between a non-empty local part and a domain with a dot inside it,
// and nothing that may not stand in a plain address.
bool is_email_address(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == 0 || at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view domain = text.substr(at + 1);
  const std::size_t dot = domain.find('.');
  // The dot test comes first, so back() is not reached with an empty domain.
  if (dot == 0 || dot == std::string_view::npos || domain.back() == '.') return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Unsigned, so that UTF-8 bytes above 0x7F are not taken for negative values and refused as
    // control characters.
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 0x7F || c == '<' || c == '>' || c == '"' || c == ',' || c == ';' ||
           c == ':' || c == '/' || c == '\\' || c == '(' || c == ')' || c == '[' || c == ']';
  });
}

int hex_value(char c) {
  c = lower(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hex, else the "%" stays as written: "%40" gives 4 * 16 + 0 =
    // 64, an "@", while a final "%4" is kept.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The calendar id of a Google Calendar feed address, as written.
std::string_view google_calendar_id(std::string_view url) {
  for (std::string_view origin : {"https://calendar.google.com", "https://www.google.com"}) {
    if (!starts_with_any_case(url, origin)) continue;
    std::string_view path = url.substr(origin.size());
    constexpr std::string_view kIcalPath = "/calendar/ical/";
    // The origin matches in any case, the path only as spelled here. An empty result fails the
    // address check, so the next candidate is tried.
    if (!path.starts_with(kIcalPath)) return {};
    path.remove_prefix(kIcalPath.size());
    return path.substr(0, path.find('/'));
  }
  return {};
}

}  // namespace

std::optional<std::string> calendar_owner(std::string_view feed_url, std::string_view calendar_name,
                                          std::string_view owner_setting) {
  // The order is the precedence: a calendar name such as "Work" is no address and gives way to the
  // setting.
  for (const std::string& candidate :
       {percent_decoded(google_calendar_id(feed_url)), std::string(trimmed(calendar_name)),
        std::string(trimmed(owner_setting))}) {
    if (is_email_address(candidate)) return lower_case(candidate);
  }
  return std::nullopt;
}

bool is_owner_address(std::string_view address, std::string_view owner) {
  constexpr std::string_view kMailto = "mailto:";
  if (!starts_with_any_case(address, kMailto)) return false;
  return lower_case(trimmed(address.substr(kMailto.size()))) == owner;
}

}  // namespace bf::ical
