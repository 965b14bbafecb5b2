// Feed download against loopback servers (plain HTTP, HTTPS with a test
// authority, a forward proxy), the address normalisation and the lossy UTF-8
// decoding it relies on, the pool the program downloads on, and the
// bannerfly-feed command.

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "feed_servers/loopback_servers.h"
#include "held.h"
#include "net/download_pool.h"
#include "net/feed_download.h"
#include "net/utf8_text.h"
#include "net/web_url.h"
#include "threads/main_loop.h"

namespace bf {
namespace {

using bf::test::held;
using bf::testing::LoopbackServers;
using bf::testing::ProgramResult;
using bf::testing::run_program;

constexpr const char* kProxyVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                           "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};
constexpr const char* kBadPrefix = "URL non valido: deve iniziare con https://";
const std::string kReplacement = "\xEF\xBF\xBD";

// The user's proxy settings must not leak into the tests; the servers start
// on first use, so tests that need none stay fast.
class FeedEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : kProxyVariables) unsetenv(name);
  }
  void TearDown() override { servers_.reset(); }
  LoopbackServers& servers() {
    if (!servers_) servers_ = std::make_unique<LoopbackServers>(BF_FEED_SERVER);
    return *servers_;
  }

 private:
  std::unique_ptr<LoopbackServers> servers_;
};

FeedEnvironment* const environment =
    static_cast<FeedEnvironment*>(::testing::AddGlobalTestEnvironment(new FeedEnvironment));

std::string origin(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(environment->servers().http_port) + path;
}
std::string secure_origin(const std::string& host, const std::string& path) {
  return "https://" + host + ":" + std::to_string(environment->servers().https_port) + path;
}

// A loopback port on which nothing listens.
int closed_port() {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  close(sock);
  return ntohs(address.sin_port);
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { unsetenv(name_); }

 private:
  const char* name_;
};

// A request head as received by a server: its request line, and its header
// lines in sorted order (the order on the wire is libcurl's business).
struct RequestHead {
  std::string request_line;
  std::vector<std::string> headers;  // all but Accept-Encoding
  std::string accept_encoding;       // which libcurl writes from what it was built with
};

RequestHead parse_head(const std::string& head) {
  RequestHead parsed;
  std::size_t start = 0;
  for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = head.substr(start, end - start);
    if (line.empty()) break;
    if (parsed.request_line.empty()) {
      parsed.request_line = line;
    } else if (line.starts_with("Accept-Encoding: ")) {
      parsed.accept_encoding = line.substr(17);
    } else {
      parsed.headers.push_back(line);
    }
  }
  std::sort(parsed.headers.begin(), parsed.headers.end());
  return parsed;
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// ---------------------------------------------------------------- addresses

TEST(FeedAddress, OnlyHttpAndHttpsPrefixesAreAccepted) {
  for (const std::string url :
       {"HTTPS://example.com/basic.ics", "Http://example.com/basic.ics",
        "webcal://example.com/basic.ics", " https://example.com/basic.ics", "",
        "https:/example.com/basic.ics", "ftp://example.com/basic.ics"}) {
    const FetchOutcome outcome = fetch_feed(url);
    EXPECT_FALSE(outcome.ok) << url;
    EXPECT_EQ(outcome.text, kBadPrefix) << url;
  }
}

TEST(FeedAddress, AddressesThatDoNotParseAreBuilderErrorsWithoutTheAddress) {
  for (const std::string url :
       {"https://", "http://", "https://exa mple.com/", "http://[::1/",
        "https://example.com:65536/", "http://1.2.3.256/", "https://alice:s3cret@/feed.ics"}) {
    const FetchOutcome outcome = fetch_feed(url);
    EXPECT_FALSE(outcome.ok) << url;
    EXPECT_EQ(outcome.text, "indirizzo non valido — builder error") << url;
  }
}

TEST(WebUrl, NormalisesAbsoluteAddresses) {
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP://Example.COM", "http://example.com/"},
      {"https://example.com:443/a", "https://example.com/a"},
      {"http://example.com:80", "http://example.com/"},
      {"http://example.com:8080/a/./b/../c", "http://example.com:8080/a/c"},
      {"http://example.com/a/%2e%2E/b", "http://example.com/b"},
      {"http://example.com\\a\\b", "http://example.com/a/b"},
      {"  http://exa\tmple.com/x\n  ", "http://example.com/x"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://[0:0::1]:81/", "http://[::1]:81/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"https://example.com/a b?c d'\"#e f", "https://example.com/a%20b?c%20d%27%22#e%20f"},
      {"https://user:p@ss@example.com/", "https://user:p%40ss@example.com/"},
      {"https://b\xC3\xBC"
       "cher.example/",
       "https://xn--bcher-kva.example/"},
      {"http://example.com/%7Efoo/\xC3\xA4", "http://example.com/%7Efoo/%C3%A4"},
      {"https://calendar.google.com/calendar/ical/x%40group.calendar.google.com/private-ab12/"
       "basic.ics",
       "https://calendar.google.com/calendar/ical/x%40group.calendar.google.com/private-ab12/"
       "basic.ics"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"file:///etc/passwd", "file:///etc/passwd"},
  };
  for (const auto& [input, expected] : cases) {
    const auto url = parse_web_url(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(held(url).href(), expected) << input;
  }
}

TEST(WebUrl, ResolvesRelativeAddressesAgainstABase) {
  const auto base = parse_web_url("http://u:p@example.com:8080/a/b?q#f");
  ASSERT_TRUE(base);
  const std::pair<std::string, std::string> cases[] = {
      {"/x", "http://u:p@example.com:8080/x"},
      {"../y", "http://u:p@example.com:8080/y"},
      {"c", "http://u:p@example.com:8080/a/c"},
      {"?z", "http://u:p@example.com:8080/a/b?z"},
      {"", "http://u:p@example.com:8080/a/b?q"},
      {"//other.example/p", "http://other.example/p"},
      {"https://secure.example/", "https://secure.example/"},
      {"ftp://files.example/x", "ftp://files.example/x"},
      {"javascript:alert(1)", "javascript:alert(1)"},
  };
  for (const auto& [input, expected] : cases) {
    const auto url = parse_web_url(input, &held(base));
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(held(url).href(), expected) << input;
  }
  EXPECT_FALSE(parse_web_url("http://[::1", &held(base)));
}

// ---------------------------------------------------------------- decoding

TEST(Utf8Decoding, EachMaximalInvalidSequenceBecomesOneReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xF0\x9F\x9B\xB8 ok \xC3\xA9", "\xF0\x9F\x9B\xB8 ok \xC3\xA9"},
      {"\xEF\xBB\xBF"
       "BEGIN",
       "\xEF\xBB\xBF"
       "BEGIN"},                                      // BOM kept
      {"caf\xE9", "caf" + kReplacement},              // ISO-8859-1 é
      {"\xC0\xAF", repeat(kReplacement, 2)},          // overlong '/'
      {"\xE0\x80\xAF", repeat(kReplacement, 3)},      // overlong, 3 bytes
      {"\xF0\x80\x80\xAF", repeat(kReplacement, 4)},  // overlong, 4 bytes
      {"\xED\xA0\x80", repeat(kReplacement, 3)},      // surrogate U+D800
      {"\xF4\x90\x80\x80", repeat(kReplacement, 4)},  // above U+10FFFF
      {"\xE2\x82", kReplacement},                     // truncated at the end
      {"\xE2\x82"
       "A",
       kReplacement + "A"},  // truncated before ASCII
      {"\xF0\x9F\x98"
       "\xC3\xA9",
       kReplacement + "\xC3\xA9"},                            // truncated before a letter
      {"\x80\xBF", repeat(kReplacement, 2)},                  // lone continuations
      {"\xFE\xFF", repeat(kReplacement, 2)},                  // never valid
      {"\xF1\x80\x80\xE1\x80\xC2", repeat(kReplacement, 3)},  // three cut sequences
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(decode_utf8_lossy(bytes), expected) << ::testing::PrintToString(bytes);
  }
}

// ---------------------------------------------------------------- responses

TEST(FeedResponse, SuccessfulStatusesResolveWithTheBody) {
  const std::pair<std::string, std::string> cases[] = {
      {"/status/200", "body of 200"},
      {"/status/203", "body of 203"},
      {"/status/204", ""},
      // ISO-8859-1 "Café à la crème": each accented byte becomes U+FFFD.
      {"/bytes/436166e920e0206c61206372e86d65",
       "Caf" + kReplacement + " " + kReplacement + " la cr" + kReplacement + "me"},
      {"/bytes/efbbbf424547494e3a5643414c454e444152",
       "\xEF\xBB\xBF"
       "BEGIN:VCALENDAR"},
      {"/bytes/c0af20eda080", repeat(kReplacement, 2) + " " + repeat(kReplacement, 3)},
  };
  for (const auto& [path, body] : cases) {
    const FetchOutcome outcome = fetch_feed(origin(path));
    EXPECT_TRUE(outcome.ok) << path << ": " << outcome.text;
    EXPECT_EQ(outcome.text, body) << path;
  }
}

TEST(FeedResponse, OtherStatusesRejectWithTheStandardReasonPhrase) {
  const std::pair<std::string, std::string> cases[] = {
      {"/status/404", "HTTP 404 Not Found"},
      {"/status/500", "HTTP 500 Internal Server Error"},
      {"/status/401", "HTTP 401 Unauthorized"},
      {"/status/418", "HTTP 418 I'm a teapot"},
      {"/status/599", "HTTP 599 <unknown status code>"},
      {"/status/304", "HTTP 304 Not Modified"},
      // Redirect statuses that are not followed: no Location, or not a redirect.
      {"/status/302", "HTTP 302 Found"},
      {"/moved/300?/status/200", "HTTP 300 Multiple Choices"},
  };
  for (const auto& [path, text] : cases) {
    const FetchOutcome outcome = fetch_feed(origin(path));
    EXPECT_FALSE(outcome.ok) << path;
    EXPECT_EQ(outcome.text, text) << path;
  }
}

TEST(FeedResponse, RedirectsAreFollowedTenTimesInARow) {
  const FetchOutcome ten = fetch_feed(origin("/redirect/10"));
  EXPECT_TRUE(ten.ok) << ten.text;
  EXPECT_EQ(ten.text, "arrived");

  // The eleventh redirect is answered by /redirect/1.
  const FetchOutcome eleven = fetch_feed(origin("/redirect/11"));
  EXPECT_FALSE(eleven.ok);
  EXPECT_EQ(eleven.text, "troppi reindirizzamenti — error following redirect for url (" +
                             origin("/redirect/1") + ")");
}

TEST(FeedResponse, RedirectTargetsAreResolvedAndMustBeHttpOrHttps) {
  const std::string port = std::to_string(environment->servers().http_port);
  const struct {
    std::string location;  // percent-encoded for the query of /moved/302
    bool ok;
    std::string text;
  } cases[] = {
      {"../status/200", true, "body of 200"},
      {"%2F%2F127.0.0.1:" + port + "%2Fstatus%2F200", true, "body of 200"},
      {"ftp://127.0.0.1/feed.ics", false,
       "indirizzo non valido — builder error for url (ftp://127.0.0.1/feed.ics)"},
      {"webcal://Example.com/feed.ics", false,
       "indirizzo non valido — builder error for url (webcal://Example.com/feed.ics)"},
      {"file:///etc/passwd", false,
       "indirizzo non valido — builder error for url (file:///etc/passwd)"},
  };
  for (const auto& c : cases) {
    const FetchOutcome outcome = fetch_feed(origin("/moved/302?" + c.location));
    EXPECT_EQ(outcome.ok, c.ok) << c.location;
    EXPECT_EQ(outcome.text, c.text) << c.location;
  }
}

TEST(FeedResponse, BrokenConnectionsNameTheirStage) {
  const std::string port = std::to_string(closed_port());
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:" + port,
       "server non raggiungibile — error sending request for url (http://127.0.0.1:" + port + "/)"},
      {"http://LOCALHOST:" + port + "/a/../feed.ics#x",
       "server non raggiungibile — error sending request for url (http://localhost:" + port +
           "/feed.ics#x)"},
      {origin("/cut-head"), "connessione interrotta dal server — error sending request for url (" +
                                origin("/cut-head") + ")"},
      {origin("/cut"),
       "connessione interrotta durante il download — request or response body error for url (" +
           origin("/cut") + ")"},
      // A body labelled compressed that does not decode.
      {origin("/gzip"),
       "contenuto compresso non valido — request or response body error for url (" +
           origin("/gzip") + ")"},
  };
  for (const auto& [url, text] : cases) {
    const FetchOutcome outcome = fetch_feed(url);
    EXPECT_FALSE(outcome.ok) << url;
    EXPECT_EQ(outcome.text, text) << url;
    // The reason is the text without the address, which is a secret.
    EXPECT_EQ(outcome.reason, text.substr(0, text.find(" for url ("))) << url;
  }
  EXPECT_EQ(fetch_feed(origin("/status/503")).reason, "HTTP 503 Service Unavailable");
}

// ---------------------------------------------------------------- limits

// The program's limits (60 s without a byte, 5 minutes in all, 50 MB),
// scaled down so that each case ends within about a second.
FetchOptions small_limits() {
  FetchOptions options;
  options.idle_timeout = std::chrono::milliseconds(300);
  options.total_timeout = std::chrono::milliseconds(1500);
  options.max_body_bytes = 100000;
  return options;
}

TEST(FeedLimits, TheProgramsLimitsAreAMinuteWithoutDataFiveMinutesAnd50MB) {
  const FetchOptions defaults;
  EXPECT_EQ(defaults.idle_timeout, std::chrono::seconds(60));
  EXPECT_EQ(defaults.total_timeout, std::chrono::minutes(5));
  EXPECT_EQ(defaults.max_body_bytes, 50u * 1024 * 1024);
}

TEST(FeedLimits, DownloadsThatStallOrNeverEndTimeOut) {
  const std::string port = std::to_string(environment->servers().http_port);
  const std::pair<std::string, std::string> cases[] = {
      // no head within the idle time
      {origin("/stall-head"),
       "nessuna risposta dal server — operation timed out for url (" + origin("/stall-head") + ")"},
      // the body stops half-way
      {origin("/stall-body/100"), "nessuna risposta dal server — operation timed out for url (" +
                                      origin("/stall-body/100") + ")"},
      // a byte every 100 ms never idles, but runs past the total time
      {origin("/drip"),
       "nessuna risposta dal server — operation timed out for url (" + origin("/drip") + ")"},
      {"http://alice:s3cret@127.0.0.1:" + port + "/stall-head",
       "nessuna risposta dal server — operation timed out for url (http://alice:***@127.0.0.1:" +
           port + "/stall-head)"},
  };
  for (const auto& [url, text] : cases) {
    // None of these servers ever gives up: only the limits end the download.
    const FetchOutcome outcome = fetch_feed(url, small_limits());
    EXPECT_FALSE(outcome.ok) << url;
    EXPECT_EQ(outcome.text, text) << url;
  }
}

TEST(FeedLimits, BodiesOverTheSizeLimitFailAsTheyArriveOrOnTheirAnnouncedLength) {
  const std::string too_large =
      "calendario troppo grande — response body too large (over 100000 bytes) for url (";
  FetchOptions options = small_limits();
  options.idle_timeout = std::chrono::seconds(30);  // a stall would show as a time-out
  options.total_timeout = std::chrono::seconds(30);
  const std::pair<std::string, std::string> cases[] = {
      // without a length: stopped as the bytes pass the limit
      {origin("/endless"), too_large + origin("/endless") + ")"},
      // a length over the limit: refused on the head, the rest never comes
      {origin("/stall-body/100001"), too_large + origin("/stall-body/100001") + ")"},
  };
  for (const auto& [url, text] : cases) {
    const FetchOutcome outcome = fetch_feed(url, options);
    EXPECT_FALSE(outcome.ok) << url;
    EXPECT_EQ(outcome.text, text) << url;
  }

  // A body of exactly the limit is whole.
  options.max_body_bytes = 4;
  const FetchOutcome at_limit = fetch_feed(origin("/bytes/41424344"), options);
  EXPECT_TRUE(at_limit.ok) << at_limit.text;
  EXPECT_EQ(at_limit.text, "ABCD");
  options.max_body_bytes = 3;
  EXPECT_EQ(fetch_feed(origin("/bytes/41424344"), options).text,
            "calendario troppo grande — response body too large (over 3 bytes) for url (" +
                origin("/bytes/41424344") + ")");
  options.max_body_bytes = std::size_t{50} * 1024 * 1024;
  EXPECT_EQ(fetch_feed(origin("/stall-body/52428801"), options).text,
            "calendario troppo grande — response body too large (over 50 MB) for url (" +
                origin("/stall-body/52428801") + ")");
}

TEST(FeedCompression, BodiesAreDecodedAndTheLimitHoldsOnTheDecodedText) {
  const FetchOutcome small = fetch_feed(origin("/gzip-repeat/1000"));
  ASSERT_TRUE(small.ok) << small.text;
  EXPECT_EQ(small.text, std::string(1000, 'x'));

  // A few hundred compressed bytes that would decode past the limit are
  // refused like a body that large.
  FetchOptions options = small_limits();
  options.total_timeout = std::chrono::seconds(30);
  EXPECT_TRUE(fetch_feed(origin("/gzip-repeat/100000"), options).ok);
  EXPECT_EQ(fetch_feed(origin("/gzip-repeat/100001"), options).text,
            "calendario troppo grande — response body too large (over 100000 bytes) for url (" +
                origin("/gzip-repeat/100001") + ")");
  options.max_body_bytes = std::size_t{50} * 1024 * 1024;
  const std::string bomb = origin("/gzip-repeat/" + std::to_string(50 * 1024 * 1024 + 1));
  EXPECT_EQ(
      fetch_feed(bomb, options).text,
      "calendario troppo grande — response body too large (over 50 MB) for url (" + bomb + ")");
}

TEST(FeedConditional, KnownValidatorsAreSentAndA304ComesBackAsNotModified) {
  const std::string url = origin("/validated");
  const FetchOutcome first = fetch_feed(url);
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_FALSE(first.not_modified);
  EXPECT_EQ(first.text, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  EXPECT_EQ(first.validators.etag, "\"v1-feed\"");
  EXPECT_EQ(first.validators.last_modified, "Tue, 05 Jan 2027 00:00:00 GMT");

  const struct {
    Validators known;
    bool not_modified;
  } cases[] = {
      {first.validators, true},
      {{first.validators.etag, ""}, true},
      // The 304 gives the ETag again, and the date sent stays.
      {{"", first.validators.last_modified}, true},
      {{"\"another\"", ""}, false},
      // A validator that would end the header line is not sent.
      {{"\"v1-feed\"\r\nX-Injected: 1", ""}, false},
  };
  for (const auto& c : cases) {
    const FetchOutcome outcome = fetch_feed(url, {}, c.known);
    ASSERT_TRUE(outcome.ok) << c.known.etag << ": " << outcome.text;
    EXPECT_EQ(outcome.not_modified, c.not_modified) << c.known.etag;
    EXPECT_EQ(outcome.text, c.not_modified ? "" : first.text) << c.known.etag;
    EXPECT_EQ(outcome.validators.etag, first.validators.etag) << c.known.etag;
    if (c.not_modified) {
      EXPECT_EQ(outcome.validators.last_modified, c.known.last_modified) << c.known.etag;
    }
  }
  // What a conditional request sends, and a 304 nobody asked for.
  const RequestHead head =
      parse_head(fetch_feed(origin("/echo"), {}, {"\"e\"", "Mon, 04 Jan 2027 10:00:00 GMT"}).text);
  EXPECT_NE(std::find(head.headers.begin(), head.headers.end(), "If-None-Match: \"e\""),
            head.headers.end());
  EXPECT_NE(std::find(head.headers.begin(), head.headers.end(),
                      "If-Modified-Since: Mon, 04 Jan 2027 10:00:00 GMT"),
            head.headers.end());
  EXPECT_EQ(fetch_feed(origin("/status/304")).text, "HTTP 304 Not Modified");
}

// ---------------------------------------------------------------- requests

TEST(FeedRequest, SendsOnlyHostAcceptAndCredentialsFromTheAddress) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(environment->servers().http_port);
  const struct {
    std::string url;
    std::string request_line;
    std::vector<std::string> headers;  // sorted
  } cases[] = {
      {origin("/echo"), "GET /echo HTTP/1.1", {"Accept: */*", host}},
      // The fragment stays here; the rest is sent normalised.
      {origin("/x/../echo?q=a b#frag"), "GET /echo?q=a%20b HTTP/1.1", {"Accept: */*", host}},
      {"http://alice:s%3Acret@127.0.0.1:" + std::to_string(environment->servers().http_port) +
           "/echo",
       "GET /echo HTTP/1.1",
       {"Accept: */*", "Authorization: Basic YWxpY2U6czpjcmV0", host}},
      {"http://bob@127.0.0.1:" + std::to_string(environment->servers().http_port) + "/echo",
       "GET /echo HTTP/1.1",
       {"Accept: */*", "Authorization: Basic Ym9iOg==", host}},
  };
  for (const auto& c : cases) {
    const FetchOutcome outcome = fetch_feed(c.url);
    ASSERT_TRUE(outcome.ok) << c.url << ": " << outcome.text;
    const RequestHead head = parse_head(outcome.text);
    EXPECT_EQ(head.request_line, c.request_line) << c.url;
    EXPECT_EQ(head.headers, c.headers) << c.url;
    // Compressed bodies are asked for, at least in the encodings every
    // build of libcurl with zlib decodes.
    EXPECT_NE(head.accept_encoding.find("gzip"), std::string::npos) << head.accept_encoding;
    EXPECT_NE(head.accept_encoding.find("deflate"), std::string::npos) << head.accept_encoding;
  }
}

TEST(FeedRequest, CredentialsFollowRedirectsOnlyOnTheSameHostAndNeverShowInErrors) {
  const std::string port = std::to_string(environment->servers().http_port);
  const std::string with_credentials = "http://alice:s3cret@127.0.0.1:" + port;

  const FetchOutcome same_host = fetch_feed(with_credentials + "/moved/307?/echo");
  ASSERT_TRUE(same_host.ok) << same_host.text;
  EXPECT_NE(same_host.text.find("Authorization: Basic "), std::string::npos);

  const FetchOutcome other_host =
      fetch_feed(with_credentials + "/moved/307?http%3A%2F%2Flocalhost:" + port + "%2Fecho");
  ASSERT_TRUE(other_host.ok) << other_host.text;
  EXPECT_EQ(other_host.text.find("Authorization"), std::string::npos) << other_host.text;

  const std::string closed = std::to_string(closed_port());
  const FetchOutcome refused = fetch_feed("http://alice:s3cret@127.0.0.1:" + closed + "/feed.ics");
  EXPECT_EQ(
      refused.text,
      "server non raggiungibile — error sending request for url (http://alice:***@127.0.0.1:" +
          closed + "/feed.ics)");

  const FetchOutcome too_many = fetch_feed(with_credentials + "/redirect/11");
  EXPECT_EQ(
      too_many.text,
      "troppi reindirizzamenti — error following redirect for url (http://alice:***@127.0.0.1:" +
          port + "/redirect/1)");
}

TEST(FeedRequest, ProxiesComeFromTheEnvironment) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(environment->servers().proxy_port);
  const std::string direct_url = origin("/echo");
  const struct {
    std::vector<std::pair<const char*, std::string>> variables;
    std::string url;
    std::string request_line;  // absolute form when the proxy got it
  } cases[] = {
      {{{"HTTP_PROXY", proxy}},
       "http://feeds.example.test/basic.ics",
       "GET http://feeds.example.test/basic.ics HTTP/1.1"},
      {{{"http_proxy", proxy}},
       "http://feeds.example.test/basic.ics",
       "GET http://feeds.example.test/basic.ics HTTP/1.1"},
      {{{"ALL_PROXY", proxy}},
       "http://feeds.example.test/basic.ics",
       "GET http://feeds.example.test/basic.ics HTTP/1.1"},
      // HTTPS_PROXY is for https addresses only.
      {{{"HTTPS_PROXY", proxy}}, direct_url, "GET /echo HTTP/1.1"},
      // Through a CONNECT tunnel to a name only the proxy can resolve.
      {{{"HTTPS_PROXY", proxy}},
       secure_origin("feeds.example.test", "/echo"),
       "GET /echo HTTP/1.1"},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "127.0.0.1"}}, direct_url, "GET /echo HTTP/1.1"},
      {{{"http_proxy", proxy}, {"no_proxy", "example.org,127.0.0.1"}},
       direct_url,
       "GET /echo HTTP/1.1"},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<ScopedVariable>> set;
    set.reserve(c.variables.size());
    for (const auto& [name, value] : c.variables)
      set.push_back(std::make_unique<ScopedVariable>(name, value));
    const FetchOutcome outcome = fetch_feed(c.url, {environment->servers().ca_pem});
    ASSERT_TRUE(outcome.ok) << c.url << ": " << outcome.text;
    const RequestHead head = parse_head(outcome.text);
    EXPECT_EQ(head.request_line, c.request_line) << c.url;
    // Nothing but the Host and Accept headers reaches the proxy either.
    ASSERT_EQ(head.headers.size(), 2u) << outcome.text;
    EXPECT_EQ(head.headers[0], "Accept: */*");
    EXPECT_TRUE(head.headers[1].starts_with("Host: ")) << head.headers[1];
  }
}

TEST(FeedRequest, HttpsServersAreVerifiedAgainstTheTrustedRootsOnly) {
  const auto& servers = environment->servers();
  const std::string url = secure_origin("127.0.0.1", "/status/200");

  const FetchOutcome trusted = fetch_feed(url, {servers.ca_pem});
  EXPECT_TRUE(trusted.ok) << trusted.text;
  EXPECT_EQ(trusted.text, "body of 200");

  // The test authority is unknown to the built-in set, and the places where
  // OpenSSL would look for a system store are not consulted.
  ScopedVariable cert_file("SSL_CERT_FILE", servers.ca_file);
  const FetchOutcome unknown = fetch_feed(url);
  const std::string tls = "connessione sicura non riuscita (certificato) — ";
  EXPECT_EQ(unknown.text, tls + "error sending request for url (" + url + ")");

  // The certificate names 127.0.0.1, not localhost.
  const std::string wrong_name = secure_origin("localhost", "/status/200");
  const FetchOutcome mismatch = fetch_feed(wrong_name, {servers.ca_pem});
  EXPECT_EQ(mismatch.text, tls + "error sending request for url (" + wrong_name + ")");
}

// ---------------------------------------------------------------- concurrency

// A server socket that accepts connections and never answers them.
class SilentServer {
 public:
  SilentServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { close_all(); }
  bool accept_one() {
    if (held_ < 0) held_ = accept(listener_, nullptr, nullptr);
    return held_ >= 0;
  }
  void close_all() {
    if (held_ >= 0) close(held_);
    if (listener_ >= 0) close(listener_);
    held_ = listener_ = -1;
  }
  int port = 0;

 private:
  int listener_ = -1;
  int held_ = -1;
};

TEST(DownloadPool, TheMainLoopKeepsRunningWhileADownloadHangs) {
  struct Run {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    SilentServer silent;
    std::optional<FetchOutcome> hung;
    std::optional<FetchOutcome> quick;
    int ticks_while_hanging = 0;
  } run;
  DownloadPool pool(2);

  // Results are handed to the main loop, as the program does.
  const auto deliver = [&run](std::optional<FetchOutcome>& slot) {
    return [&run, &slot](const FetchOutcome& outcome) {
      post_to_main_loop([&run, &slot, outcome] {
        EXPECT_TRUE(g_main_context_is_owner(nullptr)) << "not run by the main loop";
        slot = outcome;
        if (&slot == &run.hung) g_main_loop_quit(run.loop);
      });
    };
  };

  const std::string hanging_url =
      "http://127.0.0.1:" + std::to_string(run.silent.port) + "/feed.ics";
  pool.fetch(hanging_url, deliver(run.hung));
  pool.fetch(origin("/status/200"), deliver(run.quick));
  EXPECT_FALSE(run.hung);

  // Tick on the main loop while the hanging request is connected; once the
  // other download has come back, drop the connection so the download ends.
  g_timeout_add(
      1,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        if (!r->silent.accept_one()) return G_SOURCE_CONTINUE;
        if (++r->ticks_while_hanging < 10 || !r->quick) return G_SOURCE_CONTINUE;
        r->silent.close_all();
        return G_SOURCE_REMOVE;
      },
      &run);
  const guint guard = g_timeout_add_seconds(
      30,
      [](gpointer loop) -> gboolean {
        ADD_FAILURE() << "the hanging download never ended";
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      run.loop);
  g_main_loop_run(run.loop);
  g_source_remove(guard);
  g_main_loop_unref(run.loop);

  EXPECT_GE(run.ticks_while_hanging, 10);
  ASSERT_TRUE(run.quick);
  EXPECT_EQ(held(run.quick).text, "body of 200");
  ASSERT_TRUE(run.hung);
  EXPECT_FALSE(held(run.hung).ok);
  EXPECT_EQ(
      held(run.hung).text,
      "connessione interrotta dal server — error sending request for url (" + hanging_url + ")");
}

// The outcomes a DownloadPool hands to its callers, from its worker threads.
class Deliveries {
 public:
  DownloadPool::Done collect() {
    return [this](const FetchOutcome& outcome) {
      std::lock_guard guard(lock_);
      outcomes_.push_back(outcome);
      arrived_.notify_all();
    };
  }
  // The outcomes once there are `count` of them (the guard only keeps a
  // broken pool from hanging the test).
  std::vector<FetchOutcome> wait_for(std::size_t count) {
    std::unique_lock guard(lock_);
    if (!arrived_.wait_for(guard, std::chrono::seconds(30),
                           [&] { return outcomes_.size() >= count; })) {
      ADD_FAILURE() << "only " << outcomes_.size() << " of " << count << " callers answered";
    }
    return outcomes_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<FetchOutcome> outcomes_;
};

// Starts a download of /held/{name} on `pool` and returns its address once
// the server holds the request.
std::string start_held_download(DownloadPool& pool, const std::string& name,
                                Deliveries& deliveries) {
  std::string address = origin("/held/" + name);
  pool.fetch(address, deliveries.collect());
  EXPECT_EQ(fetch_feed(origin("/arrivals/" + name + "/1")).text, "1");
  return address;
}

TEST(DownloadPool, CallsForAPendingAddressShareItsDownload) {
  Deliveries deliveries;
  DownloadPool pool(4);
  const std::string address = start_held_download(pool, "shared", deliveries);
  pool.fetch(address, deliveries.collect());
  pool.fetch(address, deliveries.collect());
  ASSERT_EQ(fetch_feed(origin("/release/shared")).text, "released");

  for (const FetchOutcome& outcome : deliveries.wait_for(3)) {
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.text, "held shared");
  }
  // Every caller has its outcome, so every request made has been answered:
  // there was one.
  EXPECT_EQ(fetch_feed(origin("/arrivals/shared/1")).text, "1");

  // Nothing is kept: once the download has ended, the address is fetched
  // anew (the server answers it at once now).
  pool.fetch(address, deliveries.collect());
  EXPECT_EQ(deliveries.wait_for(4).back().text, "held shared");
  EXPECT_EQ(fetch_feed(origin("/arrivals/shared/2")).text, "2");
}

TEST(DownloadPool, DestroyingItCancelsTheRunningDownloadsAndDropsTheQueuedOnes) {
  Deliveries deliveries;
  std::string address;
  {
    DownloadPool pool(1);
    address = start_held_download(pool, "cancelled", deliveries);
    // Queued behind the held download, on the pool's only thread.
    pool.fetch(origin("/status/200"), deliveries.collect());
  }
  // The pool waited for its running download, which was cancelled; the
  // queued one never started.
  const std::vector<FetchOutcome> outcomes = deliveries.wait_for(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].ok);
  EXPECT_EQ(outcomes[0].text, "download annullato — operation cancelled for url (" + address + ")");
  fetch_feed(origin("/release/cancelled"));  // lets the server's thread go
}

// ---------------------------------------------------------------- command

TEST(FeedCommand, RawModePrintsTheTextOrTheError) {
  const std::string usage =
      "usage: bannerfly-feed --raw URL\n"
      "       bannerfly-feed [--from MS] [--to MS] [--owner EMAIL] (URL | FILE | -)\n"
      "       bannerfly-feed --desktop\n"
      "       bannerfly-feed [--from MS] [--to MS] --desktop UID\n"
      "       bannerfly-feed --help | --version\n";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--raw", origin("/status/200")}, 0, "body of 200", ""},
      {{"--raw", origin("/status/204")}, 0, "", ""},
      {{"--raw", origin("/status/404")}, 1, "", "HTTP 404 Not Found\n"},
      {{"--raw", "webcal://example.com/basic.ics"}, 1, "", std::string(kBadPrefix) + "\n"},
      {{"--raw", "https://"}, 1, "", "indirizzo non valido — builder error\n"},
      {{origin("/status/500")}, 1, "", "HTTP 500 Internal Server Error\n"},
      {{"/nonexistent/basic.ics"},
       1,
       "",
       "bannerfly-feed: /nonexistent/basic.ics: No such file or directory\n"},
      {{}, 64, "", usage},
      {{"--raw", "a", "b"}, 64, "", usage},
      {{"--from", "soon", "basic.ics"}, 64, "", usage},
      {{"a.ics", "b.ics"}, 64, "", usage},
      {{"--verbose", "a.ics"}, 64, "", usage},
      {{"a.ics", "--owner"}, 64, "", usage},
      // A desktop calendar's owner is its account's; one calendar at a time;
      // an address or a file is no desktop calendar.
      {{"--desktop", "--owner", "a@example.com"}, 64, "", usage},
      {{"--desktop", "uid-1", "uid-2"}, 64, "", usage},
      {{"--desktop", "--desktop"}, 64, "", usage},
      {{"a.ics", "--desktop"}, 64, "", usage},
      // Help and version win over everything else and read nothing.
      {{"--help"}, 0, usage, ""},
      {{"/nonexistent/basic.ics", "-h"}, 0, usage, ""},
      {{"--raw", "--version"}, 0, "bannerfly-feed " BF_VERSION "\n", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{BF_FEED_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProgramResult result = run_program(argv);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << shown;
    EXPECT_EQ(result.out, c.out) << shown;
    EXPECT_EQ(result.err, c.err) << shown;
  }
}

// An iCalendar feed with one event "Standup" per (uid, start in seconds).
std::string calendar(const std::vector<std::pair<std::string, std::time_t>>& events) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (const auto& [uid, start] : events) {
    char stamp[32];
    std::tm utc{};
    gmtime_r(&start, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:" + stamp +
            "\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

std::string event_record(const std::string& uid, std::time_t start) {
  const std::string ms = std::to_string(static_cast<long long>(start) * 1000);
  return R"({"allDay":false,"id":")" + uid + "-" + ms + R"(","link":null,"start":)" + ms +
         R"(,"title":"Standup","uid":")" + uid + R"("})";
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += {kDigits[b >> 4], kDigits[b & 0xF]};
  return out;
}

TEST(FeedCommand, MeetingsModePrintsTheEventsOfTheWindow) {
  // One event an hour ahead (inside the default window of a day), one two days ahead.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::time_t soon = now + 3600, later = now + 2 * std::time_t{86400};
  const std::string feed = calendar({{"later", later}, {"soon", soon}});
  bf::testing::TempDir dir;
  const std::string file = dir.file("basic.ics");
  std::ofstream(file, std::ios::binary) << feed;
  const std::string wide_to = std::to_string(static_cast<long long>(later + 60) * 1000);

  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  } cases[] = {
      {{"-"}, feed, "[" + event_record("soon", soon) + "]\n"},
      {{"--from", "0", "--to", wide_to, file},
       "",
       "[" + event_record("soon", soon) + "," + event_record("later", later) + "]\n"},
      {{"--to", wide_to, origin("/bytes/" + hex(feed))},
       "",
       "[" + event_record("soon", soon) + "," + event_record("later", later) + "]\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{BF_FEED_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProgramResult result = run_program(argv, c.input);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.exit_code, 0) << shown << ": " << result.err;
    EXPECT_EQ(result.out, c.out) << shown;
  }

  // Unreadable events are told in one line on stderr; the others are printed.
  const std::string faulty = calendar({{"soon", soon}})
                                 .insert(sizeof("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") - 1,
                                         "BEGIN:VEVENT\r\nUID:iphone\r\nX-A;X-ADDRESS=Via Roma "
                                         "1\\;Milano:geo:1,2\r\nEND:VEVENT\r\n");
  const ProgramResult lost = run_program({BF_FEED_BIN, "-"}, faulty);
  EXPECT_EQ(lost.exit_code, 0);
  EXPECT_EQ(lost.out, "[" + event_record("soon", soon) + "]\n");
  EXPECT_EQ(lost.err,
            "bannerfly-feed: 1 eventi illeggibili ignorati (riga 5: parametro senza valore)\n");

  // Meetings left out are told too: cancelled ones, and with the owner given,
  // those the owner declined.
  const std::string left_out =
      calendar({{"soon", soon}})
          .insert(sizeof("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") - 1,
                  "BEGIN:VEVENT\r\nUID:off\r\nDTSTART:20990101T100000Z\r\nSTATUS:CANCELLED\r\n"
                  "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:no\r\nDTSTART:20990101T110000Z\r\n"
                  "ATTENDEE;PARTSTAT=DECLINED:mailto:anna@example.com\r\nEND:VEVENT\r\n");
  const ProgramResult excluded =
      run_program({BF_FEED_BIN, "--to", "5e12", "--owner", "Anna@Example.com", "-"}, left_out);
  EXPECT_EQ(excluded.exit_code, 0);
  EXPECT_EQ(excluded.out, "[" + event_record("soon", soon) + "]\n");
  EXPECT_EQ(excluded.err,
            "bannerfly-feed: 2 annullati o rifiutati esclusi (1 annullati, 1 rifiutati)\n");

  // A text that is no calendar at all fails: status 2, the reason on stderr.
  const std::string not_a_feed =
      "bannerfly-feed: ⚠️ L'URL risponde ma non è un feed iCal: serve l'«Indirizzo segreto "
      "in "
      "formato iCal» (finisce con basic.ics).\n";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  } failing[] = {
      {{origin("/bytes/" + hex("<!DOCTYPE html><html><body>Accedi</body></html>"))},
       "",
       not_a_feed},
      {{origin("/status/204")}, "", not_a_feed},
      {{"-"}, "", "bannerfly-feed: -: non è un feed iCal (manca BEGIN:VCALENDAR)\n"},
      {{"-"},
       "begin:vcalendar\r\n",
       "bannerfly-feed: -: non è un feed iCal (manca BEGIN:VCALENDAR)\n"},
  };
  for (const auto& c : failing) {
    std::vector<std::string> argv{BF_FEED_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProgramResult result = run_program(argv, c.input);
    EXPECT_EQ(result.exit_code, 2) << c.args[0];
    EXPECT_EQ(result.out, "") << c.args[0];
    EXPECT_EQ(result.err, c.err) << c.args[0];
  }
  // Blank lines and a byte-order mark before it are fine, as in the settings window.
  const ProgramResult marked = run_program({BF_FEED_BIN, "-"}, "\xEF\xBB\xBF\r\n\r\n" + feed);
  EXPECT_EQ(marked.exit_code, 0) << marked.err;
  EXPECT_EQ(marked.out, "[" + event_record("soon", soon) + "]\n");
}

}  // namespace
}  // namespace bf
