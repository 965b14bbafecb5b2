/*
 * Pins down what the tray menu shows for a day's agenda: its entries and their order, the tooltip,
 * the cut of long titles, and the JSON that a page exchanges with the host. Most menu tests build
 * a DayAgenda, flatten the result of tray_menu_items into text lines and compare the whole list,
 * so a missing, extra or reordered entry fails. What those lines leave out, the tooltip and series
 * of an item, is checked on the items themselves. The JSON tests go both ways, and also require
 * malformed input to be rejected with std::invalid_argument.
 */
#include "platform/tray_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "held.h"

namespace bf {
namespace {

using nlohmann::json;
using test::held;

// The link is printed even when empty, so a refused link shows as a line ending in "|". An item's
// tooltip and series are not part of the line; a test that cares about them must read the item.
std::string line(const TrayMenuItem& item) {
  return item.id + "|" + item.label + "|" + (item.sensitive ? "on" : "off") + "|" + item.link;
}

// One line per item: "id|label|sensitive|link", "---" for a separator, and
// the entries of a submenu after their item, each line beginning "> ".
std::vector<std::string> layout(const DayAgenda& agenda) {
  std::vector<std::string> lines;
  for (const TrayMenuItem& item : tray_menu_items(agenda)) {
    // A separator's other fields are dropped here, so no test using layout notices what they hold.
    lines.push_back(item.separator ? "---" : line(item));
    for (const TrayMenuItem& child : item.submenu) lines.push_back("> " + line(child));
  }
  return lines;
}

// The series parameter stands before join, although it is the last field set: a test that wants a
// join text without a series has to pass std::nullopt first. The designated initializers must keep
// the order in which DayMeeting declares its fields, or this does not compile.
DayMeeting meeting(std::string time, std::string title, std::string link,
                   std::optional<DaySeries> series = std::nullopt, std::string join = {},
                   bool snoozed = false) {
  return {.time = std::move(time),
          .title = std::move(title),
          .link = std::move(link),
          .join = std::move(join),
          .snoozed = snoozed,
          .series = std::move(series)};
}

const std::vector<std::string> kFixedEntries = {"settings|Impostazioni…|on|",
                                                "demo|Prova animazione ✨|on|", "quit|Esci|on|"};

// Adds no separator of its own, so the lines passed in must already end with the "---" that
// precedes the settings entry. The parameter is a copy, which leaves kFixedEntries and the
// caller's list untouched.
std::vector<std::string> with_fixed(std::vector<std::string> lines) {
  lines.insert(lines.end(), kFixedEntries.begin(), kFixedEntries.end());
  return lines;
}

TEST(TrayMenu, NoMeetingNoPause) {
  EXPECT_EQ(layout({}), with_fixed({"no-meetings|Nessuna riunione per oggi|off|", "---",
                                    "pause|Pausa promemoria per 1 ora|on|", "---"}));
}

// Six meetings go in and five come out. The "javascript:" link is treated like a missing one: the
// entry stays visible but insensitive, and its link is empty. A non-empty paused_until swaps the
// pause entry for the resume entry, which names the time.
TEST(TrayMenu, MeetingsFirstAtMostFiveThenResumeWhilePaused) {
  DayAgenda agenda{
      .meetings = {meeting("09:30", "Standup", "https://meet.google.com/abc-defg-hij"),
                   meeting("10:00", "Senza link", ""),
                   meeting("11:00", "Schema sconosciuto", "javascript:alert(1)"),
                   meeting("12:00", "Pranzo", "https://example.com/pranzo"),
                   meeting("13:00", "Quinta", ""), meeting("14:00", "Sesta: non mostrata", "")},
      .paused_until = "10:45",
      .stale = {}};
  EXPECT_EQ(
      layout(agenda),
      with_fixed({"meeting-1|09:30 «Standup»|on|https://meet.google.com/abc-defg-hij",
                  "meeting-2|10:00 «Senza link»|off|", "meeting-3|11:00 «Schema sconosciuto»|off|",
                  "meeting-4|12:00 «Pranzo»|on|https://example.com/pranzo",
                  "meeting-5|13:00 «Quinta»|off|", "---",
                  "resume|Riprendi i promemoria (in pausa fino alle 10:45)|on|", "---"}));
}

TEST(TrayMenu, MeetingsNameTheirServiceAndSnoozedAlarmsSaySo) {
  DayAgenda agenda{
      .meetings = {meeting("10:02", "Standup", "https://zoom.us/j/1", std::nullopt, "Entra in Zoom",
                           true),
                   meeting("11:00", "Revisione", "https://meet.google.com/abc-defg-hij",
                           std::nullopt, "Entra nel Meet"),
                   meeting("12:00", "Bloccato", "javascript:alert(1)", std::nullopt,
                           "Entra nella call")},
      .paused_until = {},
      .stale = {}};
  // The third meeting has a join text but a refused link, so its label must lose the join text
  // along with the link.
  const auto lines = layout(agenda);
  EXPECT_EQ(lines[0],
            "meeting-1|⏰ 10:02 «Standup» (posticipata) — Entra in Zoom|on|https://zoom.us/j/1");
  EXPECT_EQ(lines[1],
            "meeting-2|11:00 «Revisione» — Entra nel Meet|on|https://meet.google.com/abc-defg-hij");
  // A meeting of a series joins from its submenu, which says the same.
  const DaySeries series{.uid = "s@x", .calendar = "cal-1", .title = "Standup"};
  // The first meeting again, now with a series: its join text and link move from the label to the
  // first submenu entry, while the snoozed mark stays on the parent.
  const auto in_series = layout({.meetings = {meeting("10:02", "Standup", "https://zoom.us/j/1",
                                                      series, "Entra in Zoom", true)},
                                 .paused_until = {},
                                 .stale = {}});
  // The parent is sensitive although its link is empty, because it has a submenu to open.
  EXPECT_EQ(in_series[0], "meeting-1|⏰ 10:02 «Standup» (posticipata)|on|");
  EXPECT_EQ(in_series[1], "> join-1|Entra in Zoom|on|https://zoom.us/j/1");
  // A link the opener refuses offers no joining.
  EXPECT_EQ(lines[2], "meeting-3|12:00 «Bloccato»|off|");
}

// The rows fix an order of precedence: a warning beats the pause, the pause beats the next
// meeting, and a fixed text remains when there is none of these. Only the first meeting is named.
TEST(TrayMenu, TheTooltipTellsTheWarningThePauseOrTheNextMeeting) {
  const DayAgenda next{.meetings = {meeting("10:00", "Standup", ""), meeting("11:00", "Dopo", "")},
                       .paused_until = {},
                       .stale = {}};
  // Keeps the meetings of the agenda it copies, so the row using it proves that the pause hides
  // them.
  DayAgenda paused = next;
  paused.paused_until = "10:45";
  const DayAgenda snoozed{.meetings = {meeting("10:02", "Standup", "", std::nullopt, "", true)},
                          .paused_until = {},
                          .stale = {}};
  const std::string stale = "⚠️ «Lavoro» non aggiornato dalle 09:12";
  DayAgenda unread = paused;
  unread.stale = {{"cal-1", stale, "HTTP 503"},
                  {"cal-2", "⚠️ «Casa» non aggiornato dalle 08:00", "HTTP 404"}};
  const struct {
    DayAgenda agenda;
    std::string warning;
    std::string tooltip;
  } cases[] = {
      {{}, "", "Bannerfly — le tue call in arrivo"},
      {next, "", "Prossima: 10:00 «Standup»"},
      {snoozed, "", "Prossima: ⏰ 10:02 «Standup» (posticipata)"},
      {paused, "", "⏸ Promemoria in pausa fino alle 10:45"},
      {paused, stale, stale},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_tooltip(c.agenda, c.warning), c.tooltip);
}

// std::string(count, char) can repeat only a single byte, while "è" takes two in UTF-8.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(TrayMenu, TitlesPastFortyCharactersAreCut) {
  const std::string forty(40, 'a');
  // The last row has 39 letters and two emoji, 41 characters: the first emoji is the fortieth and
  // stays whole, the second gives way to "…". The ellipsis comes on top of the forty, so a title
  // of exactly forty is left alone.
  const struct {
    std::string title;
    std::string shown;
  } cases[] = {
      {"", ""},
      {forty, forty},
      {forty + "b", forty + "…"},
      // characters, not bytes: 40 accented letters are 80 bytes
      {repeated("è", 40) + "🚀", repeated("è", 40) + "…"},
      {std::string(39, 'a') + "🚀🚀", std::string(39, 'a') + "🚀…"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortened_title(c.title), c.shown) << c.title;
  // The limit covers the title alone: the time and the quotation marks in the label are not
  // counted.
  const auto items = tray_menu_items(
      {.meetings = {meeting("08:00", forty + "b", "")}, .paused_until = {}, .stale = {}});
  EXPECT_EQ(items.front().label, "08:00 «" + forty + "…»");
}

// The second meeting has a series but no link: its parent stays sensitive so that the silence
// entry can be reached, and only the join entry is off. Without a series there is no submenu.
// Submenu ids reuse the meeting's number.
TEST(TrayMenu, AMeetingOfASeriesOpensASubmenuToJoinOrSilenceIt) {
  const DaySeries standup{"standup@acme", "cal-1", "Standup"};
  const DaySeries lunch{"lunch@acme", "cal-2", std::string(41, 'p')};
  const DayAgenda agenda{
      .meetings = {meeting("09:30", "Standup", "https://meet.google.com/abc-defg-hij", standup),
                   meeting("12:00", std::string(41, 'p'), "", lunch),
                   meeting("13:00", "Senza UID", "")},
      .paused_until = {},
      .stale = {}};
  const std::string pranzo = std::string(40, 'p') + "…";
  EXPECT_EQ(layout(agenda),
            with_fixed({"meeting-1|09:30 «Standup»|on|",
                        "> join-1|Entra|on|https://meet.google.com/abc-defg-hij",
                        "> silence-1|Non ricordare più «Standup»|on|",
                        "meeting-2|12:00 «" + pranzo + "»|on|", "> join-2|Entra|off|",
                        "> silence-2|Non ricordare più «" + pranzo + "»|on|",
                        "meeting-3|13:00 «Senza UID»|off|", "---",
                        "pause|Pausa promemoria per 1 ora|on|", "---"}));
  const auto items = tray_menu_items(agenda);
  // Compared as parsed JSON, so key order and spacing in the stored text do not matter. Only the
  // silence entry carries the series; the join entry and a meeting without one leave it empty.
  EXPECT_EQ(json::parse(items[0].submenu[1].series),
            (json{{"uid", "standup@acme"}, {"calendar", "cal-1"}, {"title", "Standup"}}));
  EXPECT_EQ(items[0].submenu[0].series, "");
  EXPECT_EQ(items[2].series, "");
}

TEST(TrayMenu, SeriesFromThePage) {
  const json standup = {{"uid", "s"}, {"calendar", "cal-1"}, {"title", "Standup"}};
  ASSERT_TRUE(series_from_json(standup).has_value());
  EXPECT_EQ(series_to_json(held(series_from_json(standup))), standup);
  // Null means that the meeting has no series and is not an error, unlike the malformed values
  // below.
  EXPECT_EQ(series_from_json(nullptr), std::nullopt);
  // In turn: not an object, an empty uid, no calendar, and a calendar that is a number.
  for (const json& bad :
       {json("s"), json{{"uid", ""}, {"calendar", "c"}, {"title", "t"}},
        json{{"uid", "s"}, {"title", "t"}}, json{{"uid", "s"}, {"calendar", 1}, {"title", "t"}}}) {
    // The JSON library's own exceptions do not derive from std::invalid_argument, so one that
    // leaked out of the conversion would fail here.
    EXPECT_THROW(series_from_json(bad), std::invalid_argument) << bad.dump();
  }
}

// A calendar that could not be read says so above the meetings, insensitive,
// with its reason for whoever shows tooltips; "Nessuna riunione" still shows.
TEST(TrayMenu, CalendarsThatCannotBeReadComeFirst) {
  const StaleCalendar work_calendar{"cal-1", "⚠️ «Lavoro» non aggiornato dalle 09:12",
                                    "HTTP 503 Service Unavailable"};
  const StaleCalendar home_calendar{"cal-2", "⚠️ «Casa» non aggiornato dalle 08:00",
                                    "error sending request"};
  const DayAgenda agenda{
      .meetings = {}, .paused_until = {}, .stale = {work_calendar, home_calendar}};
  const auto items = tray_menu_items(agenda);
  // The ids count positions and do not use the calendars' own ids. No separator stands between the
  // warnings and what follows them.
  EXPECT_EQ(layout(agenda), with_fixed({"stale-1|⚠️ «Lavoro» non aggiornato dalle 09:12|off|",
                                        "stale-2|⚠️ «Casa» non aggiornato dalle 08:00|off|",
                                        "no-meetings|Nessuna riunione per oggi|off|", "---",
                                        "pause|Pausa promemoria per 1 ora|on|", "---"}));
  EXPECT_EQ(items[0].tooltip, "HTTP 503 Service Unavailable");
  EXPECT_EQ(items[1].tooltip, "error sending request");
  EXPECT_EQ(items[2].tooltip, "");
}

TEST(TrayMenu, AgendaFromThePage) {
  const json series = {{"uid", "a@x"}, {"calendar", "cal-1"}, {"title", "A"}};
  // Spells out every key, with null for what is absent, because the agenda is later converted back
  // and must equal this value exactly.
  const json sent = {{"meetings",
                      {{{"time", "09:30"},
                        {"title", "A"},
                        {"link", "https://x/"},
                        {"join", "Entra nella call"},
                        {"snoozed", true},
                        {"series", series}},
                       {{"time", "10:00"},
                        {"title", "B"},
                        {"link", nullptr},
                        {"join", nullptr},
                        {"snoozed", false},
                        {"series", nullptr}}}},
                     {"pausedUntil", nullptr},
                     {"stale",
                      {{{"id", "c"},
                        {"line", "⚠️ «C» non aggiornato dalle 08:00"},
                        {"reason", "HTTP 500 Internal Server Error"}}}}};
  const DayAgenda agenda = day_agenda_from_json(sent);
  // Ends the test on a wrong count, before the lines below index into the list.
  ASSERT_EQ(agenda.meetings.size(), 2U);
  EXPECT_EQ(agenda.meetings[0].link, "https://x/");
  EXPECT_EQ(agenda.meetings[0].join, "Entra nella call");
  EXPECT_TRUE(agenda.meetings[0].snoozed);
  EXPECT_EQ(agenda.meetings[1].link, "");
  EXPECT_FALSE(agenda.meetings[1].snoozed);
  EXPECT_EQ(agenda.paused_until, "");
  ASSERT_EQ(agenda.stale.size(), 1U);
  EXPECT_EQ(agenda.stale[0].reason, "HTTP 500 Internal Server Error");
  // Absent texts are held as empty strings, so writing them back has to turn "" into null again
  // for link, join and pausedUntil.
  EXPECT_EQ(day_agenda_to_json(agenda), sent);
  // A page of an older build sends neither "join" nor "snoozed".
  EXPECT_FALSE(day_agenda_from_json({{"meetings", {{{"time", "09:30"}, {"title", "A"}}}}})
                   .meetings[0]
                   .snoozed);
  // A page that tells no calendar as stale.
  EXPECT_TRUE(day_agenda_from_json({{"meetings", json::array()}}).stale.empty());
  EXPECT_EQ(
      day_agenda_from_json({{"meetings", json::array()}, {"pausedUntil", "11:15"}}).paused_until,
      "11:15");

  // A wrong type is refused even for keys that may be left out, such as snoozed, series and stale.
  // A meeting without a title and a stale entry without a reason are refused too.
  for (const json& bad :
       {json::array(), json{{"meetings", nullptr}}, json{{"meetings", {{{"time", "09:30"}}}}},
        json{{"meetings", {{{"time", 930}, {"title", "A"}}}}}, json{{"meetings", {"09:30 A"}}},
        json{{"meetings", json::array()}, {"pausedUntil", 1}},
        json{{"meetings", {{{"time", "09:30"}, {"title", "A"}, {"snoozed", "yes"}}}}},
        json{{"meetings", {{{"time", "09:30"}, {"title", "A"}, {"series", "a@x"}}}}},
        json{{"meetings", json::array()}, {"stale", "x"}},
        json{{"meetings", json::array()}, {"stale", {{{"id", "c"}, {"line", "L"}}}}}}) {
    EXPECT_THROW(day_agenda_from_json(bad), std::invalid_argument) << bad.dump();
  }
}

}  // namespace
}  // namespace bf
