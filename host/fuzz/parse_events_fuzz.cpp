// libFuzzer target of the calendar event extraction: any text must come back
// with a coherent outcome, within the work and memory bounds, and in at most
// 100 ms of processor time in a normal build (libFuzzer's own -timeout counts
// whole seconds).
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "ical/events.h"

namespace {

// A window from 2023 to 2096: series are expanded far, up to the cap.
constexpr double kFromMs = 1.7e12;
constexpr double kToMs = 4e12;
// ASan and UBSan make the extraction about five times slower: an input that
// stops at the work bound took 25 ms in the release build and 128 ms here.
constexpr double kSanitizerSlowdown = 4;
constexpr double kMaxCpuMs = 100 * kSanitizerSlowdown;

double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void check(bool holds, const char* what) {
  if (!holds) {
    fprintf(stderr, "parse_events_fuzz: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // a zone with daylight saving, no database
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double started = cpu_ms();
  const bf::ParseOutcome outcome = bf::parse_events(text, kFromMs, kToMs);
  const double spent = cpu_ms() - started;
  if (spent > kMaxCpuMs) {
    fprintf(stderr, "parse_events_fuzz: one input took %.1f ms of processor time\n", spent);
    abort();
  }
  check(outcome.ok || (!outcome.error.empty() && outcome.events.empty()),
        "a failure without its text");
  check(outcome.lost.count == 0 || outcome.lost.first_line > 0, "a loss without its line");
  double previous = kFromMs;
  for (const auto& event : outcome.events) {
    const double start = event["start"].get<double>();
    check(start >= previous && start <= kToMs, "an event outside the window or out of order");
    previous = start;
  }
  return 0;
}
