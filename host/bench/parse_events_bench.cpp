// Cost of parse_events on a large generated feed: 5,000 events, 300 of them
// recurring series in zones defined by the feed's VTIMEZONEs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "ical/events.h"

namespace {

constexpr double kNowMs = 1748851200000.0;  // 2025-06-02T08:00:00Z
constexpr double kDayMs = 86400000.0;

const char* const kZones = R"(BEGIN:VTIMEZONE
TZID:Europe/Rome
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
TZNAME:CEST
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
TZNAME:CET
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
END:VTIMEZONE
BEGIN:VTIMEZONE
TZID:America/New_York
BEGIN:DAYLIGHT
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
TZNAME:EDT
DTSTART:20070311T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
TZNAME:EST
DTSTART:20071104T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
END:STANDARD
END:VTIMEZONE
BEGIN:VTIMEZONE
TZID:Asia/Tokyo
BEGIN:STANDARD
TZOFFSETFROM:+0900
TZOFFSETTO:+0900
TZNAME:JST
DTSTART:19700101T000000
END:STANDARD
END:VTIMEZONE
)";

std::string ics_time(double ms, bool utc) {
  const time_t t = static_cast<time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char out[64];
  std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d00%s", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, utc ? "Z" : "");
  return out;
}

// Google-style lines (CRLF, folded descriptions). Series start between one
// and six years before now; one in three is daily, so it reaches the cap.
std::string generated_feed() {
  static const char* const kZoneIds[] = {"Europe/Rome", "America/New_York", "Asia/Tokyo"};
  static const char* const kRules[] = {"FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,WE,FR",
                                       "FREQ=MONTHLY;BYDAY=2TU"};
  std::string feed = "BEGIN:VCALENDAR\r\nPRODID:-//Bench//EN\r\nVERSION:2.0\r\n";
  feed += kZones;
  for (int i = 0; i < 5000; ++i) {
    const bool recurring = i % 50 < 3;  // 300 of 5,000
    const double start = recurring ? kNowMs - (1 + i % 6) * 365 * kDayMs + (i % 24) * 3600000.0
                                   : kNowMs + (i % 400 - 200) * kDayMs + (i % 48) * 1800000.0;
    feed += "BEGIN:VEVENT\r\n";
    if (recurring) {
      feed +=
          "DTSTART;TZID=" + std::string(kZoneIds[i % 3]) + ":" + ics_time(start, false) + "\r\n";
      feed += "RRULE:" + std::string(kRules[(i / 50) % 3]) + "\r\n";
      feed += "EXDATE;TZID=" + std::string(kZoneIds[i % 3]) + ":" +
              ics_time(start + 7 * kDayMs, false) + "\r\n";
    } else {
      feed += "DTSTART:" + ics_time(start, true) + "\r\n";
    }
    feed += "DTEND:" + ics_time(start + 3600000.0, true) + "\r\n";
    feed += "DTSTAMP:20250101T000000Z\r\nUID:ev" + std::to_string(i) + "@google.com\r\n";
    feed += "SUMMARY:Riunione di progetto numero " + std::to_string(i) + "\r\n";
    feed +=
        "DESCRIPTION:Partecipa con Google Meet: https://meet.google.com/abc-defg-hij\\n\\nO\r\n";
    feed += "  ltre informazioni: https://example.com/info?event=" + std::to_string(i) + "\r\n";
    feed += "LOCATION:Sala riunioni\\, primo piano\r\nSTATUS:CONFIRMED\r\nSEQUENCE:0\r\n";
    feed += "TRANSP:OPAQUE\r\nEND:VEVENT\r\n";
  }
  feed += "END:VCALENDAR\r\n";
  return feed;
}

const std::string& feed() {
  static const std::string text = generated_feed();
  return text;
}

void run(benchmark::State& state, double from, double to) {
  std::size_t events = 0;
  for (auto _ : state) {
    // Not const: newer Google Benchmark deprecates DoNotOptimize of a const
    // value, which the compiler may still optimise through.
    bf::ParseOutcome outcome = bf::parse_events(feed(), from, to);
    events = outcome.events.size();
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["bytes"] = static_cast<double>(feed().size());
}

// The overlay page's window: now - 1 minute to now + 24 hours.
void BM_FeedOverlayWindow(benchmark::State& state) { run(state, kNowMs - 60000, kNowMs + kDayMs); }
BENCHMARK(BM_FeedOverlayWindow)->Unit(benchmark::kMillisecond);

// The settings page's window: now to now + 7 days.
void BM_FeedSettingsWindow(benchmark::State& state) { run(state, kNowMs, kNowMs + 7 * kDayMs); }
BENCHMARK(BM_FeedSettingsWindow)->Unit(benchmark::kMillisecond);

// A window far in the future: every series runs into the occurrence cap,
// so the cost stays that of 1,000 occurrences per series.
void BM_FeedWindowIn30Years(benchmark::State& state) {
  const double from = kNowMs + 30 * 365 * kDayMs;
  run(state, from, from + kDayMs);
}
BENCHMARK(BM_FeedWindowIn30Years)->Unit(benchmark::kMillisecond);

// One weekly series in a VTIMEZONE zone, begun `years` ago: the cost grows
// with the occurrences before the window until the cap, then stays flat.
void BM_OneSeriesByAge(benchmark::State& state) {
  const double start = kNowMs - static_cast<double>(state.range(0)) * 365 * kDayMs;
  const std::string text =
      std::string("BEGIN:VCALENDAR\r\n") + kZones +
      "BEGIN:VEVENT\r\nUID:s\r\nDTSTART;TZID=Europe/Rome:" + ics_time(start, false) +
      "\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  for (auto _ : state) {
    bf::ParseOutcome outcome = bf::parse_events(text, kNowMs, kNowMs + 7 * kDayMs);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_OneSeriesByAge)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
