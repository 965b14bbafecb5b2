// Tests of the calendar event extraction: parse_events on tables of small
// feeds (run under two local time zones), unreadable events and lines, texts
// cut short, the failures, bounded work on hostile feeds, the recurrence
// expander, find_meeting_link, and a robustness run over mutated fixtures.
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <stdlib.h>
#include <time.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "held.h"
#include "ical/events.h"
#include "ical/meeting_link.h"
#include "ical/rrule.h"
#include "ical/work_budget.h"

namespace {

using bf::test::held;
using nlohmann::json;

// The parameter tables read fixtures while GoogleTest expands the parameters, and the function
// returns a value, so a file that can't be opened is reported by a non-fatal EXPECT and the caller
// goes on with an empty string. Binary mode keeps the line ends as they are in the file;
// BF_FIXTURES must be defined by the build as the fixture directory.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(BF_FIXTURES) + "/ical/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process's local zone, as POSIX rules so that no zone database is needed.
struct LocalZone {
  // Becomes part of the generated test names, so it may hold only letters, digits and underscores.
  // FollowsTheProcessTimeZone also compares it with "Rome" to pick the expected result.
  const char* name;
  // Goes into the TZ environment variable unchanged.
  const char* tz;
};
// POSIX counts offsets westwards, so CET-1 is one hour ahead of UTC. Summer time runs from the
// last Sunday of March (02:00 by default) to the last Sunday of October at 03:00: in 2025, from 30
// March to 26 October, the dates of the Rome gap and overlap in the cases below.
constexpr LocalZone kRome{"Rome", "CET-1CEST,M3.5.0,M10.5.0/3"};
// Five hours behind UTC, with summer time from the second Sunday of March to the first Sunday of
// November: 9 March and 2 November in 2025. The changes fall on other days than in Rome, so a wall
// time skipped or repeated in one zone is an ordinary time in the other.
constexpr LocalZone kNewYork{"NewYork", "EST5EDT,M3.2.0,M11.1.0"};

// Sets the process's time zone for one scope and restores it in the destructor, also when an
// ASSERT leaves the test early. TZ belongs to the whole process, so two of these must not overlap
// in different threads, and nested ones must end in reverse order, as local variables do.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // The value is copied into a string because the pointer from getenv may dangle once setenv
    // replaces the variable. If TZ is not set, old_ stays empty.
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Functions such as localtime_r need not look at TZ again by themselves, so without this call
    // a conversion could still use the rules of the previous test.
    tzset();
  }
  ~ScopedTz() {
    // A TZ that was set to the empty string is put back as such, while one that was absent is
    // removed: the C library treats the two differently, since an absent TZ means the system's
    // default zone.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The restored variable, too, takes effect for certain only after the library has read it
    // again.
    tzset();
  }

 private:
  // Empty when TZ was not set on entry, which is not the same as an empty string.
  std::optional<std::string> old_;
};

std::string calendar(const std::string& body) {
  return "BEGIN:VCALENDAR\nVERSION:2.0\n" + body + "END:VCALENDAR\n";
}
// The zone definition comes from a fixture and stands before the events. It makes TZID=Europe/Rome
// resolve from the feed itself, so the results don't depend on the local zone of the process.
std::string with_rome_zone(const std::string& body) {
  return calendar(fixture("rome_vtimezone.ics") + body);
}
std::string vevent(const std::string& lines) { return "BEGIN:VEVENT\n" + lines + "END:VEVENT\n"; }

// The record of a timed event; its UID is what the id holds before the start
// ("null": none).
json record(const std::string& id, const std::string& title, std::int64_t start,
            std::optional<std::string> link = std::nullopt) {
  // Cuts the dash and the decimal start off the end of the id. "a-1748858400000" has 15
  // characters, 13 of them the start, so "a" is left; "old--315583200000" keeps "old", because the
  // minus sign belongs to the number. The id must therefore really end in the same start that is
  // passed.
  const std::string uid = id.substr(0, id.size() - std::to_string(start).size() - 1);
  // nlohmann::json turns a list of pairs that begin with strings into an object. Comparing two
  // objects compares all their keys, so a key that parse_events adds, drops or renames makes each
  // test that uses record() fail.
  return {{"id", id},
          {"title", title},
          {"start", start},
          {"link", link ? json(*link) : json(nullptr)},
          {"uid", uid == "null" ? json(nullptr) : json(uid)},
          {"allDay", false}};
}

// The record of an all-day event (its start a date).
json all_day(json event) {
  // The parameter is a copy, so the record passed in by the caller stays a timed one.
  event["allDay"] = true;
  return event;
}

constexpr std::int64_t T = 1748858400000;  // 2025-06-02T10:00:00Z
// In milliseconds, like the starts and windows of parse_events. Code below that works with time_t
// counts in seconds instead.
constexpr std::int64_t kHour = 3600000;
constexpr std::int64_t kDay = 24 * kHour;

// ---------------------------------------------------------------- event table

struct FeedCase {
  // Used in the generated test name: unique within the table, and only letters, digits and
  // underscores.
  const char* name;
  // The complete feed text, since some rows need more than one calendar, a byte order mark or
  // mixed line ends.
  std::string ics;
  // The window's ends are milliseconds since 1970, and both belong to the window. A double holds
  // such whole numbers exactly, so an event that starts on the end itself is not lost to rounding.
  double from;
  double to;
  // An array compares in order, so it lists the events as they must come back: by start, and equal
  // starts in the order of the document.
  json expected;
};

// Every row runs under both local zones but has a single expected result. A DTSTART that is
// floating, a plain date, or in a zone the feed doesn't define (other than UTC, GMT and Z) would
// give two results, so it belongs in local_cases() instead.
std::vector<FeedCase> feed_cases() {
  // Mondays at 10:00 in Rome from 2 June 2025, three times.
  const std::string rome_weekly_sync = vevent(
      "UID:s\nDTSTART;TZID=Europe/Rome:20250602T100000\nRRULE:FREQ=WEEKLY;COUNT=3\n"
      "SUMMARY:Sync\n");
  // Around a clock change a VTIMEZONE follows its own rule. 02:30 on 30 March 2025 doesn't exist
  // in Rome and takes the offset that begins, +2, so it is 00:30Z (1743294600000); 02:30 on 26
  // October comes twice and takes the standard offset, +1, so it is 01:30Z (1761442200000). In the
  // row with the 1,500 days, the window's event is occurrence 1,501 of the series, beyond the
  // 1,000 that are examined; the weekly series of five years reaches it at occurrence 261.
  return {
      {"BothWindowEndsIncludedOutsideExcluded",
       calendar(vevent("UID:a\nDTSTART:20250602T100000Z\n") +
                vevent("UID:b\nDTSTART:20250602T110000Z\n") +
                vevent("UID:c\nDTSTART:20250602T090000Z\n") +
                vevent("UID:d\nDTSTART:20250602T120000Z\n")),
       T, T + kHour,
       json::array({record("a-1748858400000", "Meeting", T),
                    record("b-1748862000000", "Meeting", T + kHour)})},
      {"OneMillisecondAfterToExcluded", calendar(vevent("UID:a\nDTSTART:20250602T100000Z\n")),
       T - kHour, T - 1, json::array()},
      {"UidAndSummaryDefaultsAndUnescaping",
       calendar(vevent("DTSTART:20250602T100000Z\nSUMMARY:\n") +
                vevent("UID:\nDTSTART:20250602T110000Z\n") +
                vevent("UID:x\\,y\nDTSTART:20250602T120000Z\n"
                       "SUMMARY:Stand\\, up\\; now \\\\ ok\\nnext\\N\\t\n")),
       T, T + 2 * kHour,
       json::array(
           {record("null-1748858400000", "Meeting", T),
            record("-1748862000000", "Meeting", T + kHour),
            record("x,y-1748865600000", "Stand, up; now \\ ok\nnext\n\\t", T + 2 * kHour)})},
      {"DuplicateIdKeepsFirstInDocument",
       calendar(vevent("UID:a\nDTSTART:20250602T100000Z\nSUMMARY:First\n") +
                vevent("UID:a\nDTSTART:20250602T100000Z\nSUMMARY:Second\n")),
       T, T, json::array({record("a-1748858400000", "First", T)})},
      {"SortedByStartEqualStartsKeepDocumentOrder",
       calendar(vevent("UID:late\nDTSTART:20250602T110000Z\n") +
                vevent("UID:tie2\nDTSTART:20250602T100000Z\n") +
                vevent("UID:tie1\nDTSTART:20250602T100000Z\n")),
       T, T + kHour,
       json::array({record("tie2-1748858400000", "Meeting", T),
                    record("tie1-1748858400000", "Meeting", T),
                    record("late-1748862000000", "Meeting", T + kHour)})},
      {"TzidDefinedByVtimezoneInWinterAndSummer",
       with_rome_zone(vevent("UID:w\nDTSTART;TZID=Europe/Rome:20250115T100000\n") +
                      vevent("UID:s\nDTSTART;TZID=\"Europe/Rome\":20250715T100000\n")),
       0, 4e12,
       json::array({record("w-1736931600000", "Meeting", 1736931600000),
                    record("s-1752566400000", "Meeting", 1752566400000)})},
      {"TzidUtcGmtAndZWithoutVtimezoneAreUtc",
       calendar(vevent("UID:u\nDTSTART;TZID=UTC:20250602T100000\n") +
                vevent("UID:g\nDTSTART;TZID=GMT:20250602T100000\n") +
                vevent("UID:z\nDTSTART;TZID=Z:20250602T100000\n")),
       T, T,
       json::array({record("u-1748858400000", "Meeting", T),
                    record("g-1748858400000", "Meeting", T),
                    record("z-1748858400000", "Meeting", T)})},
      {"VtimezoneSkippedHourTakesOffsetThatBegins",
       with_rome_zone(vevent("UID:g\nDTSTART;TZID=Europe/Rome:20250330T023000\n")), 0, 4e12,
       json::array({record("g-1743294600000", "Meeting", 1743294600000)})},
      {"VtimezoneRepeatedHourTakesStandardOffset",
       with_rome_zone(vevent("UID:o\nDTSTART;TZID=Europe/Rome:20251026T023000\n")), 0, 4e12,
       json::array({record("o-1761442200000", "Meeting", 1761442200000)})},
      {"VtimezoneBeforeFirstOnsetAndIncompleteZoneGiveOffsetZero",
       with_rome_zone("BEGIN:VTIMEZONE\nTZID:Broken\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
                      "TZOFFSETTO:+0300\nEND:STANDARD\nEND:VTIMEZONE\n" +
                      vevent("UID:old\nDTSTART;TZID=Europe/Rome:19600101T100000\n") +
                      vevent("UID:broken\nDTSTART;TZID=Broken:20250602T100000\n")),
       -4e12, 4e12,
       json::array({record("old--315583200000", "Meeting", -315583200000),
                    record("broken-1748858400000", "Meeting", T)})},
      {"WeeklySeriesKeepsWallClockAcrossDaylightSaving",
       with_rome_zone(vevent("UID:w\nDTSTART;TZID=Europe/Rome:20250317T100000\n"
                             "RRULE:FREQ=WEEKLY;COUNT=4\n")),
       0, 4e12,
       json::array({record("w-1742202000000", "Meeting", 1742202000000),
                    record("w-1742806800000", "Meeting", 1742806800000),
                    record("w-1743408000000", "Meeting", 1743408000000),
                    record("w-1744012800000", "Meeting", 1744012800000)})},
      {"RdateBeforeStartAndDateTimeExdate",
       calendar(vevent("UID:r\nDTSTART:20250602T100000Z\nRRULE:FREQ=DAILY;COUNT=3\n"
                       "RDATE:20250601T090000Z\nEXDATE:20250603T100000Z\n")),
       0, 4e12,
       json::array({record("r-1748768400000", "Meeting", 1748768400000),
                    record("r-1748858400000", "Meeting", T),
                    record("r-1749031200000", "Meeting", 1749031200000)})},
      {"RdateOnlySeriesLeavesOutDtstart",
       calendar(
           vevent("UID:r\nDTSTART:20250602T100000Z\nRDATE:20250603T100000Z,20250605T100000Z\n")),
       0, 4e12,
       json::array({record("r-1748944800000", "Meeting", 1748944800000),
                    record("r-1749117600000", "Meeting", 1749117600000)})},
      {"DateExdateRemovesFirstOccurrenceOfThatDay",
       calendar(vevent("UID:h\nDTSTART:20250602T080000Z\nRRULE:FREQ=HOURLY;INTERVAL=4;COUNT=5\n"
                       "EXDATE;VALUE=DATE:20250602\n")),
       0, 4e12,
       json::array({record("h-1748865600000", "Meeting", 1748865600000),
                    record("h-1748880000000", "Meeting", 1748880000000),
                    record("h-1748894400000", "Meeting", 1748894400000),
                    record("h-1748908800000", "Meeting", 1748908800000)})},
      {"RdateEqualToRuleOccurrenceGivesOneEvent",
       calendar(vevent("UID:d\nDTSTART:20250602T100000Z\nRRULE:FREQ=DAILY;COUNT=2\n"
                       "RDATE:20250603T100000Z\n")),
       0, 4e12,
       json::array({record("d-1748858400000", "Meeting", T),
                    record("d-1748944800000", "Meeting", 1748944800000)})},
      {"UntilIsInclusive",
       calendar(
           vevent("UID:u\nDTSTART:20250602T100000Z\nRRULE:FREQ=DAILY;UNTIL=20250604T100000Z\n")),
       0, 4e12,
       json::array({record("u-1748858400000", "Meeting", T),
                    record("u-1748944800000", "Meeting", 1748944800000),
                    record("u-1749031200000", "Meeting", 1749031200000)})},
      {"DailySeries1500DaysOldHitsTheCapBeforeTheWindow",
       calendar(vevent("UID:d\nDTSTART:20210424T100000Z\nRRULE:FREQ=DAILY\n")), T - kHour, T + kDay,
       json::array()},
      {"WeeklySeriesFiveYearsOldIsFound",
       calendar(vevent("UID:w\nDTSTART:20200608T100000Z\nRRULE:FREQ=WEEKLY\n")), T - kHour,
       T + kHour, json::array({record("w-1748858400000", "Meeting", T)})},
      {"CapCountsFromTheFirstOccurrence",  // T is occurrence 1000 of a, 1001 of b
       calendar(vevent("UID:a\nDTSTART:20060410T100000Z\nRRULE:FREQ=WEEKLY\n") +
                vevent("UID:b\nDTSTART:20060403T100000Z\nRRULE:FREQ=WEEKLY\n")),
       T - kHour, T + kHour, json::array({record("a-1748858400000", "Meeting", T)})},
      {"MovedInstanceReplacesItsOccurrenceInTheSameZone",
       with_rome_zone(rome_weekly_sync +
                      vevent("UID:s\nRECURRENCE-ID;TZID=Europe/Rome:20250609T100000\n"
                             "DTSTART;TZID=Europe/Rome:20250609T110000\nSUMMARY:Moved\n")),
       0, 4e12,
       json::array({record("s-1748851200000", "Sync", 1748851200000),
                    record("s-1749459600000", "Moved", 1749459600000),
                    record("s-1750060800000", "Sync", 1750060800000)})},
      {"MovedInstanceNamedInAnotherZone",  // 08:00Z is the series' 10:00 in Rome
       with_rome_zone(rome_weekly_sync +
                      vevent("UID:s\nRECURRENCE-ID:20250609T080000Z\nDTSTART:20250609T150000Z\n"
                             "SUMMARY:Moved\n")),
       0, 4e12,
       json::array({record("s-1748851200000", "Sync", 1748851200000),
                    record("s-1749481200000", "Moved", 1749481200000),
                    record("s-1750060800000", "Sync", 1750060800000)})},
      {"TwoInstancesBeforeTheirSeriesTakeWhatTheyLackFromIt",
       calendar(vevent("UID:s\nRECURRENCE-ID:20250609T100000Z\nDTSTART:20250610T150000Z\n"
                       "SUMMARY:Moved\nRRULE:FREQ=DAILY\n") +
                vevent("UID:s\nRECURRENCE-ID:20250616T100000Z\n"
                       "DESCRIPTION:https://zoom.us/j/42\n") +
                vevent("UID:s\nDTSTART:20250602T100000Z\nRRULE:FREQ=WEEKLY;COUNT=3\nSUMMARY:Sync\n"
                       "X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-hij\n")),
       0, 4e12,
       json::array({record("s-1748858400000", "Sync", T, "https://meet.google.com/abc-defg-hij"),
                    record("s-1749567600000", "Moved", 1749567600000,
                           "https://meet.google.com/abc-defg-hij"),
                    record("s-1750068000000", "Sync", 1750068000000, "https://zoom.us/j/42")})},
      {"DateInstanceReplacesTheOccurrenceOfThatDate",  // 2025-06-03 of a daily series at 10:00Z
       calendar(vevent("UID:d\nDTSTART:20250602T100000Z\nRRULE:FREQ=DAILY;COUNT=2\n") +
                vevent("UID:d\nRECURRENCE-ID;VALUE=DATE:20250603\nDTSTART:20250605T100000Z\n")),
       0, 4e12,
       json::array({record("d-1748858400000", "Meeting", T),
                    record("d-1749117600000", "Meeting", 1749117600000)})},
      {"InstanceAtTheSeriesTimeReplacesIt",
       calendar(
           vevent("UID:s\nRECURRENCE-ID:20250602T100000Z\nDTSTART:20250602T100000Z\n"
                  "SUMMARY:Exception\n") +
           vevent("UID:s\nDTSTART:20250602T100000Z\nRRULE:FREQ=DAILY;COUNT=1\nSUMMARY:Sync\n")),
       0, 4e12, json::array({record("s-1748858400000", "Exception", T)})},
      {"InstanceWithoutItsSeriesIsAnEventOfItsOwn",
       calendar(vevent("UID:o\nRECURRENCE-ID:20250601T100000Z\nDTSTART:20250602T100000Z\n")), T, T,
       json::array({record("o-1748858400000", "Meeting", T)})},
      {"ImpossibleMonthlyRuleEndsAndOtherEventsRemain",
       calendar(
           vevent("UID:f\nDTSTART:20250130T100000Z\nRRULE:FREQ=MONTHLY;BYMONTHDAY=30;BYMONTH=2\n") +
           vevent("UID:k\nDTSTART:20250602T100000Z\n")),
       0, 4e12, json::array({record("k-1748858400000", "Meeting", T)})},
      {"MonthlyRuleFindsOccurrenceAfter335EmptyMonthsNotAfter479",
       calendar(vevent("UID:m\nDTSTART:20160229T100000Z\n"
                       "RRULE:FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO\n")),
       0, 5e12,
       json::array({record("m-1456740000000", "Meeting", 1456740000000),
                    record("m-2340352800000", "Meeting", 2340352800000),
                    record("m-3223965600000", "Meeting", 3223965600000)})},
      {"YearlyRuleGivesUpAfter28EmptyYears",  // Monday 29 February: 2072, then 2112
       calendar(vevent("UID:y\nDTSTART:20160229T100000Z\nRRULE:FREQ=YEARLY;BYMONTHDAY=29;BYDAY=MO;"
                       "BYMONTH=2\n")),
       3e12, 5e12, json::array({record("y-3223965600000", "Meeting", 3223965600000)})},
      {"OnlyEventsDirectlyInTheFirstTopLevelComponent",
       calendar(vevent("UID:top\nDTSTART:20250602T100000Z\n"
                       "BEGIN:VEVENT\nUID:nested\nDTSTART:20250602T100000Z\nEND:VEVENT\n") +
                "BEGIN:X-GROUP\n" + vevent("UID:grouped\nDTSTART:20250602T100000Z\n") +
                "END:X-GROUP\n" + vevent("UID:nostart\nSUMMARY:x\n")) +
           calendar(vevent("UID:second\nDTSTART:20250602T100000Z\n")),
       T, T, json::array({record("top-1748858400000", "Meeting", T)})},
      {"ByteOrderMarkIgnored",
       "\xEF\xBB\xBF" + calendar(vevent("UID:b\nDTSTART:20250602T100000Z\n")), T, T,
       json::array({record("b-1748858400000", "Meeting", T)})},
      {"ContentLineSyntax",  // folding, mixed line ends, names in any case, quoted parameters
       "begin:vcalendar\r\n\r\nBegin:VEvent\r\nuid:f\r\n  "
       "old\r\nSUMMARY;X-A=\"a:b;c\";X-B=^^^'q^'\n"
       " :Long\n\ttitle\r\ndtstart:20250602T100000Z\nEND:VEVENT\nEND:VCALENDAR",
       T, T, json::array({record("f old-1748858400000", "Longtitle", T)})},
  };
}

// GoogleTest finds PrintTo through the namespace of its argument, so it has to stay beside the
// type. Without it a failing test would print the bytes of the struct instead of the name of the
// case.
void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const LocalZone& z, std::ostream* os) { *os << z.name; }

// The parameter pairs a feed with a local zone, so a failure tells under which of the two zones it
// arose.
class EventTable : public testing::TestWithParam<std::tuple<FeedCase, LocalZone>> {};

TEST_P(EventTable, GivesTheExpectedEvents) {
  const auto& [c, zone] = GetParam();
  // Must come before parse_events and needs a name: an unnamed temporary would restore the old
  // zone at the end of this very statement.
  ScopedTz tz(zone.tz);
  const bf::ParseOutcome outcome = bf::parse_events(c.ics, c.from, c.to);
  // Fatal, because without a successful parse the comparison below would only add noise to the
  // error text printed here.
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.events, c.expected) << outcome.events.dump(1);
}

// Combine makes the product of the two lists, so a row added to feed_cases() gives two tests.
INSTANTIATE_TEST_SUITE_P(Feeds, EventTable,
                         testing::Combine(testing::ValuesIn(feed_cases()),
                                          testing::Values(kRome, kNewYork)),
                         [](const auto& info) {
                           // Feed name and zone name together keep the names unique, which
                           // GoogleTest demands: the same feed appears once for each zone.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------- left out

// Three meetings the owner (Anna) declined, holds as tentative and has not
// answered; Bob declined the second.
std::string invitations(const std::string& calendar_name) {
  // Ends in the middle of a parameter; the events complete it with the status and the address.
  const std::string attendee = "ATTENDEE;CN=Anna;PARTSTAT=";
  // calendar_name is either empty or one whole property line placed before the events, which is
  // why the text is put together here and not by calendar(). In the second meeting somebody else
  // has declined, so code that looks for any DECLINED, without matching the owner's address, would
  // leave out a meeting too many. The third has no PARTSTAT at all and must stay.
  return "BEGIN:VCALENDAR\nVERSION:2.0\n" + calendar_name +
         vevent("UID:no\nDTSTART:20250602T100000Z\n" + attendee +
                "DECLINED:mailto:anna.rossi@example.com\n") +
         vevent("UID:maybe\nDTSTART:20250602T110000Z\n" + attendee +
                "TENTATIVE:MAILTO:Anna.Rossi@example.com\n"
                "ATTENDEE;PARTSTAT=DECLINED:mailto:bob@example.com\n") +
         vevent(
             "UID:later\nDTSTART:20250602T120000Z\n"
             "ATTENDEE;RSVP=TRUE:mailto:anna.rossi@example.com\n") +
         "END:VCALENDAR\n";
}

// The ids tell which meetings remain; the two counts tell why the others are gone. A meeting left
// out for the wrong reason fails the case although the ids are right.
struct LeftOutCase {
  const char* name;
  std::string ics;
  // Two strings, the feed's address and the configured owner address; {} leaves both empty.
  // Together with the calendar's name they are what the cases use to make the owner known.
  bf::FeedSource source;
  std::vector<std::string> ids;  // of the meetings returned
  // Counts occurrences, not VEVENTs: a cancelled series of three and a cancelled single event make
  // 4.
  int cancelled;
  // Counts only the owner's own refusals; with no known owner it stays 0.
  int declined;
};

void PrintTo(const LeftOutCase& c, std::ostream* os) { *os << c.name; }

class LeftOutTable : public testing::TestWithParam<LeftOutCase> {};

// No local zone is set here: each start in these cases is in UTC, so the ids are the same
// anywhere. New cases should keep to that or add a ScopedTz.
TEST_P(LeftOutTable, LeavesOutCancelledAndDeclinedMeetingsAndCountsThem) {
  const LeftOutCase& c = GetParam();
  const bf::ParseOutcome outcome = bf::parse_events(c.ics, 0, 4e12, c.source);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  std::vector<std::string> ids;
  for (const json& e : outcome.events) ids.push_back(e["id"]);
  EXPECT_EQ(ids, c.ids);
  EXPECT_EQ(outcome.left_out.cancelled, c.cancelled);
  EXPECT_EQ(outcome.left_out.declined, c.declined);
  // A meeting that is left out on purpose must not turn up as over the limit or as unreadable too:
  // the outcome keeps these numbers apart.
  EXPECT_EQ(outcome.left_out.over_limit, 0);
  EXPECT_EQ(outcome.lost.count, 0);
}

// The owner's address sits in the path in percent-encoded form, with %40 for the at sign. The case
// that relies on it has neither a calendar name nor a setting, so the owner can only come from
// here.
const std::string kGoogleAddress =
    "https://calendar.google.com/calendar/ical/anna.rossi%40example.com/private-0a1b/basic.ics";
// The three meetings start at 10:00, 11:00 and 12:00 UTC, one hour or 3,600,000 ms apart, which
// gives both the ids and their order.
const std::vector<std::string> kAllThree = {"no-1748858400000", "maybe-1748862000000",
                                            "later-1748865600000"};
const std::vector<std::string> kAllButDeclined = {"maybe-1748862000000", "later-1748865600000"};

// The owner cases share one feed and differ only in where the address comes from. The setting is
// written with capitals and with spaces around it and must still match. When neither the feed's
// address, the calendar's name nor the setting holds an address, all three meetings stay. A
// cancelled or declined exception takes away just its own occurrence: of 2, 3 and 4 June, the
// cancelled one leaves the 2nd and the 4th.
INSTANTIATE_TEST_SUITE_P(
    Meetings, LeftOutTable,
    testing::Values(
        LeftOutCase{"CancelledInstanceRemovesItsOccurrence",
                    calendar(vevent("UID:s\nDTSTART:20250602T100000Z\nRRULE:FREQ=DAILY;COUNT=3\n") +
                             vevent("UID:s\nRECURRENCE-ID:20250603T100000Z\n"
                                    "DTSTART:20250603T100000Z\nSTATUS:CANCELLED\n")),
                    {},
                    {"s-1748858400000", "s-1749031200000"},
                    1,
                    0},
        LeftOutCase{"CancelledSeriesAndEventYieldNothing",
                    calendar(vevent("UID:s\nDTSTART:20250602T100000Z\nRRULE:FREQ=DAILY;COUNT=3\n"
                                    "STATUS:CANCELLED\n") +
                             vevent("UID:e\nDTSTART:20250602T100000Z\nSTATUS:cancelled\n") +
                             vevent("UID:k\nDTSTART:20250602T100000Z\nSTATUS:CONFIRMED\n")),
                    {},
                    {"k-1748858400000"},
                    4,
                    0},
        LeftOutCase{"OwnerFromTheGoogleAddress",
                    invitations(""),
                    {kGoogleAddress, ""},
                    kAllButDeclined,
                    0,
                    1},
        LeftOutCase{"OwnerFromTheCalendarName",
                    invitations("X-WR-CALNAME:anna.rossi@example.com\n"),
                    {"https://example.com/cal.ics", ""},
                    kAllButDeclined,
                    0,
                    1},
        LeftOutCase{"OwnerFromTheSetting",
                    invitations("X-WR-CALNAME:Lavoro\n"),
                    {"https://example.com/cal.ics", " Anna.Rossi@Example.com "},
                    kAllButDeclined,
                    0,
                    1},
        LeftOutCase{"OwnerUnknown",
                    invitations("X-WR-CALNAME:Lavoro\n"),
                    {"https://calendar.google.com/calendar/ical/abc/private-0a1b/basic.ics",
                     "not an address"},
                    kAllThree,
                    0,
                    0},
        LeftOutCase{"DeclinedInstanceOfAnAcceptedSeries",
                    calendar(vevent("UID:s\nDTSTART:20250602T100000Z\nRRULE:FREQ=DAILY;COUNT=2\n"
                                    "ATTENDEE;PARTSTAT=ACCEPTED:mailto:anna.rossi@example.com\n") +
                             vevent("UID:s\nRECURRENCE-ID:20250603T100000Z\n"
                                    "DTSTART:20250603T100000Z\nATTENDEE;PARTSTAT=DECLINED:mailto:"
                                    "anna.rossi@example.com\n")),
                    {kGoogleAddress, ""},
                    {"s-1748858400000"},
                    0,
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- local time

struct LocalCase {
  // Follows the same naming rule as FeedCase, as it is joined with the zone's name.
  const char* name;
  std::string ics;
  // What the same text gives when the process runs in Rome; the field after it holds the result
  // for New York. Order counts in both, and it is the order of the instants.
  json in_rome;
  json in_new_york;
};

// A floating 10:00 on 15 January 2025 is 09:00Z in Rome (1736931600000) and 15:00Z in New York
// (1736953200000), six hours later. A TZID the feed doesn't define gives the same numbers, so it
// falls back to local time even when it names a well-known zone.
std::vector<LocalCase> local_cases() {
  // The local zone treats clock changes differently from a VTIMEZONE: a skipped time moves forward
  // by the gap and a repeated one takes the earlier instant. Rome's 02:30 on 30 March becomes
  // 01:30Z, that is 03:30 summer time, where a VTIMEZONE gives 00:30Z. The daily series shows that
  // wall time is what repeats: in New York the step from 8 to 9 March is 82,800,000 ms, or 23
  // hours, but in Rome it is 24.
  return {
      {"FloatingTimeAndUndefinedTzidAreLocalWallClock",
       calendar(vevent("UID:f\nDTSTART:20250115T100000\n") +
                vevent("UID:t\nDTSTART;TZID=Europe/Rome:20250115T100000\n")),
       json::array({record("f-1736931600000", "Meeting", 1736931600000),
                    record("t-1736931600000", "Meeting", 1736931600000)}),
       json::array({record("f-1736953200000", "Meeting", 1736953200000),
                    record("t-1736953200000", "Meeting", 1736953200000)})},
      {"AllDayDateStartsAtLocalMidnight", calendar(vevent("UID:d\nDTSTART;VALUE=DATE:20250115\n")),
       json::array({all_day(record("d-1736895600000", "Meeting", 1736895600000))}),
       json::array({all_day(record("d-1736917200000", "Meeting", 1736917200000))})},
      {"SkippedLocalTimeMovesForwardByTheGap",  // the Rome and the New York gap
       calendar(vevent("UID:r\nDTSTART:20250330T023000\n") +
                vevent("UID:n\nDTSTART:20250309T023000\n")),
       json::array({record("n-1741483800000", "Meeting", 1741483800000),
                    record("r-1743298200000", "Meeting", 1743298200000)}),
       json::array({record("n-1741505400000", "Meeting", 1741505400000),
                    record("r-1743316200000", "Meeting", 1743316200000)})},
      {"RepeatedLocalTimeTakesTheEarlierInstant",
       calendar(vevent("UID:r\nDTSTART:20251026T023000\n") +
                vevent("UID:n\nDTSTART:20251102T013000\n")),
       json::array({record("r-1761438600000", "Meeting", 1761438600000),
                    record("n-1762043400000", "Meeting", 1762043400000)}),
       json::array({record("r-1761460200000", "Meeting", 1761460200000),
                    record("n-1762061400000", "Meeting", 1762061400000)})},
      {"FloatingDailySeriesKeepsLocalTimeAcrossTheChange",
       calendar(vevent("UID:s\nDTSTART:20250308T100000\nRRULE:FREQ=DAILY;COUNT=3\n")),
       json::array({record("s-1741424400000", "Meeting", 1741424400000),
                    record("s-1741510800000", "Meeting", 1741510800000),
                    record("s-1741597200000", "Meeting", 1741597200000)}),
       json::array({record("s-1741446000000", "Meeting", 1741446000000),
                    record("s-1741528800000", "Meeting", 1741528800000),
                    record("s-1741615200000", "Meeting", 1741615200000)})},
      {"DateSeriesWithDateExdate",
       calendar(vevent("UID:a\nDTSTART;VALUE=DATE:20250115\nRRULE:FREQ=DAILY;COUNT=2\n"
                       "EXDATE;VALUE=DATE:20250115\n")),
       json::array({all_day(record("a-1736982000000", "Meeting", 1736982000000))}),
       json::array({all_day(record("a-1737003600000", "Meeting", 1737003600000))})},
  };
}

void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

class LocalTimeTable : public testing::TestWithParam<std::tuple<LocalCase, LocalZone>> {};

TEST_P(LocalTimeTable, FollowsTheProcessTimeZone) {
  const auto& [c, zone] = GetParam();
  // The expected result is chosen by this same zone, so the variable has to be in force before the
  // feed is read and until the test ends.
  ScopedTz tz(zone.tz);
  // The window reaches far to both sides of 1970, so no event can drop out because of the local
  // offset.
  const bf::ParseOutcome outcome = bf::parse_events(c.ics, -4e12, 4e12);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  // The name is turned into a std::string first, since == on two char pointers would compare
  // addresses. Any zone not named "Rome" is held against the New York result, so a third zone
  // would need a field and a branch of its own.
  EXPECT_EQ(outcome.events, std::string(zone.name) == "Rome" ? c.in_rome : c.in_new_york)
      << outcome.events.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeTable,
                         testing::Combine(testing::ValuesIn(local_cases()),
                                          testing::Values(kRome, kNewYork)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// Checks the features together on one feed: a moved instance, an all-day event, characters beyond
// ASCII and links of three services.
TEST(RealisticFeed, GoogleExportGivesTheWeeksMeetings) {
  // Needed for the all-day event: its expected start, 1748988000000, is 22:00Z on 3 June, which is
  // midnight of 4 June in Rome. Under another local zone that number would differ.
  ScopedTz tz(kRome.tz);
  // 2025-06-01T00:00Z to 2025-06-08T00:00Z
  const bf::ParseOutcome outcome =
      bf::parse_events(fixture("google_feed.ics"), 1748736000000, 1749340800000);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  // Expected twice: for the regular stand-up and for the moved one, which has to take the link
  // over from its series.
  const std::string meet = "https://meet.google.com/abc-defg-hij";
  EXPECT_EQ(
      outcome.events,
      (json::array(
          {record("standup-7f3a@google.com-1748849400000", "Standup del team", 1748849400000, meet),
           record("review-19c2@google.com-1748959200000", "Revisione trimestrale , budget",
                  1748959200000,
                  "https://us02web.zoom.us/j/8123456789?pwd=QWxhZGRpbjpvcGVuIHNlc2FtZQ."),
           all_day(record("holiday-1@google.com-1748988000000", "Giornata libera", 1748988000000)),
           record("teams-42@google.com-1749052800000", "Chiamata con il cliente – Società Ünïcode",
                  1749052800000,
                  "https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2Y4%40thread.v2/"
                  "0?context=%7b%22Tid%22%7d"),
           // moved from 09:30 (which it replaces) to 11:30, with the series' link
           record("standup-7f3a@google.com-1749202200000", "Standup (spostato)", 1749202200000,
                  meet)})))
      << outcome.events.dump(1);
}

// ---------------------------------------------------------------- unreadable events

// The events of an otherwise good feed around a faulty one.
const std::string kBefore = vevent("UID:before\nDTSTART:20250602T100000Z\n");  // lines 3-6
// Stands behind the faulty event and so proves that reading goes on after the fault, not merely
// that what came earlier is kept.
const std::string kAfter = vevent("UID:after\nDTSTART:20250602T110000Z\n");
// The same for all the faults: whatever is wrong in the middle event, its neighbours come back
// unchanged and nothing of the faulty one appears.
const json kAroundTheFault = json::array({record("before-1748858400000", "Meeting", T),
                                          record("after-1748862000000", "Meeting", T + kHour)});
// Two lines from calendar() and the four lines of kBefore come first. A line added to either moves
// this number, and with it the expected position of all the faults.
constexpr std::size_t kFaultyEventLine = 7;  // the BEGIN of the event between them

// A daily series without an end whose first `excluded` days are all taken out, so the first
// remaining occurrence lies exactly that many days after 1 January 2025. Two tests use it on
// either side of the limit: 500 exclusions in a row are accepted, 501 are not.
std::string exdated_daily_series(int excluded) {
  std::string lines = "UID:x\nDTSTART:20250101T100000Z\nRRULE:FREQ=DAILY\n";
  for (int day = 0; day < excluded; ++day) {
    const time_t t = 1735725600 + day * 86400;  // 2025-01-01T10:00Z onwards
    std::tm parts{};
    // The UTC conversion matches the Z in the format, so the exclusions meet the occurrences
    // exactly whatever TZ says.
    gmtime_r(&t, &parts);
    char value[32];
    strftime(value, sizeof value, "%Y%m%dT%H%M%SZ", &parts);
    // One EXDATE line for each day, so the number of properties grows with the run.
    lines += std::string("EXDATE:") + value + "\n";
  }
  return lines;
}

// A row gives only the lines inside the event; the test wraps them in a VEVENT and puts it between
// the two good events.
struct LostCase {
  const char* name;
  std::string lines;          // the faulty event's lines, after its BEGIN
  std::size_t line_in_event;  // where the fault is: 0 for the BEGIN, 1 for the first line
  // A fragment of the reported reason, such as the name of the rule part or a word of the Italian
  // message. It has to be specific enough to tell the intended fault from another one on the same
  // line.
  const char* reason_part;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostEvent : public testing::TestWithParam<LostCase> {};

TEST_P(LostEvent, LosesOnlyThatEventAndSaysWhereAndWhy) {
  const LostCase& c = GetParam();
  // The window begins with the first good event and ends in January 2027. The end matters for the
  // row with 501 exclusions: their run lasts until May 2026, so the expansion meets the limit
  // before it reaches the end of the window.
  const bf::ParseOutcome outcome =
      bf::parse_events(calendar(kBefore + vevent(c.lines) + kAfter), T, 1.8e12);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.events, kAroundTheFault) << outcome.events.dump(1);
  // Exactly one: a fault must neither go uncounted nor be counted once for each bad line or rule
  // of the same event.
  EXPECT_EQ(outcome.lost.count, 1);
  EXPECT_EQ(outcome.lost.first_line, kFaultyEventLine + c.line_in_event);
  // find gives npos when the fragment is missing; the whole reason is then printed.
  EXPECT_NE(outcome.lost.first_reason.find(c.reason_part), std::string::npos)
      << outcome.lost.first_reason;
}

const std::string kFaultyStart = "UID:x\nDTSTART:20250602T120000Z\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, LostEvent,
    testing::Values(
        // An iPhone export: a structured location whose value holds "\;".
        LostCase{"StrayEscapedSemicolonInAParameter",
                 kFaultyStart +
                     "X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-ADDRESS=Via Roma 1\\;Milano;"
                     "X-TITLE=Ufficio:geo:45.46,9.19\n",
                 3, "parametro senza valore"},
        LostCase{"ParameterWithEmptyName", kFaultyStart + "X-A;=v:x\n", 3, "parametro senza nome"},
        LostCase{"ParameterWithoutValue", kFaultyStart + "X-A;FLAG:x\n", 3,
                 "parametro senza valore"},
        LostCase{"ParameterWithUnmatchedQuote", kFaultyStart + "X-A;CN=\"Bob:x\n", 3, "virgolette"},
        LostCase{"ParametersNotFollowedByValue", kFaultyStart + "X-A;CN=Bob\n", 3, "parametri"},
        LostCase{"FaultyLineInANestedAlarm",
                 kFaultyStart + "BEGIN:VALARM\nTRIGGER;RELATED:-PT5M\nEND:VALARM\n", 4,
                 "parametro"},
        LostCase{"UnknownFrequency", kFaultyStart + "RRULE:FREQ=FORTNIGHTLY\n", 3, "FORTNIGHTLY"},
        LostCase{"MissingFrequency", kFaultyStart + "RRULE:COUNT=3\n", 3, "FREQ"},
        LostCase{"ByMonthOutOfRange", kFaultyStart + "RRULE:FREQ=DAILY;BYMONTH=13\n", 3, "BYMONTH"},
        LostCase{"ByMonthDayZero", kFaultyStart + "RRULE:FREQ=MONTHLY;BYMONTHDAY=0\n", 3,
                 "BYMONTHDAY"},
        LostCase{"ByDayOrdinalOutOfRange", kFaultyStart + "RRULE:FREQ=YEARLY;BYDAY=54MO\n", 3,
                 "BYDAY"},
        LostCase{"ByHourOutOfRange", kFaultyStart + "RRULE:FREQ=DAILY;BYHOUR=24\n", 3, "BYHOUR"},
        LostCase{"BySetPosOutOfRange", kFaultyStart + "RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=367\n",
                 3, "BYSETPOS"},
        LostCase{"UnknownWeekStart", kFaultyStart + "RRULE:FREQ=WEEKLY;WKST=XX\n", 3, "WKST"},
        LostCase{"CountNotAnInteger", kFaultyStart + "RRULE:FREQ=DAILY;COUNT=x\n", 3, "COUNT"},
        LostCase{"IntervalNotAnInteger", kFaultyStart + "RRULE:FREQ=DAILY;INTERVAL=1.5\n", 3,
                 "INTERVAL"},
        LostCase{"CountWithoutValue", kFaultyStart + "RRULE:FREQ=DAILY;COUNT=\n", 3, "COUNT"},
        LostCase{"ByDayWithoutValue", kFaultyStart + "RRULE:FREQ=WEEKLY;BYDAY\n", 3, "BYDAY"},
        LostCase{"UntilWithoutValue", kFaultyStart + "RRULE:FREQ=DAILY;UNTIL=\n", 3, "UNTIL"},
        LostCase{"BadRuleInsideAnAlarm",
                 kFaultyStart + "BEGIN:VALARM\nRRULE:FREQ=NEVER\nEND:VALARM\n", 4, "NEVER"},
        LostCase{"DtstartTooShort", "UID:x\nDTSTART:2025060\n", 2, "DTSTART"},
        LostCase{"DtstartWithLetters", "UID:x\nDTSTART:2025O602T100000Z\n", 2, "DTSTART"},
        LostCase{"DtstartEmpty", "UID:x\nDTSTART:\n", 2, "DTSTART"},
        LostCase{"UntilUnreadable", kFaultyStart + "RRULE:FREQ=DAILY;UNTIL=2025-06-09\n", 3,
                 "UNTIL"},
        LostCase{"ByYearDayWithByMonth", kFaultyStart + "RRULE:FREQ=YEARLY;BYYEARDAY=1;BYMONTH=1\n",
                 3, "BYYEARDAY"},
        LostCase{"ByWeekNoWithByMonthDay",
                 kFaultyStart + "RRULE:FREQ=YEARLY;BYWEEKNO=1;BYMONTHDAY=1\n", 3, "BYWEEKNO"},
        LostCase{"ByWeekNoInMonthlyRule", kFaultyStart + "RRULE:FREQ=MONTHLY;BYWEEKNO=1\n", 3,
                 "BYWEEKNO"},
        LostCase{"ByMonthDayInWeeklyRule", kFaultyStart + "RRULE:FREQ=WEEKLY;BYMONTHDAY=2\n", 3,
                 "BYMONTHDAY"},
        LostCase{"ByYearDayInDailyRule", kFaultyStart + "RRULE:FREQ=DAILY;BYYEARDAY=2\n", 3,
                 "BYYEARDAY"},
        LostCase{"SixthWeekdayInMonthlyRule", kFaultyStart + "RRULE:FREQ=MONTHLY;BYDAY=6MO\n", 3,
                 "BYDAY"},
        LostCase{"501OccurrencesInARowExcluded", exdated_daily_series(501), 0, "EXDATE"},
        // A rule that can never match walks 10,227 days before it gives up:
        // 200 of them cost more than one event may use.
        LostCase{"MoreWorkThanAnEventMayUse",
                 kFaultyStart +
                     [] {
                       // The lambda is called on the spot, so the row holds the finished text. Its
                       // 200 rules walk 200 × 10,227 = 2,045,400 days in all, although they are
                       // identical and yield nothing.
                       std::string rules;
                       for (int i = 0; i < 200; ++i)
                         rules += "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\n";
                       return rules;
                     }(),
                 0, "troppo costose"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines that are no content line are skipped wherever they stand; the lines
// around them are read as usual and nothing is lost.
TEST(IgnoredLines, NoContentLinesAndStrayEndsAreSkipped) {
  // Each text is tried in two places: directly in the calendar and in the middle of an event.
  for (const char* line : {"Dear Team,",                  // a DESCRIPTION broken without folding
                           "Meeting ID: 123 456",         // a name no property can have
                           "Passcode (numeric); 998877",  // the same before a ";"
                           "END:VTODO"}) {                // closes nothing that is open
    // Inside the event the odd line stands between DESCRIPTION and SUMMARY, and the start and the
    // link follow after it. The expected record therefore proves that the properties on both sides
    // were read and that an END for something not open closed nothing.
    const std::string ics = calendar(
        std::string(line) + "\n" +
        vevent("UID:a\nDESCRIPTION:Hello\\,\n" + std::string(line) +
               "\nSUMMARY:Weekly\nDTSTART:20250602T100000Z\nLOCATION:https://zoom.us/j/42\n"));
    const bf::ParseOutcome outcome = bf::parse_events(ics, T, T);
    ASSERT_TRUE(outcome.ok) << line;
    EXPECT_EQ(outcome.events,
              json::array({record("a-1748858400000", "Weekly", T, "https://zoom.us/j/42")}))
        << line;
    // Skipping such a line is not a loss, unlike a line that does name a property but has faulty
    // parameters, which costs the whole event.
    EXPECT_EQ(outcome.lost.count, 0) << line;
  }
}

// Outside any VEVENT a faulty property is ignored alone: the zone still
// converts with the rest of its definition, and no event is lost.
TEST(IgnoredLines, FaultsOutsideEventsLoseOnlyThatProperty) {
  // Three faults are spread over the definition: a parameter without a value, a quote that is not
  // closed and an unknown frequency in a nested component. Everything the conversion needs, the
  // onsets, offsets and yearly rules, is intact.
  const std::string zone =
      "BEGIN:VTIMEZONE\nTZID:Europe/Rome\nX-LIC-LOCATION;X-A:Europe/Rome\n"
      "BEGIN:STANDARD\nDTSTART:19701025T030000\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\n"
      "TZNAME;LANGUAGE=\"it:CET\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD\n"
      "BEGIN:DAYLIGHT\nDTSTART:19700329T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
      "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\n"
      "BEGIN:X-NOTE\nRRULE:FREQ=SOMETIMES\nEND:X-NOTE\nEND:VTIMEZONE\n";
  // A fourth fault, a parameter without a name, sits on the calendar itself. The two events check
  // both halves of the zone: 10:00 in July is 08:00Z and 10:00 in January is 09:00Z. They stand in
  // the feed in reverse, and the result puts the winter one first.
  const std::string ics = calendar("X-WR-CALNAME;=x:Lavoro\n" + zone +
                                   vevent("UID:s\nDTSTART;TZID=Europe/Rome:20250715T100000\n") +
                                   vevent("UID:w\nDTSTART;TZID=Europe/Rome:20250115T100000\n"));
  const bf::ParseOutcome outcome = bf::parse_events(ics, 0, 4e12);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.events, (json::array({record("w-1736931600000", "Meeting", 1736931600000),
                                          record("s-1752566400000", "Meeting", 1752566400000)})));
  EXPECT_EQ(outcome.lost.count, 0);
}

TEST(LostException, AFaultyExceptionIsLostAloneItsSeriesIsUntouched) {
  // The exception moves the occurrence of 3 June to 15:00 but can't be read because of the open
  // quote in its ATTENDEE line.
  const std::string ics = calendar(
      vevent("UID:s\nDTSTART:20250602T100000Z\nRRULE:FREQ=DAILY;COUNT=3\nSUMMARY:Sync\n") +
      vevent("UID:s\nRECURRENCE-ID:20250603T100000Z\nDTSTART:20250603T150000Z\nSUMMARY:Moved\n"
             "ATTENDEE;CN=\"Anna:mailto:anna@example.com\n"));
  const bf::ParseOutcome outcome = bf::parse_events(ics, 0, 4e12);
  ASSERT_TRUE(outcome.ok);
  // All three occurrences keep their time and title: a lost exception must not remove the
  // occurrence it names, or the meeting of 3 June would vanish altogether.
  EXPECT_EQ(outcome.events, (json::array({record("s-1748858400000", "Sync", T),
                                          record("s-1748944800000", "Sync", T + kDay),
                                          record("s-1749031200000", "Sync", T + 2 * kDay)})));
  EXPECT_EQ(outcome.lost.count, 1);
  EXPECT_EQ(outcome.lost.first_line, 14u);
}

// A text cut short (a component begun and never ended) loses every event;
// the count and the component that was never ended are told.
TEST(CutShort, EveryEventIsLost) {
  const struct {
    std::string ics;
    int lost;
    // The line where the open component begins, not the one where the text breaks off.
    std::size_t line;
    const char* reason;
  } cases[] = {
      {"BEGIN:VCALENDAR\n" + kBefore + kAfter + "BEGIN:VEVENT\nUID:cut\nDTST", 3, 10, "VEVENT"},
      {"BEGIN:VCALENDAR\n" + kBefore + "BEGIN:VEVENT\nBEGIN:VALARM\nEND:VEVENT\n" + kAfter +
           "END:VCALENDAR\n",
       2, 7, "VALARM"},
      {"BEGIN:VCALENDAR\n" + kBefore + kAfter, 2, 1, "VCALENDAR"},
  };
  for (const auto& c : cases) {
    const bf::ParseOutcome outcome = bf::parse_events(c.ics, 0, 4e12);
    // A cut text is still a successful call with no events; what happened is told through the lost
    // fields, which the checks below look at.
    ASSERT_TRUE(outcome.ok) << c.ics;
    EXPECT_EQ(outcome.events, json::array()) << c.ics;
    EXPECT_EQ(outcome.lost.count, c.lost) << c.ics;
    EXPECT_EQ(outcome.lost.first_line, c.line) << c.ics;
    EXPECT_NE(outcome.lost.first_reason.find(c.reason), std::string::npos)
        << outcome.lost.first_reason;
  }
  // Checks only the wording, with a value built by hand: the count, then the line and reason of
  // the first loss in brackets.
  EXPECT_EQ(bf::describe_lost({3, 11, "componente VEVENT non chiuso"}),
            "3 eventi illeggibili ignorati (riga 11: componente VEVENT non chiuso)");
}

// ---------------------------------------------------------------- failures

TEST(Failure, OnlyATextWithoutAnyContentLineRejectsTheCall) {
  // Nothing at all, only line ends, and lines of white space only. The last kind starts with the
  // characters that mark a folded line, but there is no earlier line that it could continue.
  for (const char* text : {"", "\r\n\n\r\n", " \r\n\t\n"}) {
    const bf::ParseOutcome outcome = bf::parse_events(text, 0, 4e12);
    EXPECT_FALSE(outcome.ok);
    // The message has to point to a line ("riga") even though the text holds nothing to read.
    EXPECT_NE(outcome.error.find("riga"), std::string::npos) << outcome.error;
    // A failed call still gives an empty array and not a JSON null, so a caller can loop over it
    // without a special case.
    EXPECT_EQ(outcome.events, json::array());
  }
}

TEST(ExcludedRun, FiveHundredExcludedInARowStillGiveTheNextOccurrence) {
  // 2025-01-01 + 500 days = 2026-05-16T10:00Z
  const bf::ParseOutcome outcome =
      bf::parse_events(calendar(vevent(exdated_daily_series(500))), 0, 1778925600000);
  // The window ends exactly on the first occurrence that is left, which counts because the end is
  // included. The next one, a day later, falls outside, so a single event is expected although the
  // rule has no end.
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.events, json::array({record("x-1778925600000", "Meeting", 1778925600000)}));
}

// ---------------------------------------------------------------- recurrence rules

std::vector<std::string> expand(const std::string& rule_text, const std::string& start, int limit) {
  // The result is either the rule or a text that says what is wrong with it.
  const auto parsed = bf::ical::parse_rule(rule_text);
  const auto* rule = std::get_if<bf::ical::Rule>(&parsed);
  // A rule that can't be parsed gives one entry starting with "fault:" and not an empty list;
  // otherwise the tests that expect no occurrences would pass on a rule that was simply rejected.
  if (rule == nullptr) return {"fault: " + std::get<std::string>(parsed)};
  const auto start_value = bf::ical::read_time_value(start);
  // The start is passed as a wall-clock value without any zone, so these tests cover the
  // arithmetic of the rules alone. No meter is given here, so such calls end by the limit or by
  // the rule itself.
  bf::ical::RuleExpander expander(*rule, held(start_value).wall, held(start_value).is_date);
  std::vector<std::string> out;
  // Many of the rules have neither COUNT nor UNTIL, so without the limit this loop would not end.
  while (static_cast<int>(out.size()) < limit) {
    const auto wall = expander.next();
    if (!wall) break;
    const auto date = bf::ical::civil_from_days(bf::ical::day_of_wall(*wall));
    // What is left after taking off the whole days is the time of day in seconds. 36,605 gives
    // 36605 / 3600 = 10 hours, 36605 / 60 % 60 = 10 minutes and 36605 % 60 = 5 seconds, written as
    // T101005.
    const auto seconds = *wall - bf::ical::day_of_wall(*wall) * bf::ical::kSecondsPerDay;
    char text[64];
    // Has to match libical's text for a time without a zone, with no Z at the end, because the
    // comparison with its iterator works on these strings.
    snprintf(text, sizeof text, "%04lld%02d%02dT%02lld%02lld%02lld",
             static_cast<long long>(date.year), date.month, date.day,
             static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
             static_cast<long long>(seconds % 60));
    out.emplace_back(text);
  }
  return out;
}

// Rules on which the expander must agree with libical's own iterator (which
// also leaves out a start that does not match the rule).
TEST(RuleExpander, AgreesWithLibicalOnCommonRules) {
  // Each rule runs from each start. The two with a COUNT, of 30 and of 40, stop within the 40
  // results compared, so they also check that COUNT takes effect; the others are cut off by the
  // limit.
  const char* const rules[] = {"FREQ=DAILY;INTERVAL=3",
                               "FREQ=WEEKLY;BYDAY=MO,WE,FR",
                               "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,SU;WKST=SU",
                               "FREQ=MONTHLY;BYMONTHDAY=-1",
                               "FREQ=MONTHLY;BYDAY=-1FR",
                               "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
                               "FREQ=MONTHLY;BYMONTHDAY=13;BYDAY=FR",
                               "FREQ=MONTHLY;BYMONTHDAY=31",
                               "FREQ=YEARLY;BYDAY=20MO",
                               "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO",
                               "FREQ=YEARLY;BYYEARDAY=1,100,-1",
                               "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29",
                               "FREQ=YEARLY;BYDAY=SU;BYMONTH=11;BYMONTHDAY=2,3,4,5,6,7,8",
                               "FREQ=HOURLY;INTERVAL=3;COUNT=30",
                               "FREQ=DAILY;BYHOUR=9,16;BYMINUTE=0,30",
                               "FREQ=MINUTELY;INTERVAL=15;COUNT=40"};
  // Starts at awkward points: the first day of a leap year, the last second of a leap day, the
  // last day of a year and the 31st of a month. Some don't match the rule they are combined with,
  // so both sides must also agree on the first match after the start.
  const char* const starts[] = {"20240101T100000", "20200229T235959", "19971231T090000",
                                "20240131T120000"};
  for (const char* rule : rules) {
    for (const char* start : starts) {
      std::vector<std::string> expected;
      // The iterator is allocated by libical and belongs to this loop until it is freed below. No
      // check in between may leave the function early, or it would leak.
      icalrecur_iterator* it =
          icalrecur_iterator_new(icalrecurrencetype_from_string(rule), icaltime_from_string(start));
      for (int i = 0; i < 40; ++i) {
        const icaltimetype t = icalrecur_iterator_next(it);
        // A null time marks the end of the rule, as an empty optional does for the expander.
        if (icaltime_is_null_time(t)) break;
        // libical returns a pointer into a buffer of its own that it later reuses, so the text is
        // copied into the vector at once.
        expected.emplace_back(icaltime_as_ical_string(t));
      }
      icalrecur_iterator_free(it);
      // The limit must equal the bound of the loop above, or the two lists would differ in length
      // for rules that go on.
      EXPECT_EQ(expand(rule, start, 40), expected) << rule << " from " << start;
    }
  }
}

// Results checked by hand where libical 3.0 itself goes wrong.
TEST(RuleExpander, WeekNumbersAndClockGridWhereLibicalDiffers) {
  // The last ISO week of 2026 (week 53) holds Friday 1 January 2027; that
  // of 2027 holds Friday 31 December 2027.
  EXPECT_EQ(expand("FREQ=YEARLY;BYWEEKNO=-1;BYDAY=FR", "20261201T100000", 2),
            (std::vector<std::string>{"20270101T100000", "20271231T100000"}));
  // Week 1 of 2026 begins on Monday 29 December 2025.
  EXPECT_EQ(expand("FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO,TH", "20250601T080000", 2),
            (std::vector<std::string>{"20251229T080000", "20260101T080000"}));
  // Every 20 minutes counted from the start, kept to office hours.
  EXPECT_EQ(expand("FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10", "20250602T083000", 4),
            (std::vector<std::string>{"20250602T091000", "20250602T093000", "20250602T095000",
                                      "20250602T101000"}));
}

// These rules parse without a fault but match nothing, and next() must come to an end instead of
// searching for ever.
TEST(RuleExpander, ImpossibleRulesEndWithoutOccurrences) {
  // Some can't match because of the calendar, such as 30 February or 31 April. Others fail on the
  // grid: from 10:00, every second hour visits only even hours and misses 3, and every second
  // second from :00 misses 1. BYSETPOS=9 asks for a ninth entry in a week that offers far fewer.
  for (const char* rule :
       {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30", "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30",
        "FREQ=HOURLY;INTERVAL=2;BYHOUR=3", "FREQ=DAILY;BYMONTH=4;BYMONTHDAY=31",
        "FREQ=WEEKLY;BYMONTH=2;BYSETPOS=9", "FREQ=MONTHLY;BYMONTHDAY=30;BYMONTH=2",
        "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-30", "FREQ=SECONDLY;INTERVAL=2;BYSECOND=1"}) {
    EXPECT_EQ(expand(rule, "20250602T100000", 5), std::vector<std::string>{}) << rule;
  }
}

// A rule listing every second of the day makes a yearly period of 31.6
// million occurrences: only what can be used is kept.
TEST(RuleExpander, HugePeriodsStayBounded) {
  // Each list begins with its 0 so that the loops can put a comma before every further number.
  // Together the three lists name 24 × 60 × 60 = 86,400 seconds for each day.
  std::string every = "BYHOUR=0";
  for (int h = 1; h < 24; ++h) every += "," + std::to_string(h);
  every += ";BYMINUTE=0";
  for (int m = 1; m < 60; ++m) every += "," + std::to_string(m);
  every += ";BYSECOND=0";
  for (int sec = 1; sec < 60; ++sec) every += "," + std::to_string(sec);
  every += ";BYDAY=MO,TU,WE,TH,FR,SA,SU";
  // The start is two seconds before the end of the year, so the third result must come from the
  // next yearly period: the part of the year before the start has to be passed over cheaply, and
  // the change of period must not lose or repeat a second.
  EXPECT_EQ(expand("FREQ=YEARLY;" + every, "20251231T235958", 3),
            (std::vector<std::string>{"20251231T235958", "20251231T235959", "20260101T000000"}));
  // Positions count from 1, so 366 is the second with index 365, which is 6 minutes and 5 seconds
  // after midnight: 00:06:05. Position -1 is the last second of the year. Though listed as 1, -1,
  // 366, they come back in order of time.
  EXPECT_EQ(expand("FREQ=YEARLY;BYSETPOS=1,-1,366;" + every, "20250101T000000", 3),
            (std::vector<std::string>{"20250101T000000", "20250101T000605", "20251231T235959"}));
}

// ---------------------------------------------------------------- bounded work

// BY parts listing every second of every day of the week.
std::string every_second_of_the_week() {
  // Without a FREQ, so that the callers can put the same parts into a weekly or a yearly rule. A
  // week of them holds 7 × 86,400 = 604,800 occurrences.
  std::string parts = "BYDAY=MO,TU,WE,TH,FR,SA,SU;BYHOUR=0";
  for (int h = 1; h < 24; ++h) parts += "," + std::to_string(h);
  parts += ";BYMINUTE=0";
  for (int m = 1; m < 60; ++m) parts += "," + std::to_string(m);
  parts += ";BYSECOND=0";
  for (int sec = 1; sec < 60; ++sec) parts += "," + std::to_string(sec);
  return parts;
}

// Repeats one identical rule, so each occurrence comes up once per copy. That multiplies the work
// without adding a single distinct event.
std::string event_with_rules(const std::string& uid, const std::string& rule, int copies) {
  std::string lines = "UID:" + uid + "\nDTSTART:20250602T100000Z\n";
  for (int i = 0; i < copies; ++i) lines += "RRULE:" + rule + "\n";
  return vevent(lines);
}

// One event with 100 or 1,000 rules of 604,800 occurrences a week: the cap
// of 1,000 examined occurrences is reached within the first seconds, each
// second coming once per rule.
TEST(BoundedWork, ManyHugeRulesInOneEventStopAtTheCap) {
  const std::string rule = "FREQ=WEEKLY;" + every_second_of_the_week();
  // 1,000 examined occurrences shared by 100 equal rules reach 10 different seconds, and shared by
  // 1,000 rules just 1. This holds only if the rules advance together in order of time: taken one
  // after the other, the first rule alone would use up the cap with 1,000 different seconds.
  for (const auto& [copies, seconds] : {std::pair{100, 10}, std::pair{1000, 1}}) {
    const bf::ParseOutcome outcome =
        bf::parse_events(calendar(event_with_rules("x", rule, copies)), T, T + kHour);
    ASSERT_TRUE(outcome.ok);
    ASSERT_EQ(outcome.events.size(), static_cast<std::size_t>(seconds)) << copies;
    // The seconds follow each other without a gap from the start, so with 100 copies the last
    // event is at T plus 9,000 ms.
    EXPECT_EQ(outcome.events.back()["start"], T + std::int64_t{seconds - 1} * 1000) << copies;
    // Reaching the cap ends the series quietly; it doesn't make the event an unreadable one.
    EXPECT_EQ(outcome.lost.count, 0);
  }
}

// A yearly rule of every second: 1,000 occurrences cost the days of one
// year looked at once plus one step each, not the 31.6 million of the year.
TEST(BoundedWork, OccurrencesAreMadeOneAtATime) {
  const auto rule =
      std::get<bf::ical::Rule>(bf::ical::parse_rule("FREQ=YEARLY;" + every_second_of_the_week()));
  // Room for the days of the longest possible year and one unit for each of the 1,000 occurrences
  // taken below. An expander that built the whole year first would run out at once.
  bf::ical::WorkMeter meter(366 + 1000);
  bf::ical::RuleExpander expander(rule, held(bf::ical::read_time_value("20250602T100000")).wall,
                                  false, &meter);
  // Tests whether the optional holds a value, not the value itself; an empty one here would mean
  // that the meter ran out too early.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(expander.next()) << i;
  // The empty-handed end of a rule and the end for lack of work look the same from next(), so the
  // meter is asked which it was.
  EXPECT_FALSE(meter.task_spent());
  // 50 units are fewer than the days of a year, so this expander can't finish even its first
  // period.
  bf::ical::WorkMeter small(50);
  bf::ical::RuleExpander starved(rule, 0, false, &small);
  EXPECT_FALSE(starved.next());  // the first year's days cost more than the meter holds
}

// Each event may use a share of the feed's work, and the feed a total: once
// a costly event has used up the total, even cheaper ones are lost, but
// events that need no expansion are still read.
TEST(BoundedWork, TheFeedAsAWholeHasABound) {
  const std::string never =
      "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30";  // 10,227 days, then it gives up
  // Its 20 rules walk 20 × 10,227 = 204,540 days, which is within what one event may use.
  const std::string cheaper = event_with_rules("cheap", never, 20);
  const bf::ParseOutcome alone = bf::parse_events(calendar(cheaper), 0, 4e12);
  // The control: on its own the cheaper event is not lost. When it is lost below, the cause can
  // only be the work already spent on the event before it.
  EXPECT_EQ(alone.lost.count, 0);
  // 150 rules walk 1,534,050 days. The costly event has to come first, since the total is used in
  // the order of the feed, and the plain one comes last to show that it is still read after the
  // total is gone.
  const bf::ParseOutcome outcome =
      bf::parse_events(calendar(event_with_rules("costly", never, 150) + cheaper + cheaper +
                                vevent("UID:plain\nDTSTART:20250602T100000Z\n")),
                       0, 4e12);
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.events, json::array({record("plain-1748858400000", "Meeting", T)}));
  // The costly event and both copies of the cheaper one, which share a UID but are counted one by
  // one.
  EXPECT_EQ(outcome.lost.count, 3);
  EXPECT_EQ(outcome.lost.first_reason, "ricorrenze troppo costose da calcolare");
}

// ---------------------------------------------------------------- the limit

// `series` weekly rules of every second, each starting `step` seconds
// before the previous one (0: all at once), and so 1,000 occurrences each
// within the hour after their start.
std::string many_meetings(int series, int step) {
  // UIDs differ from series to series, so events that start at the same instant have different ids
  // and are not merged as duplicates.
  std::string body;
  for (int i = 0; i < series; ++i) {
    // Counts in seconds from the same instant as T. The first series in the text gets the latest
    // start: with 20 series and a step of 1,000, m0 starts 19,000 seconds after T and m19 at T
    // itself. Code that simply kept the first events of the feed would keep the wrong ones.
    const time_t t = 1748858400 + static_cast<time_t>(series - 1 - i) * step;
    std::tm parts{};
    gmtime_r(&t, &parts);
    char start[32];
    strftime(start, sizeof start, "%Y%m%dT%H%M%SZ", &parts);
    body += vevent("UID:m" + std::to_string(i) + "\nDTSTART:" + start + "\nRRULE:FREQ=WEEKLY;" +
                   every_second_of_the_week() + "\n");
  }
  return calendar(body);
}

// 20,000 meetings: the 10,000 earliest come back, whatever the order of the
// series in the feed, and the rest are counted.
TEST(MeetingLimit, KeepsTheEarliestTenThousandAndCountsTheRest) {
  // With step 0, twenty events share each second, so 10,000 of them fill 500 seconds and the last
  // is at T + 499 s. With step 1,000 the series follow each other without overlap, one event a
  // second, and the last is at T + 9,999 s; these are the ten series that stand last in the text.
  for (const auto& [step, last] : {std::pair{0, T + 499'000}, std::pair{1000, T + 9'999'000}}) {
    const bf::ParseOutcome outcome = bf::parse_events(many_meetings(20, step), T, T + kDay);
    ASSERT_TRUE(outcome.ok);
    ASSERT_EQ(outcome.events.size(), bf::kMaxMeetings) << step;
    EXPECT_EQ(outcome.events.front()["start"], T) << step;
    EXPECT_EQ(outcome.events.back()["start"], last) << step;
    // 20 series of 1,000 make 20,000 meetings, all inside the window of one day, so exactly the
    // other half must be counted.
    EXPECT_EQ(outcome.left_out.over_limit, 10000) << step;
    EXPECT_EQ(outcome.lost.count, 0) << step;
  }
  // Ten series give exactly 10,000 meetings, the most that may come back, so this pins the edge: a
  // full list with nothing counted as over the limit.
  const bf::ParseOutcome below = bf::parse_events(many_meetings(10, 0), T, T + kDay);
  EXPECT_EQ(below.events.size(), bf::kMaxMeetings);
  EXPECT_EQ(below.left_out.over_limit, 0);
}

// ---------------------------------------------------------------- meeting links

struct LinkCase {
  const char* name;
  std::string text;
  // Empty when no link may be found, which is different from finding an empty text.
  std::optional<std::string> link;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class MeetingLink : public testing::TestWithParam<LinkCase> {};

// Compares optionals, so finding a link where none is expected fails as well as finding the wrong
// one.
TEST_P(MeetingLink, FindsTheExpectedLink) {
  EXPECT_EQ(bf::find_meeting_link(GetParam().text), GetParam().link);
}

// How far a link runs depends on its service: the Meet link ends after its groups of letters, so a
// query or a full stop falls away, while the Zoom link runs on to a space, quote or bracket and
// keeps both. A no-break space and U+FEFF end it too. In those bytes the letter after a \x escape
// must not be a hexadecimal digit, or the compiler would read it as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Links, MeetingLink,
    testing::Values(
        LinkCase{"MeetStopsBeforeQueryString",
                 "see https://meet.google.com/abc-defg-hij?authuser=0",
                 "https://meet.google.com/abc-defg-hij"},
        LinkCase{"ZoomKeepsQueryString", "https://us02web.zoom.us/j/123?pwd=xY9",
                 "https://us02web.zoom.us/j/123?pwd=xY9"},
        LinkCase{"ZoomKeepsTrailingFullStop", "Join https://zoom.us/j/123.",
                 "https://zoom.us/j/123."},
        LinkCase{"MeetDropsTrailingFullStop", "Join https://meet.google.com/abc-defg-hij.",
                 "https://meet.google.com/abc-defg-hij"},
        LinkCase{"TeamsBetweenAngleBrackets",
                 "Join: <https://teams.microsoft.com/l/meetup-join/19%3a/0?c=1>",
                 "https://teams.microsoft.com/l/meetup-join/19%3a/0?c=1"},
        LinkCase{"CapitalsKeptAsWritten", "HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ",
                 "HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ"},
        LinkCase{"WebexWithSubdomain", "https://acme.my.webex.com/meet/j.doe\"",
                 "https://acme.my.webex.com/meet/j.doe"},
        LinkCase{"RunStopsAtQuoteApostropheAndUnicodeSpaces",
                 "https://zoom.us/j/1\xC2\xA0x https://zoom.us/j/2\xEF\xBB\xBFy",
                 "https://zoom.us/j/1"},
        LinkCase{"RunStopsAtApostrophe", "href='https://zoom.us/j/77'", "https://zoom.us/j/77"},
        LinkCase{"PatternOrderBeatsPositionInText",
                 "https://zoom.us/j/1 https://meet.google.com/aaa-bbbb-ccc",
                 "https://meet.google.com/aaa-bbbb-ccc"},
        LinkCase{"LeftmostMatchOfOnePattern", "https://zoom.us/j/1 https://zoom.us/j/2",
                 "https://zoom.us/j/1"},
        LinkCase{
            "PathsThatDoNotMatch",
            "https://meet.google.com/ https://zoom.us/s/1 https://teams.microsoft.com/l/chat/1 "
            "http://zoom.us/j/1 https://zoom.us.evil.com/j/1",
            std::nullopt},
        LinkCase{"NoLinkAtAll", "Sala riunioni, primo piano", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One link of each other service, as the service writes it, found in a
// sentence; every row of the table has its case.
TEST(MeetingLink, EachOtherServiceIsFound) {
  // The first text has to equal the name in other_meeting_services() letter for letter, since the
  // last loop looks the cases up by it.
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"Jitsi Meet", "https://meet.jit.si/TeamSync"},
      {"Whereby", "https://whereby.com/acme-standup"},
      {"GoTo Meeting", "https://meet.goto.com/123456789"},
      {"GoTo Meeting (classic)", "https://global.gotomeeting.com/join/123456789"},
      {"GoTo Meeting personal room", "https://gotomeet.me/AnnaRossi"},
      {"BlueJeans", "https://bluejeans.com/123456789/4321"},
      {"Slack huddle", "https://app.slack.com/huddle/T01ABCDEF/C02GHIJKL"},
      {"Discord invite", "https://discord.gg/abcDEF12"},
      {"Discord invite (long form)", "https://discord.com/invite/abcDEF12"},
      {"Skype", "https://join.skype.com/AbCdEf123456"},
      {"Skype for Business", "https://meet.lync.com/acme/anna/ABC123"},
      {"Amazon Chime", "https://chime.aws/1234567890"},
      {"RingCentral Video", "https://v.ringcentral.com/join/123456789?pw=abc"},
      {"RingCentral Meetings", "https://meetings.ringcentral.com/j/1234567890?pwd=xyz"},
      {"Zoho Meeting", "https://meeting.zoho.com/join?key=123456789"},
      {"Zoho Meeting short link", "https://meet.zoho.com/gT9JMpyG9z"},
      {"Lifesize", "https://call.lifesizecloud.com/1234567"},
      {"8x8 Meet", "https://8x8.vc/acme/standup"},
      {"Livestorm", "https://app.livestorm.co/p/0d3e5f7a/live?s=1"},
      {"Microsoft Teams meeting ID link", "https://teams.microsoft.com/meet/2345678901234?p=AbC"},
      {"Microsoft Teams (free)", "https://teams.live.com/meet/9876543210987?p=XyZ"},
      {"Microsoft Teams GCC High",
       "https://gov.teams.microsoft.us/l/meetup-join/19%3ameeting_X%40thread.v2/0"},
      {"Microsoft Teams DoD",
       "https://dod.teams.microsoft.us/l/meetup-join/19%3ameeting_Y%40thread.v2/0"},
      {"Zoom personal link", "https://zoom.us/my/anna.rossi"},
      {"Zoom webinar", "https://zoom.us/w/98765432101?tk=abc"},
      {"Zoom for Government", "https://zoomgov.com/j/1612345678?pwd=abc"},
      {"FaceTime", "https://facetime.apple.com/join#v=1&p=AbCd&k=EfGh"},
      {"WhatsApp video call", "https://call.whatsapp.com/video/AbCdEf123"},
      {"Tencent Meeting", "https://meeting.tencent.com/dm/AbCdEf12"},
      {"VooV Meeting", "https://voovmeeting.com/dm/AbCdEf12"},
      {"Lark", "https://vc.larksuite.com/j/123456789"},
      {"Feishu", "https://vc.feishu.cn/j/123456789"},
      {"Yandex Telemost", "https://telemost.yandex.ru/j/12345678901234"},
      {"Google Hangouts", "https://hangouts.google.com/call/AbCdEf-123"},
      {"Infomaniak kMeet", "https://kmeet.infomaniak.com/abc-def-ghi"},
  };
  std::set<std::string_view> covered;
  for (const auto& [service, link] : cases) {
    covered.insert(service);
    // The link stands between angle brackets with words around it, so the search must find where
    // it starts and stop before the closing bracket.
    EXPECT_EQ(bf::find_meeting_link("Entra qui: <" + link + "> grazie"), link) << service;
    // The whole text has to be a link here, so this also shows that nothing of the sample, such as
    // its query, is left over.
    EXPECT_TRUE(bf::is_meeting_link(link)) << service;
  }
  // Goes through the table and not through the cases: a service added there without a sample here
  // makes the test fail and is named in the message.
  for (const bf::MeetingService& service : bf::other_meeting_services()) {
    EXPECT_EQ(covered.count(service.name), 1u) << service.name << " has no case";
  }
}

// The other services are as strict as the four: https, the exact host, the
// path's shape; and any link of the four wins over them, wherever it stands.
TEST(MeetingLink, OtherServicesAreStrictAndComeAfterTheFour) {
  // The rows for the host try three ways to look like it: extra letters before it, a further
  // domain after it, and the name before an at sign, where it is only user information and the
  // real host follows. Under the rule for runs, a room name can't be empty and an ID made of
  // digits can't be letters, but a valid beginning is cut where the run stops: 123abc gives 123.
  const std::vector<LinkCase> cases = {
      {"FourWin", "https://meet.jit.si/First https://zoom.us/j/1", "https://zoom.us/j/1"},
      {"EarliestOfTheOthers", "https://whereby.com/b https://meet.jit.si/a",
       "https://whereby.com/b"},
      {"NotHttp", "http://meet.jit.si/Room", std::nullopt},
      {"NotTheHost",
       "https://evilmeet.jit.si/x https://meet.jit.si.evil.com/x https://meet.jit.si@evil.com/x",
       std::nullopt},
      {"EmptyOrWrongRun", "https://meet.jit.si/ https://meet.goto.com/abc https://chime.aws/",
       std::nullopt},
      {"SegmentStopsAtSlash", "https://whereby.com/room/extra", "https://whereby.com/room"},
      {"DigitsStopAtLetters", "https://call.lifesizecloud.com/123abc",
       "https://call.lifesizecloud.com/123"},
  };
  for (const LinkCase& c : cases) EXPECT_EQ(bf::find_meeting_link(c.text), c.link) << c.name;
  // find_meeting_link accepts the beginning of this text and returns it without "/extra", but
  // is_meeting_link wants the whole text to match, so the two differ here on purpose of their
  // definitions.
  EXPECT_FALSE(bf::is_meeting_link("https://whereby.com/room/extra"));
  EXPECT_TRUE(bf::is_meeting_link("https://meet.google.com/abc-defg-hij"));
}

TEST(MeetingLinkInFeed, PatternOrderBeatsPropertyOrderAndTextIsUnescaped) {
  // Four events with the same start, so they come back in the order of the text. In a, the Meet
  // link in the description wins over the Zoom link in the conference property: the kind of link
  // decides first and the property second. In b, the location wins over the description, both
  // being Zoom links.
  const std::string ics = calendar(
      vevent("UID:a\nDTSTART:20250602T100000Z\nX-GOOGLE-CONFERENCE:https://zoom.us/j/9\n"
             "DESCRIPTION:https://meet.google.com/xyz-abcd-efg\n") +
      vevent("UID:b\nDTSTART:20250602T100000Z\nDESCRIPTION:https://zoom.us/j/2\n"
             "LOCATION:https://zoom.us/j/1\\,2\n") +
      vevent("UID:c\nDTSTART:20250602T100000Z\nX-GOOGLE-CONFERENCE:https://zoom.us/j/3\\,4\n") +
      vevent("UID:d\nDTSTART:20250602T100000Z\nURL:https://zoom.us/j/5\\;6\nDESCRIPTION:x\\nhttps:/"
             "/zoom.us/j/7\n"));
  const bf::ParseOutcome outcome = bf::parse_events(ics, T, T);
  ASSERT_TRUE(outcome.ok);
  // Escapes are undone in text properties only: the location of b turns "\," into a comma, while
  // the conference property of c and the URL of d keep their backslashes. The URL of d also comes
  // before its description.
  EXPECT_EQ(
      outcome.events,
      (json::array({record("a-1748858400000", "Meeting", T, "https://meet.google.com/xyz-abcd-efg"),
                    record("b-1748858400000", "Meeting", T, "https://zoom.us/j/1,2"),
                    record("c-1748858400000", "Meeting", T, "https://zoom.us/j/3\\,4"),
                    record("d-1748858400000", "Meeting", T, "https://zoom.us/j/5\\;6")})));
}

// ---------------------------------------------------------------- robustness

// Deterministic mutations of the fixtures (byte changes, cuts, repeated and
// dropped lines): parse_events must come back with a coherent outcome.
// Under a sanitizer the extraction runs many times slower, and the fuzzing
// run (AddressSanitizer and UndefinedBehaviorSanitizer) explores the same
// paths far longer: there a tenth of the mutations suffices.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kMutationRounds = 300;
#else
constexpr int kMutationRounds = 3000;
#endif

TEST(Robustness, MutatedFixturesAlwaysReturn) {
  // The second seed adds what strains the recurrence code: BYSETPOS with a negative position,
  // UNTIL, a date among date-times, and a rule by the second that is confined to a few minutes of
  // the day.
  const std::vector<std::string> seeds = {
      fixture("google_feed.ics"),
      with_rome_zone(
          vevent("UID:s\nDTSTART;TZID=Europe/Rome:20250317T100000\n"
                 "RRULE:FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=-1;UNTIL=20300101T000000Z\n"
                 "RDATE;VALUE=DATE:20250101\nEXDATE:20250331T080000Z\n") +
          vevent("UID:h\nDTSTART:20250602T100000\nRRULE:FREQ=SECONDLY;BYMINUTE=5;BYHOUR=3\n"))};
  // The standard fixes the sequence of mt19937 for a given seed, and the numbers are reduced with
  // % instead of a standard distribution, whose results may differ between libraries. A failing
  // round can therefore be repeated.
  std::mt19937 random(20250602);
  // The characters that carry meaning in a content line, its parameters, dates and rules, so a
  // single replacement often changes the structure and not just a text.
  const char noise[] = ":;=,\"\\\n\r \t0123456789TZ-+/^";
  int failures = 0;
  for (int round = 0; round < kMutationRounds; ++round) {
    // A fresh copy in each round, so edits don't pile up; even rounds take the first seed and odd
    // ones the second.
    std::string text = seeds[round % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    // A cut at position 0 leaves an empty text, and the remainder by its size would then be a
    // division by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 5) {
        case 0:  // flip a byte
          text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
          break;
        case 1:  // put in a syntax character
          // sizeof counts the terminating zero of the array as well; taking one off keeps it out
          // of the choice.
          text[at] = noise[random() % (sizeof noise - 1)];
          break;
        case 2:  // cut the text
          text.resize(at);
          break;
        default: {  // 3 or 4: repeat the line there or drop it
          // The line starts after the last line break at or before the position. If the position
          // is itself a line break, begin and end both fall just behind it; the line is then empty
          // and the edit changes nothing, even at the very end of the text, where substr and erase
          // still accept the position.
          const std::size_t begin =
              text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
          // One past the line break, so the line is repeated or dropped with its end. If no break
          // follows, find gives npos, min picks the last character, and the end becomes the size
          // of the text.
          const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
          const std::string line = text.substr(begin, end - begin);
          // A new draw and not the one of the switch: one time in five the line is repeated,
          // otherwise it is dropped.
          if (random() % 5 == 3) {
            text.insert(begin, line);
          } else {
            text.erase(begin, end - begin);
          }
        }
      }
    }
    // No local zone is set, although one event of the second seed has a floating start: the checks
    // below hold in any zone.
    const bf::ParseOutcome outcome = bf::parse_events(text, 1.7e12, 1.8e12);
    // Both results are acceptable for a damaged text; what is checked is that each is complete in
    // itself, with a message and no events on failure.
    if (!outcome.ok) {
      ++failures;
      EXPECT_FALSE(outcome.error.empty());
      EXPECT_EQ(outcome.events, json::array());
    }
    for (const json& e : outcome.events) {
      // Fatal checks, because the reads below need a number. However a date was damaged, its event
      // may come back only with a whole number of milliseconds within the window, ends included.
      ASSERT_TRUE(e["start"].is_number_integer());
      ASSERT_GE(e["start"].get<double>(), 1.7e12);
      ASSERT_LE(e["start"].get<double>(), 1.8e12);
    }
  }
  // Only a text without any content line fails, so some round has to cut or damage it down to
  // that. Whether one does is fixed by the seed, the order of the draws, the number of rounds and
  // the size of the fixtures; a change to any of these can change this count.
  EXPECT_GT(failures, 0);  // the mutations do reach the failure paths
}

}  // namespace
