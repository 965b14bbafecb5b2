// Meeting links behind mail-security and redirect wrappers, in the shapes
// the wrappers write them, and wrappers whose target cannot be read.
#include "ical/link_wrappers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ical/meeting_link.h"

namespace {

// One row of the table. The name becomes part of a gtest test name, so it must be unique and use
// only letters, digits and underscores.
struct WrapperCase {
  const char* name;
  std::string text;
  // nullopt means that no link at all may be found, even where a readable Zoom address sits inside
  // the text.
  std::optional<std::string> link;
};

// The %3a, %40 and %7b here belong to the Teams address itself. The wrapped row carries them
// encoded twice, so %253a has to come out as %3a, lower case kept, and not as a colon.
const std::string kTeams =
    "https://teams.microsoft.com/l/meetup-join/19%3ameeting_MzY%40thread.v2/"
    "0?context=%7b%22Tid%22%7d";

// In the v3 rows a single star takes one character from the list after `__;`, and `**B` takes
// three, so abc**Bfg-hij gives abc-defg-hij. The row with too few asks for more than its list
// holds and gives none. In v2, -3A stands for %3A and _ for a slash, so a real underscore arrives
// as -5F. Percent escapes are undone once per wrapper: %2525b ends as %25b, where a second pass
// would leave %b. Entities are decoded inside an href only, and the full stop after a plain link
// stays part of it.
std::vector<WrapperCase> wrapper_cases() {
  return {
      {"SafeLinksAroundTeamsKeepsTheTargetsOwnEscapes",
       "Partecipa: https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fteams."
       "microsoft.com%2Fl%2Fmeetup-join%2F19%253ameeting_MzY%2540thread.v2%2F0%3Fcontext%3D%257b"
       "%2522Tid%2522%257d&data=05%7C01%7Cu%40acme.com%7C&sdata=Ab%2Bc&reserved=0",
       kTeams},
      {"SafeLinksInAngleBracketsAnyRegionAnyCase",
       "Join <HTTPS://EUR01.SafeLinks.Protection.Outlook.com/?url=https%3A%2F%2Facme.zoom.us%2Fj%2F"
       "123456789%3Fpwd%3DabcXYZ&data=05%7C02> now",
       "https://acme.zoom.us/j/123456789?pwd=abcXYZ"},
      {"SafeLinksAroundNoKnownServiceGivesNone",
       "https://nam12.safelinks.protection.outlook.com/"
       "?url=https%3A%2F%2Fexample.com%2Fmeeting&data=1",
       std::nullopt},
      {"SafeLinksWithoutTargetGivesNone",
       "https://nam12.safelinks.protection.outlook.com/?data=https://zoom.us/j/1&sdata=x",
       std::nullopt},
      {"ProofpointV3",
       "Zoom: https://urldefense.com/v3/__https://acme.zoom.us/j/123456789?pwd=abc__;!!ABC!xyz$ "
       "ciao",
       "https://acme.zoom.us/j/123456789?pwd=abc"},
      {"ProofpointV3StarsStandForTheEncodedCharacters",
       "https://urldefense.com/v3/__https://zoom.us/j/123*pwd=abc__;Pw!!ABC!xyz$",
       "https://zoom.us/j/123?pwd=abc"},
      {"ProofpointV3RunOfCharacters",
       "https://urldefense.com/v3/__https://meet.google.com/abc**Bfg-hij__;LWRl!!ABC!xyz$",
       "https://meet.google.com/abc-defg-hij"},
      {"ProofpointV3WithoutItsEndGivesNone",
       "https://urldefense.com/v3/__https://acme.zoom.us/j/123456789?pwd=abc", std::nullopt},
      {"ProofpointV3WithTooFewBytesGivesNone",
       "https://urldefense.com/v3/__https://zoom.us/j/123*pwd**Aabc__;Pw!!ABC!xyz$", std::nullopt},
      {"ProofpointV3AroundNoKnownServiceGivesNone",
       "https://urldefense.com/v3/__https://intranet.acme.com/call__;!!ABC!xyz$", std::nullopt},
      {"ProofpointV2",
       "https://urldefense.proofpoint.com/v2/"
       "url?u=https-3A__acme.zoom.us_j_123456789-3Fpwd-3Dab-5Fc&d="
       "DwMFaQ&c=xyz&r=abc&m=def&s=ghi&e=",
       "https://acme.zoom.us/j/123456789?pwd=ab_c"},
      {"ProofpointV2BadEncodingGivesNone",
       "https://urldefense.proofpoint.com/v2/url?u=https-3A__zoom.us_j_1-ZZ&d=x", std::nullopt},
      {"GoogleRedirectInAnHrefWithEntities",
       "<a href=\"https://www.google.com/url?q=https://zoom.us/j/987654321&amp;sa=D&amp;source="
       "calendar&amp;usg=AOvVaw\">Entra</a>",
       "https://zoom.us/j/987654321"},
      {"GoogleRedirectPercentEncoded",
       "<a "
       "href='https://www.google.com/url?q=https%3A%2F%2Fus02web.zoom.us%2Fj%2F81234567890%3Fpwd%3D"
       "QWERTY&amp;sa=D'>x</a>",
       "https://us02web.zoom.us/j/81234567890?pwd=QWERTY"},
      {"GoogleRedirectDecodedOnceOnly",
       "https://google.com/url?q=https%3A%2F%2Fzoom.us%2Fj%2F1%3Fpwd%3Da%2525b&sa=D",
       "https://zoom.us/j/1?pwd=a%25b"},
      {"GoogleRedirectBadEscapeGivesNoneNotTheInnerText",
       "https://www.google.com/url?q=https://zoom.us/j/123%ZZ&sa=D", std::nullopt},
      {"GoogleRedirectToSomethingElseGivesNone",
       "https://www.google.com/url?q=javascript:alert(1)//https://zoom.us/j/1", std::nullopt},
      {"NestedWrappers",
       "https://nam12.safelinks.protection.outlook.com/"
       "?url=https%3A%2F%2Fwww.google.com%2Furl%3Fq%3D"
       "https%253A%252F%252Fmeet.google.com%252Fabc-defg-hij%26sa%3DD&data=1",
       "https://meet.google.com/abc-defg-hij"},
      {"EntitiesInAnHrefAroundAPlainLink",
       "<a href=\"https://zoom.us/j/123?pwd=abc&amp;uname=x&#38;y=1\">z</a>",
       "https://zoom.us/j/123?pwd=abc&uname=x&y=1"},
      {"EntitiesOutsideAnHrefStayAsWritten", "https://zoom.us/j/1?a=1&amp;b=2",
       "https://zoom.us/j/1?a=1&amp;b=2"},
      // The pattern order still decides: a plain Meet link beats a wrapped Zoom one.
      {"PatternOrderStillDecides",
       "https://urldefense.com/v3/__https://zoom.us/j/1__;!!A!b$\nhttps://meet.google.com/"
       "abc-defg-hij",
       "https://meet.google.com/abc-defg-hij"},
      {"PlainTextUnchanged", "Sala: https://zoom.us/j/42. Fine", "https://zoom.us/j/42."},
  };
}

class WrapperTable : public ::testing::TestWithParam<WrapperCase> {};

TEST_P(WrapperTable, GivesTheLinkTheWrapperPointsTo) {
  // Compares whole optionals, so a truncated link, an empty string in place of nullopt, or the
  // wrapper's own address fails the row.
  EXPECT_EQ(bf::find_meeting_link(GetParam().text), GetParam().link);
}

// Names the tests by shape instead of by index, so a failure tells which row broke and reordering
// rows renames nothing.
INSTANTIATE_TEST_SUITE_P(Shapes, WrapperTable, ::testing::ValuesIn(wrapper_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(LinkWrappers, AWrappersOwnAddressIsNeverAMeetingLink) {
  const std::string wrapped = "https://www.google.com/url?q=https://zoom.us/j/987654321&sa=D";
  // The target ends at the `&` before sa=D, which is a parameter of the redirect and not of the
  // Zoom link.
  EXPECT_EQ(bf::wrapped_target(wrapped), "https://zoom.us/j/987654321");
  // The Zoom address inside the query must not make the redirect itself count as a meeting link.
  EXPECT_FALSE(bf::is_meeting_link(wrapped));
  EXPECT_FALSE(bf::is_meeting_link("https://urldefense.com/v3/__https://zoom.us/j/1__;!!A!b$"));
  EXPECT_TRUE(bf::is_meeting_link("https://zoom.us/j/987654321"));
  // nullopt says the address is no wrapper, so it can be judged as it stands.
  EXPECT_EQ(bf::wrapped_target("https://zoom.us/j/1"), std::nullopt);
  // An empty string says the opposite: a wrapper was recognised, but its closing `__;` is absent
  // and the target cannot be read. Callers must keep the two results apart.
  EXPECT_EQ(bf::wrapped_target("https://urldefense.com/v3/__https://zoom.us/j/1"), "");
}

}  // namespace
