#include "ical/meeting_link.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ical/link_text.h"
#include "ical/link_wrappers.h"

namespace bf {

namespace {

bool is_meet_code_char(char c) {
  c = ascii_lower(c);
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_host_prefix_char(char c) { return is_meet_code_char(c) || c == '_' || c == '.'; }

constexpr std::string_view kScheme = "https://";

// Pattern matchers: given the position just after "https://", the end of
// the link that starts there, or npos.
std::size_t match_meet(std::string_view text, std::size_t pos) {
  constexpr std::string_view kHost = "meet.google.com/";
  if (!has_at(text, pos, kHost)) return std::string_view::npos;
  std::size_t end = pos + kHost.size();
  while (end < text.size() && is_meet_code_char(text[end])) ++end;
  return end > pos + kHost.size() ? end : std::string_view::npos;
}

// "https://" + any subdomain characters + host + path, then the free run.
std::size_t match_with_subdomain(std::string_view text, std::size_t pos, std::string_view host,
                                 std::string_view path) {
  std::size_t end = pos;
  while (end < text.size() && is_host_prefix_char(text[end])) ++end;
  // The host ends the subdomain run, because "/" may not appear in it.
  if (end - pos < host.size() || !has_at(text, end - host.size(), host) ||
      !has_at(text, end, path)) {
    return std::string_view::npos;
  }
  const std::size_t tail = end + path.size();
  const std::size_t stop = link_tail_end(text, tail);
  return stop > tail ? stop : std::string_view::npos;
}

std::size_t match_zoom(std::string_view text, std::size_t pos) {
  return match_with_subdomain(text, pos, "zoom.us", "/j/");
}

std::size_t match_teams(std::string_view text, std::size_t pos) {
  constexpr std::string_view kPrefix = "teams.microsoft.com/l/meetup-join/";
  if (!has_at(text, pos, kPrefix)) return std::string_view::npos;
  const std::size_t tail = pos + kPrefix.size();
  const std::size_t stop = link_tail_end(text, tail);
  return stop > tail ? stop : std::string_view::npos;
}

std::size_t match_webex(std::string_view text, std::size_t pos) {
  return match_with_subdomain(text, pos, "webex.com", "/");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters of one path segment: unreserved characters and percent escapes.
bool is_segment_char(char c) {
  return is_meet_code_char(c) || c == '_' || c == '.' || c == '~' || c == '%';
}

// Other services, tried only when none of the four above matches. Each row
// is "https://" + `prefix` (the exact host and the path before the meeting's
// own part, lower case), then a non-empty run of `run`, then, with
// `keeps_rest`, whatever may follow a link (query, passcode, further path).
// The addresses are those the services document for joining a meeting.
constexpr auto kOtherServices = std::to_array<MeetingService>({
    {"Jitsi Meet", "meet.jit.si/", LinkRun::Segment, false},
    {"Whereby", "whereby.com/", LinkRun::Segment, false},
    {"GoTo Meeting", "meet.goto.com/", LinkRun::Digits, false},
    {"GoTo Meeting (classic)", "global.gotomeeting.com/join/", LinkRun::Digits, false},
    {"GoTo Meeting personal room", "gotomeet.me/", LinkRun::Segment, false},
    {"BlueJeans", "bluejeans.com/", LinkRun::Digits, true},
    {"Slack huddle", "app.slack.com/huddle/", LinkRun::Segment, true},
    {"Discord invite", "discord.gg/", LinkRun::Segment, false},
    {"Discord invite (long form)", "discord.com/invite/", LinkRun::Segment, false},
    {"Skype", "join.skype.com/", LinkRun::Segment, false},
    {"Skype for Business", "meet.lync.com/", LinkRun::Segment, true},
    {"Amazon Chime", "chime.aws/", LinkRun::Segment, false},
    {"RingCentral Video", "v.ringcentral.com/join/", LinkRun::Digits, true},
    {"RingCentral Meetings", "meetings.ringcentral.com/j/", LinkRun::Digits, true},
    {"Zoho Meeting", "meeting.zoho.com/join?key=", LinkRun::Digits, true},
    {"Zoho Meeting short link", "meet.zoho.com/", LinkRun::Segment, false},
    {"Lifesize", "call.lifesizecloud.com/", LinkRun::Digits, false},
    {"8x8 Meet", "8x8.vc/", LinkRun::Segment, true},
    {"Livestorm", "app.livestorm.co/p/", LinkRun::Segment, true},
    {"Microsoft Teams meeting ID link", "teams.microsoft.com/meet/", LinkRun::Digits, true},
    {"Microsoft Teams (free)", "teams.live.com/meet/", LinkRun::Digits, true},
    {"Microsoft Teams GCC High", "gov.teams.microsoft.us/l/meetup-join/", LinkRun::Rest, false},
    {"Microsoft Teams DoD", "dod.teams.microsoft.us/l/meetup-join/", LinkRun::Rest, false},
    {"Zoom personal link", "zoom.us/my/", LinkRun::Segment, false},
    {"Zoom webinar", "zoom.us/w/", LinkRun::Digits, true},
    {"Zoom for Government", "zoomgov.com/j/", LinkRun::Digits, true},
    {"FaceTime", "facetime.apple.com/join#", LinkRun::Rest, false},
    {"WhatsApp video call", "call.whatsapp.com/video/", LinkRun::Segment, false},
    {"Tencent Meeting", "meeting.tencent.com/dm/", LinkRun::Segment, false},
    {"VooV Meeting", "voovmeeting.com/dm/", LinkRun::Segment, false},
    {"Lark", "vc.larksuite.com/j/", LinkRun::Digits, false},
    {"Feishu", "vc.feishu.cn/j/", LinkRun::Digits, false},
    {"Yandex Telemost", "telemost.yandex.ru/j/", LinkRun::Digits, false},
    {"Google Hangouts", "hangouts.google.com/call/", LinkRun::Segment, false},
    {"Infomaniak kMeet", "kmeet.infomaniak.com/", LinkRun::Segment, false},
});

std::size_t match_other_service(const MeetingService& service, std::string_view text,
                                std::size_t pos) {
  if (!has_at(text, pos, service.prefix)) return std::string_view::npos;
  const std::size_t run = pos + service.prefix.size();
  std::size_t end = run;
  switch (service.run) {
    case LinkRun::Segment:
      while (end < text.size() && is_segment_char(text[end])) ++end;
      break;
    case LinkRun::Digits:
      while (end < text.size() && is_digit(text[end])) ++end;
      break;
    case LinkRun::Rest:
      end = link_tail_end(text, run);
      break;
  }
  if (end == run) return std::string_view::npos;
  return service.keeps_rest ? link_tail_end(text, end) : end;
}

}  // namespace

std::span<const MeetingService> other_meeting_services() { return kOtherServices; }

std::optional<std::string> find_meeting_link(std::string_view written) {
  // The wrappers are taken off first: what they point to is then matched as
  // any link is.
  const std::string unwrapped = unwrap_links(written);
  const std::string_view text = unwrapped;
  using Matcher = std::size_t (*)(std::string_view, std::size_t);
  static constexpr std::array<Matcher, 4> kPatterns = {match_meet, match_zoom, match_teams,
                                                       match_webex};
  // Every link begins with "https://": find those places once (by their
  // colon, which the library search finds fast), then try the patterns.
  std::vector<std::size_t> starts;
  constexpr std::size_t kColon = 5;  // "https" precedes it
  for (std::size_t colon = text.find(':', kColon); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    if (has_at(text, colon - kColon, kScheme)) starts.push_back(colon - kColon);
  }
  auto link_at = [&](std::size_t start, std::size_t end) {
    return std::string(text.substr(start, end - start));
  };
  for (Matcher match : kPatterns) {
    for (std::size_t start : starts) {
      const std::size_t end = match(text, start + kScheme.size());
      if (end != std::string_view::npos) return link_at(start, end);
    }
  }
  // The other services only when none of the four is there: the earliest
  // link of any of them.
  for (std::size_t start : starts) {
    for (const MeetingService& service : kOtherServices) {
      const std::size_t end = match_other_service(service, text, start + kScheme.size());
      if (end != std::string_view::npos) return link_at(start, end);
    }
  }
  return std::nullopt;
}

bool is_meeting_link(std::string_view url) {
  // A wrapper's own address is never one: its target is what would come back.
  const std::optional<std::string> link = find_meeting_link(url);
  return link && *link == url;
}

}  // namespace bf
