#include "net/feed_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "net/download_error.h"
#include "net/http_status.h"
#include "net/utf8_text.h"
#include "net/web_url.h"

namespace bf {

// The public root certificates compiled into the program (generated source).
extern const unsigned char kCaBundlePem[];
extern const std::size_t kCaBundlePemSize;

namespace {

constexpr std::string_view kBadPrefixText = "URL non valido: deve iniziare con https://";
constexpr int kMaxRedirects = 10;

// Failure kinds, the technical detail after the Italian reason: the text the
// page gets is "{reason} — {kind} for url ({address})".
constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kSendError = "error sending request";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kBodyError = "request or response body error";
constexpr std::string_view kTimedOut = "operation timed out";
constexpr std::string_view kCancelled = "operation cancelled";

using Clock = std::chrono::steady_clock;

// "response body too large (over 50 MB)"; a limit that is not a whole
// number of megabytes (only in the tests) is given in bytes.
std::string too_large_kind(std::size_t limit) {
  constexpr std::size_t kMegabyte = std::size_t{1024} * 1024;
  const std::string amount = limit % kMegabyte == 0 ? std::to_string(limit / kMegabyte) + " MB"
                                                    : std::to_string(limit) + " bytes";
  return "response body too large (over " + amount + ")";
}

// A failure whose text names no address: it is its own reason.
FetchOutcome failure(std::string text) {
  FetchOutcome outcome;
  outcome.reason = text;
  outcome.text = std::move(text);
  return outcome;
}

FetchOutcome failure(std::string_view reason, std::string_view detail) {
  return failure(std::string(reason) + " — " + std::string(detail));
}

// The one place a download's error text is made. Addresses end up in error
// texts that the pages show and log, so a password written in one is never
// repeated; the reason, shown where the address must not be, is the Italian
// reason and the kind.
FetchOutcome failure_for(std::string_view reason, std::string_view kind, const WebUrl& url) {
  WebUrl shown = url;
  if (!shown.password.empty()) shown.password = "***";
  FetchOutcome outcome = failure(reason, std::string(kind) + " for url (" + shown.href() + ")");
  outcome.reason = std::string(reason) + " — " + std::string(kind);
  return outcome;
}

FetchOutcome status_failure(int status) {
  const std::string_view phrase = reason_phrase(status);
  return failure("HTTP " + std::to_string(status) + " " +
                 std::string(phrase.empty() ? "<unknown status code>" : phrase));
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 0x3F]);
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 0x3F], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 0x3F], kAlphabet[(v >> 6) & 0x3F], '='};
  }
  return out;
}

// The user name and password written in the address, as Basic authorization.
std::optional<std::string> basic_authorization(const WebUrl& url) {
  if (url.username.empty() && url.password.empty()) return std::nullopt;
  return "Authorization: Basic " +
         base64(percent_decode(url.username) + ":" + percent_decode(url.password));
}

// The first of `names` that is set to a non-empty value.
std::string environment_value(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

struct ProxySettings {
  std::string proxy;     // empty: connect directly
  std::string no_proxy;  // hosts reached directly in any case
};

// libcurl reads only the lower-case http_proxy (and prefers lower case for
// the others), so the choice is made here: upper case first, then lower.
ProxySettings proxy_from_environment(const WebUrl& url) {
  ProxySettings settings;
  settings.proxy = url.scheme == "https" ? environment_value({"HTTPS_PROXY", "https_proxy"})
                                         : environment_value({"HTTP_PROXY", "http_proxy"});
  if (settings.proxy.empty()) settings.proxy = environment_value({"ALL_PROXY", "all_proxy"});
  settings.no_proxy = environment_value({"NO_PROXY", "no_proxy"});
  return settings;
}

// The limits of one download, which may span several requests.
struct Limits {
  Clock::time_point deadline;
  Clock::duration idle_timeout;
  std::size_t max_body_bytes;
  std::stop_token stop;
};

// What one request got back, filled in by the libcurl callbacks.
struct Exchange {
  explicit Exchange(const Limits& limits) : limits(limits) {}
  const Limits& limits;
  Clock::time_point last_byte_at = Clock::now();  // the request's start, then each arrival
  int status = 0;                                 // of the response being received
  std::optional<std::string> location;            // its first Location header
  std::optional<std::uint64_t> content_length;    // its first Content-Length header
  Validators validators;                          // its first ETag and Last-Modified
  bool head_done = false;                         // a final (not 1xx) head has arrived
  bool stopped_at_head = false;                   // ended by us: a status that is not 2xx
  bool timed_out = false;                         // ended by us: a time limit ran out
  bool cancelled = false;                         // ended by us: a stop was requested
  bool too_large = false;                         // ended by us: the body would pass its limit
  bool proxied = false;                           // sent to a proxy
  std::string body;
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  exchange.last_byte_at = Clock::now();
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    exchange.status = space == line.npos ? 0 : std::atoi(line.data() + space + 1);
    exchange.location.reset();
    exchange.content_length.reset();
    exchange.validators = {};
  } else if (line == "\r\n" || line == "\n") {
    if (exchange.status >= 100 && exchange.status <= 199) return length;  // interim response
    exchange.head_done = true;
    if (exchange.status < 200 || exchange.status > 299) {
      // Redirects and failures are decided on the head; their body is not read.
      exchange.stopped_at_head = true;
      return 0;
    }
    if (exchange.content_length && *exchange.content_length > exchange.limits.max_body_bytes) {
      exchange.too_large = true;  // refused before a byte of it is stored
      return 0;
    }
  } else if (!exchange.location && starts_with_ignoring_case(line, "location:")) {
    exchange.location = std::string(trim_blanks(line.substr(9)));
  } else if (!exchange.content_length && starts_with_ignoring_case(line, "content-length:")) {
    exchange.content_length = parse_length(trim_blanks(line.substr(15)));
  } else if (exchange.validators.etag.empty() && starts_with_ignoring_case(line, "etag:")) {
    exchange.validators.etag = std::string(trim_blanks(line.substr(5)));
  } else if (exchange.validators.last_modified.empty() &&
             starts_with_ignoring_case(line, "last-modified:")) {
    exchange.validators.last_modified = std::string(trim_blanks(line.substr(14)));
  }
  return length;
}

// The size is checked as the decoded body arrives, so memory stays bounded
// whatever the server announced or compressed.
std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  exchange.last_byte_at = Clock::now();
  if (length > exchange.limits.max_body_bytes - exchange.body.size()) {
    exchange.too_large = true;
    return 0;
  }
  exchange.body.append(data, length);
  return length;
}

// Called by libcurl at least about once a second, also while nothing
// arrives (connecting, waiting for the head, a stalled body).
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.limits.stop.stop_requested()) {
    exchange.cancelled = true;
    return 1;  // aborts the transfer
  }
  const auto now = Clock::now();
  if (now >= exchange.limits.deadline ||
      now - exchange.last_byte_at >= exchange.limits.idle_timeout) {
    exchange.timed_out = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

// Validators come back from the server and from a file on disk: one that
// could end the header line or start another is not sent.
bool is_header_value(std::string_view value) {
  if (value.empty()) return false;
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F;
  });
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

HeaderList make_header_list(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    curl_slist* grown = curl_slist_append(list, line.c_str());  // the list, one entry longer
    if (!grown) break;
    list = grown;
  }
  return {list, &curl_slist_free_all};
}

// Settings that hold for every request of one download.
void configure(CURL* curl, const std::string& trusted_roots) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Redirects are followed by fetch_feed itself, which checks their scheme
  // and count and resolves their address like the rest of the program.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // The path arrives normalised; send it exactly so.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // Every encoding this libcurl can decode is asked for ("" lists them
  // all); the body callback gets the decoded bytes.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 1L);
  // The time limits are kept by on_progress, connecting included: 0 would
  // mean libcurl's own default of 300 s for connecting, so the largest value
  // leaves it to them.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // Servers and HTTPS proxies are verified against the compiled-in roots
  // only, never the system's store.
  curl_blob roots{const_cast<char*>(trusted_roots.data()), trusted_roots.size(), CURL_BLOB_COPY};
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO_BLOB, &roots);

  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body_data);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

// Sends one GET to `url` (credentials and fragment are not part of what is
// sent) and collects the answer in `exchange`.
CURLcode request(CURL* curl, const WebUrl& url, const std::optional<std::string>& authorization,
                 const Validators& known, Exchange& exchange) {
  WebUrl target = url;
  target.username.clear();
  target.password.clear();
  target.fragment.reset();
  const std::string address = target.href();
  const ProxySettings proxy = proxy_from_environment(url);
  exchange.proxied = !proxy.proxy.empty();

  // Accept and the conditions are the only headers of ours besides libcurl's
  // Accept-Encoding. To proxies libcurl would add
  // "Proxy-Connection: Keep-Alive"; the empty entry stops it.
  std::vector<std::string> lines{"Accept: */*"};
  if (authorization) lines.push_back(*authorization);
  if (is_header_value(known.etag)) lines.push_back("If-None-Match: " + known.etag);
  if (is_header_value(known.last_modified)) {
    lines.push_back("If-Modified-Since: " + known.last_modified);
  }
  HeaderList headers = make_header_list(lines);
  HeaderList proxy_headers = make_header_list({"Proxy-Connection:"});

  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_PROXYHEADER, proxy_headers.get());
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_PROXYHEADER, nullptr);
  return result;
}

std::string trusted_roots(const FetchOptions& options) {
  std::string pem(reinterpret_cast<const char*>(kCaBundlePem), kCaBundlePemSize);
  if (!options.extra_ca_pem.empty()) pem += "\n" + options.extra_ca_pem;
  return pem;
}

bool is_valid_utf8(std::string_view text) { return decode_utf8_lossy(text) == text; }

}  // namespace

FetchOutcome fetch_feed(const std::string& url_text, const FetchOptions& options,
                        const Validators& known) {
  if (!url_text.starts_with("https://") && !url_text.starts_with("http://")) {
    return failure(std::string(kBadPrefixText));
  }
  std::optional<WebUrl> url = parse_web_url(url_text);
  if (!url) return failure(kReasonBadAddress, kBuilderError);

  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl)
    return failure_for(curl_failure_reason(CURLE_OUT_OF_MEMORY, false, 0), kBuilderError, *url);
  configure(curl.get(), trusted_roots(options));

  const Limits limits{Clock::now() + options.total_timeout, options.idle_timeout,
                      options.max_body_bytes, options.stop};
  std::optional<std::string> authorization = basic_authorization(*url);
  for (int redirects = 0;;) {
    Exchange exchange(limits);
    const CURLcode result = request(curl.get(), *url, authorization, known, exchange);
    if (exchange.cancelled) return failure_for(kReasonCancelled, kCancelled, *url);
    if (exchange.timed_out) return failure_for(kReasonTimedOut, kTimedOut, *url);
    if (exchange.too_large)
      return failure_for(kReasonTooLarge, too_large_kind(limits.max_body_bytes), *url);
    if (exchange.stopped_at_head && exchange.status == 304 && !known.empty()) {
      FetchOutcome unchanged{.ok = true,
                             .text = {},
                             .reason = {},
                             .not_modified = true,
                             .validators = exchange.validators};
      // A 304 may repeat the validators or not: what it leaves out stays.
      if (unchanged.validators.etag.empty()) unchanged.validators.etag = known.etag;
      if (unchanged.validators.last_modified.empty()) {
        unchanged.validators.last_modified = known.last_modified;
      }
      return unchanged;
    }
    if (exchange.stopped_at_head) {
      std::optional<WebUrl> next;
      if (is_followed_redirect(exchange.status) && exchange.location &&
          is_valid_utf8(*exchange.location)) {
        next = parse_web_url(*exchange.location, &*url);
      }
      if (!next) return status_failure(exchange.status);
      if (++redirects > kMaxRedirects) return failure_for(kReasonRedirects, kRedirectError, *url);
      if (next->scheme != "http" && next->scheme != "https")
        return failure_for(kReasonBadAddress, kBuilderError, *next);
      // Credentials go only to the host (and port) they were written for.
      if (next->host != url->host || next->port_or_default() != url->port_or_default()) {
        authorization.reset();
      }
      url = std::move(next);
      continue;
    }
    if (exchange.head_done && result != CURLE_OK) {
      // A body labelled compressed that does not decode is no broken connection.
      const std::string_view reason = result == CURLE_BAD_CONTENT_ENCODING
                                          ? curl_failure_reason(result, false, 0)
                                          : kReasonBodyCut;
      return failure_for(reason, kBodyError, *url);
    }
    if (!exchange.head_done) {
      long tunnel_status = 0;
      curl_easy_getinfo(curl.get(), CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
      // A head cut short leaves libcurl content: for the user nothing came.
      const CURLcode code = result == CURLE_OK ? CURLE_GOT_NOTHING : result;
      return failure_for(curl_failure_reason(code, exchange.proxied, tunnel_status), kSendError,
                         *url);
    }
    return {.ok = true,
            .text = decode_utf8_lossy(exchange.body),
            .reason = {},
            .not_modified = false,
            .validators = exchange.validators};
  }
}

}  // namespace bf
