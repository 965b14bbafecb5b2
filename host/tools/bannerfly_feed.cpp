// bannerfly-feed: downloads a calendar feed the way the program does and
// prints either the text received or the meetings found in it; or lists the
// desktop's calendars (Evolution Data Server) and prints one's meetings.
//
//   bannerfly-feed --raw URL
//   bannerfly-feed [--from MS] [--to MS] [--owner EMAIL] (URL | FILE | -)
//   bannerfly-feed --desktop
//   bannerfly-feed [--from MS] [--to MS] --desktop UID
//   bannerfly-feed --help | --version
//
// --desktop alone prints a line per enabled calendar of the desktop: its
// uid, name and account, separated by tabs. With a UID it reads that
// calendar's meetings through the program's own extraction, its owner the
// account's address.
//
// Events that could not be read are told on standard error in one line (how
// many, and the first one's line and reason), and so are the meetings left
// out (cancelled, declined by the calendar's owner, past the limit); the
// meetings are printed all the same. The owner is found as the program finds
// it: from a Google Calendar address, the feed's X-WR-CALNAME, or --owner.
//
// Exit status: 0 done, 1 download (or read, or the desktop's calendar
// service) failed, 2 the feed did not
// parse (no content line at all), 64 wrong usage.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/info_options.h"
#include "desktop_calendars/calendar_sources.h"
#include "desktop_calendars/calendar_text.h"
#include "desktop_calendars/registry_service.h"
#include "ical/events.h"
#include "net/feed_download.h"
#include "net/utf8_text.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUnparsable = 2;
constexpr int kExitUsage = 64;

// The window the overlay looks at: from a minute ago to a day ahead.
constexpr double kWindowBeforeMs = 60000;
constexpr double kWindowAfterMs = 86400000;
// As the program, it reads what the desktop's service holds at once, without
// waiting for a remote calendar's backend to reach its server.
constexpr auto kDoNotWaitForConnected = static_cast<guint32>(-1);

constexpr const char* kUsage =
    "usage: bannerfly-feed --raw URL\n"
    "       bannerfly-feed [--from MS] [--to MS] [--owner EMAIL] (URL | FILE | -)\n"
    "       bannerfly-feed --desktop\n"
    "       bannerfly-feed [--from MS] [--to MS] --desktop UID\n"
    "       bannerfly-feed --help | --version\n";

int usage_error() {
  std::cerr << kUsage;
  return kExitUsage;
}

std::optional<double> parse_milliseconds(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool is_web_address(const std::string& source) {
  return source.starts_with("http://") || source.starts_with("https://");
}

int print_raw(const std::string& url) {
  const bf::FetchOutcome outcome = bf::fetch_feed(url);
  if (!outcome.ok) {
    std::cerr << outcome.text << '\n';
    return kExitFailed;
  }
  std::cout << outcome.text << std::flush;
  return std::cout ? 0 : kExitFailed;
}

// The feed's text from an address, a file or standard input ("-").
std::optional<std::string> read_feed(const std::string& source) {
  if (is_web_address(source)) {
    bf::FetchOutcome outcome = bf::fetch_feed(source);
    if (!outcome.ok) {
      std::cerr << outcome.text << '\n';
      return std::nullopt;
    }
    return std::move(outcome.text);
  }
  std::ostringstream bytes;
  if (source == "-") {
    bytes << std::cin.rdbuf();
  } else {
    std::ifstream file(source, std::ios::binary);
    if (!file) {
      std::cerr << "bannerfly-feed: " << source << ": " << std::strerror(errno) << '\n';
      return std::nullopt;
    }
    bytes << file.rdbuf();
  }
  // Read like a download: invalid UTF-8 becomes U+FFFD.
  return bf::decode_utf8_lossy(bytes.str());
}

// The meetings of a calendar's text, what was lost or left out on standard error.
int print_parsed(const std::string& text, double from_ms, double to_ms,
                 const bf::FeedSource& source) {
  const bf::ParseOutcome parsed = bf::parse_events(text, from_ms, to_ms, source);
  if (!parsed.ok) {
    std::cerr << parsed.error << '\n';
    return kExitUnparsable;
  }
  if (parsed.lost.count > 0)
    std::cerr << "bannerfly-feed: " << bf::describe_lost(parsed.lost) << '\n';
  for (const std::string& line : bf::describe_left_out(parsed.left_out))
    std::cerr << "bannerfly-feed: " << line << '\n';
  std::cout << parsed.events.dump() << '\n' << std::flush;
  return std::cout ? 0 : kExitFailed;
}

int print_meetings(const std::string& source, double from_ms, double to_ms,
                   const std::string& owner_email) {
  const std::optional<std::string> text = read_feed(source);
  if (!text) return kExitFailed;
  const std::string_view url = is_web_address(source) ? source : std::string_view();
  return print_parsed(*text, from_ms, to_ms, {url, owner_email});
}

int desktop_failure(const std::string& what, GError* error) {
  std::cerr << "bannerfly-feed: " << what;
  if (error != nullptr) std::cerr << ": " << error->message;
  std::cerr << '\n';
  g_clear_error(&error);
  return kExitFailed;
}

// The desktop's calendars, or one's meetings when `uid` is given.
int print_desktop(const std::optional<std::string>& uid, double from_ms, double to_ms) {
  GError* error = nullptr;
  ESourceRegistry* registry = bf::start_registry_service_sync(&error)
                                  ? e_source_registry_new_sync(nullptr, &error)
                                  : nullptr;
  if (registry == nullptr) {
    return desktop_failure("servizio calendari del desktop non disponibile", error);
  }
  const std::vector<bf::DesktopCalendar> calendars = bf::list_desktop_calendars(registry);
  if (!uid) {
    g_object_unref(registry);
    for (const bf::DesktopCalendar& calendar : calendars) {
      std::cout << calendar.uid << '\t' << calendar.name << '\t' << calendar.account << '\n';
    }
    std::cout << std::flush;
    return std::cout ? 0 : kExitFailed;
  }
  const auto calendar = std::find_if(calendars.begin(), calendars.end(),
                                     [&](const bf::DesktopCalendar& c) { return c.uid == *uid; });
  ESource* source = e_source_registry_ref_source(registry, uid->c_str());
  g_object_unref(registry);
  if (calendar == calendars.end() || source == nullptr) {
    if (source != nullptr) g_object_unref(source);
    return desktop_failure("nessun calendario attivo del desktop con uid " + *uid, nullptr);
  }
  EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                              kDoNotWaitForConnected, nullptr, &error);
  g_object_unref(source);
  if (client == nullptr) return desktop_failure("calendario non raggiungibile", error);
  const bf::CalendarText read =
      bf::read_calendar_text(E_CAL_CLIENT(client), from_ms, to_ms, nullptr);
  g_object_unref(client);
  if (!read.ok) {
    std::cerr << "bannerfly-feed: " << read.error << '\n';
    return kExitFailed;
  }
  return print_parsed(read.text, from_ms, to_ms, {{}, calendar->owner_email});
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto status = bf::answer_info_option(args, "bannerfly-feed", kUsage, std::cout)) {
    return *status;
  }
  if (!args.empty() && args[0] == "--raw") {
    return args.size() == 2 ? print_raw(args[1]) : usage_error();
  }

  const double now_ms = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count());
  double from_ms = now_ms - kWindowBeforeMs;
  double to_ms = now_ms + kWindowAfterMs;
  std::optional<std::string> source;
  std::string owner_email;
  bool desktop = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--desktop" && !desktop && !source) {
      desktop = true;
    } else if (arg == "--owner") {
      if (i + 1 == args.size()) return usage_error();
      owner_email = args[++i];
    } else if (arg == "--from" || arg == "--to") {
      if (i + 1 == args.size()) return usage_error();
      const std::optional<double> value = parse_milliseconds(args[++i]);
      if (!value) return usage_error();
      (arg == "--from" ? from_ms : to_ms) = *value;
    } else if (source || (arg.starts_with("-") && arg != "-")) {
      return usage_error();
    } else {
      source = arg;
    }
  }
  if (desktop) {
    // The owner is the account's: --owner has no say.
    return owner_email.empty() ? print_desktop(source, from_ms, to_ms) : usage_error();
  }
  if (!source) return usage_error();
  return print_meetings(*source, from_ms, to_ms, owner_email);
}
