/*
 * Turns address text into a WebUrl by walking a state machine over its bytes, and joins a WebUrl
 * back into text. In parse_web_url a state either uses up the current byte or steps back with --p,
 * so that the state it hands over to reads the same byte again; the end of the input is passed on
 * as kEof. Collected host text goes to parse_host, which chooses between IPv6, opaque, IPv4 and
 * domain forms, and a host it refuses fails the whole parse. Components are stored already
 * percent-encoded, which is why href() only joins them.
 */
#include "net/web_url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "net/utf8_text.h"

namespace bf {

namespace {

// Lies outside the byte range: input bytes are read as unsigned char, so 0xFF arrives as 255 and
// is never mistaken for the end.
constexpr int kEof = -1;

// These tests take an int so that kEof can be passed too; it matches none of them. They know ASCII
// only and do not depend on the locale.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Requires is_hex(c). Setting bit 0x20 folds upper case onto lower case: 'F' becomes 'f', which
// gives 5 + 10 = 15.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// Percent-encode sets. Every byte of a non-ASCII character is above 0x7E,
// so encoding byte by byte encodes the UTF-8 form of whole characters.
bool in_c0_control_set(int c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(int c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(int c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
// The apostrophe is encoded only in queries of special schemes; elsewhere it stays as written.
bool in_special_query_set(int c) { return in_query_set(c) || c == '\''; }
bool in_path_set(int c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(int c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

// Expects one byte, 0 to 255, and not kEof. '%' belongs to none of the sets, so escapes already in
// the input pass through unchanged: "%20" stays "%20" and does not become "%2520".
template <typename Set>
void append_encoded(std::string& out, int c, Set in_set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_set(c)) {
    out.push_back('%');
    out.push_back(kHex[(c >> 4) & 0xF]);
    out.push_back(kHex[c & 0xF]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

bool is_forbidden_host_code_point(int c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
// '%' is refused because parse_host has already decoded the escapes of a domain, so one still
// present is a literal percent sign. Opaque hosts are checked with the smaller set above and may
// keep it.
bool is_forbidden_domain_code_point(int c) {
  return is_forbidden_host_code_point(c) || (c >= 0 && c <= 0x1F) || c == '%' || c == 0x7F;
}

// "file" has no entry although it is special, so is_special_scheme names it separately and
// port_or_default() yields 0 for it.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

// Gives at least one part, even for empty text, so callers may use back() without a check; "a."
// gives "a" and "". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// ---------------------------------------------------------------- IPv4

// One dotted part: decimal, octal ("0" prefix) or hex ("0x"). Values beyond
// 32 bits saturate, which is enough to reject them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  // A lone "0" is too short for either prefix and stays decimal. "0x" with nothing after it leaves
  // an empty text, which the loop turns into 0.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : text) {
    if (!is_hex(ch)) return std::nullopt;
    const int digit = hex_value(ch);
    if (digit >= radix) return std::nullopt;
    // The cap of 2^40 keeps value * radix far from overflowing 64 bits however many digits follow,
    // and is still above the largest limit parse_ipv4 applies, 2^32.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// Decides whether a host must be an IPv4 address. On true, parse_host returns what parse_ipv4
// says, so a name such as "example.1" is refused and not kept as a domain.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_on_dots(host);
  // One trailing dot is ignored, so "1.2.3.4." still counts as a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All-digit parts need their own test: "09" is refused by parse_ipv4_number as bad octal, yet it
  // must still count as a number so that the host fails.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_on_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part may use 5 - size bytes: below 256 with four parts, below 2^32 with one. The
  // saturated value from parse_ipv4_number fails here or in the check above.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
         "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// ---------------------------------------------------------------- IPv6

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" itself counts as one zero piece, so it stands for at least one group. A second one
    // is refused in the loop.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    int value = 0;
    int length = 0;
    // At most four hex digits are read; a fifth is neither '.', ':' nor the end and is refused
    // below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to the first decimal number, so step back and read them
      // again as decimal.
      p -= length;
      // Two free pieces are needed, so the last index at which this form may start is 6.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<int> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          if (!ipv4_piece) {
            // A second digit after a 0 is refused, so "0" is valid here but "01" is not; octal is
            // not accepted inside IPv6.
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something: "1:" fails here, while the second colon of
      // "1::" is handled at the top of the loop.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces read after "::" to the end, leaving zeros in between. For "1::2", compress is
  // 2 and piece is 3, so one swap exchanges address[2] with address[7]. Without "::" exactly eight
  // pieces are required.
  if (compress) {
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  int compress = -1;
  // Starting at 1 keeps a single zero piece from being compressed, and the strict comparison below
  // keeps the first of two equally long runs.
  int best = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // After an earlier piece one colon is already written, so only one more is needed; at the
      // very start both are. The pieces 1,0,0,0,0,0,0,2 give "1:" + ":" + "2".
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    std::string piece;
    // The test for an empty piece makes a zero value print as "0"; leading zeros are not written.
    for (int v = address[i]; v > 0 || piece.empty(); v >>= 4)
      piece.insert(piece.begin(), kHex[v & 0xF]);
    out += piece;
    if (i != 7) out.push_back(':');
  }
  return out;
}

// ---------------------------------------------------------------- hosts

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Also refuses a NUL byte, so the C string handed to libidn2 below holds the whole name.
  // Non-ASCII bytes are left for IDNA to judge.
  if (std::any_of(domain.begin(), domain.end(), [](char ch) {
        const int c = static_cast<unsigned char>(ch);
        return c < 0x80 && is_forbidden_domain_code_point(c);
      })) {
    return std::nullopt;
  }
  // Plain ASCII names are only lower-cased; names with other characters or
  // with punycode labels ("xn--") go through IDNA, which also checks them.
  const auto labels = split_on_dots(domain);
  const bool plain_ascii =
      std::all_of(domain.begin(), domain.end(),
                  [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }) &&
      std::none_of(labels.begin(), labels.end(), [](std::string_view label) {
        return equals_ignoring_case(label.substr(0, 4), "xn--");
      });
  std::string ascii;
  if (plain_ascii) {
    std::transform(domain.begin(), domain.end(), std::back_inserter(ascii), lower);
  } else {
    // Punycode labels are decoded first so that they are checked like the
    // rest; then UTS #46 non-transitional processing, as browsers do.
    char* unicode = nullptr;
    if (idn2_to_unicode_8z8z(domain.c_str(), &unicode, 0) != IDN2_OK) return std::nullopt;
    char* converted = nullptr;
    const int status = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(unicode),
                                      reinterpret_cast<std::uint8_t**>(&converted),
                                      IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    // Released before the status is looked at, so that the failing return does not leak it.
    idn2_free(unicode);
    if (status != IDN2_OK) return std::nullopt;
    ascii = converted;
    idn2_free(converted);
  }
  if (ascii.empty()) return std::nullopt;
  // Checked a second time because IDNA mapping can turn non-ASCII characters into ASCII ones, such
  // as a full-width slash into '/'.
  for (char ch : ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  return ascii;
}

// `special` selects the rules: special schemes get a domain or IPv4 address, others an opaque
// host, which may be empty. Bracketed IPv6 is accepted for both.
std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (!special) {
    // Opaque host: kept as written, only control and non-ASCII bytes encoded.
    std::string out;
    for (char ch : input) {
      const int c = static_cast<unsigned char>(ch);
      if (is_forbidden_host_code_point(c)) return std::nullopt;
      append_encoded(out, c, in_c0_control_set);
    }
    return out;
  }
  // Decoding comes first so that escaped characters are checked like plain ones: "%2F" becomes '/'
  // and is refused. The decoded bytes need not be valid UTF-8, hence the lossy step before IDNA.
  auto ascii = domain_to_ascii(decode_utf8_lossy(percent_decode(input)));
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---------------------------------------------------------------- paths

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
// The letter must be a whole segment: "C|/x" matches, "C|x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Drops the last segment, as ".." asks. A file path that consists only of a drive, such as "C:",
// is kept, so ".." cannot climb above the drive. An empty path stays empty.
void shorten_path(WebUrl& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Removes leading and trailing C0 controls and spaces, and every tab and
// newline, as the parser's first step does.
std::string clean_input(std::string_view raw) {
  // Decoding before anything else lets the parser work byte by byte: the bytes it percent-encodes
  // always form valid UTF-8.
  const std::string text = decode_utf8_lossy(raw);
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') out.push_back(text[i]);
  }
  return out;
}

}  // namespace

bool WebUrl::is_special() const { return is_special_scheme(scheme); }

std::uint16_t WebUrl::port_or_default() const {
  return port ? *port : default_port(scheme).value_or(0);
}

std::string WebUrl::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaque_path) {
    out += *opaque_path;
  } else {
    // Without a host, a path starting with an empty segment would be written as "//a" and read
    // back as a host. The extra "/." prevents that, and parsing drops it again as a dot segment.
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const auto& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// A '%' without two hex digits after it is copied as it is. Decoded bytes are not looked at again,
// so "%2541" gives "%41". The result may hold arbitrary bytes, including NUL.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<WebUrl> parse_web_url(std::string_view raw, const WebUrl* base) {
  const std::string input = clean_input(raw);
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  WebUrl url;
  State state = State::kSchemeStart;
  // Text of the component being read. Most states must empty it before handing over, or its
  // content would leak into the next component.
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p >= 0 && p < n ? static_cast<unsigned char>(input[p]) : kEof;
    const auto next_is = [&](char ch) { return p + 1 < n && input[p + 1] == ch; };
    const auto rest = [&] { return std::string_view(input).substr(std::min(p, n)); };
    // Taken before the step runs. States that set url.scheme themselves, kScheme and kRelative,
    // therefore call url.is_special() again.
    const bool special = url.is_special();

    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          // A moved-from string has an unspecified value, so it is cleared before it is used
          // again.
          buffer.clear();
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (url.is_special() && base && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (url.is_special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (next_is('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path = "";
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          p = -1;  // start over: there was no scheme
        }
        break;

      case State::kNoScheme:
        // A base with an opaque path has no segments to resolve against, so only a fragment can be
        // added to it.
        if (!base || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path) {
          url.scheme = base->scheme;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment = "";
          state = State::kFragment;
        } else {
          state = base->scheme == "file" ? State::kFile : State::kRelative;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && next_is('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        // Reached only with a base: kScheme and kNoScheme both check for one before leading here,
        // and kRelativeSlash relies on the same.
        url.scheme = base->scheme;
        if (c == '/' || (url.is_special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          // How much of the base survives depends on the next byte. With a base path of /a/b?q,
          // empty input keeps everything, "?x" replaces the query, and "c" drops the query and
          // last segment, giving /a/c. The base's fragment is not copied.
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // The path is not copied, so "/x" starts again at the root of the base's host.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        // Special schemes tolerate a wrong number of slashes: none, one or many all lead to the
        // authority.
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && next_is('/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // An earlier '@' turns out to be part of the credentials. For "a@b@h" the username
          // becomes "a", then "%40b" is appended, giving "a%40b", and the host is "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            // Only the first ':' separates name and password; later ones are encoded into the
            // password. The flag outlives this '@', so text before a further '@' continues the
            // password.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username,
                           static_cast<unsigned char>(ch), in_userinfo_set);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // What was collected since the last '@' is the host, so go back and read it again in
          // kHost. With "ab" ending before a slash at index 9, 9 - (2 + 1) = 6, and the loop's ++p
          // lands on 'a' at 7.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kHost:
        // Inside brackets a colon belongs to the IPv6 address and does not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, special);
          if (!host) return std::nullopt;
          url.host = std::move(host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, special);
          if (!host) return std::nullopt;
          url.host = std::move(host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + (d - '0');
              // Checked after each digit, so the 32-bit value cannot overflow on a long run of
              // digits. An empty port, as in "h:/", is allowed and leaves the field absent.
              if (port > 65535) return std::nullopt;
            }
            // A scheme without a default yields nullopt, which equals no port number, so its port
            // is kept.
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::kFile:
        url.scheme = "file";
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // Input with its own drive replaces the base path: "D|/x" against /C:/a gives /D:/x.
            // Anything else only replaces the last segment.
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            // "/x" keeps the drive of the base, so against /C:/a it gives /C:/x.
            if (!starts_with_windows_drive_letter(rest()) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0])) {
              url.path.push_back(base->path[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::kPath;  // the drive letter stays in the buffer, as the path's start
          } else if (buffer.empty()) {
            url.host = "";
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, true);
            if (!host) return std::nullopt;
            // For files "localhost" means the same as no host and is stored as the empty one.
            if (*host == "localhost") host = "";
            url.host = std::move(host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          // At the end of the input this also steps back, so kPath still runs and adds one empty
          // segment. A special URL thus always has a path, at least "/"; other schemes may end
          // with none.
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            // A dot segment at the end still names a directory, so an empty segment keeps the
            // trailing slash: "/a/b/.." gives "/a/", not "/a".
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            // A leading "C|" is stored as "C:", the only form shorten_path recognises as a drive
            // to keep.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          append_encoded(buffer, c, in_path_set);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          append_encoded(*url.opaque_path, c, in_c0_control_set);
        }
        break;

      case State::kQuery:
        // The query is encoded in one go at its end. The states that lead here set url.query to ""
        // first, which makes the dereference valid and keeps a bare "?" as a present but empty
        // query.
        if (c == '#' || c == kEof) {
          for (char ch : buffer) {
            const int b = static_cast<unsigned char>(ch);
            if (special) {
              append_encoded(*url.query, b, in_special_query_set);
            } else {
              append_encoded(*url.query, b, in_query_set);
            }
          }
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kFragment:
        if (c != kEof) append_encoded(*url.fragment, c, in_fragment_set);
        break;
    }
    // Tested after the step, so kEof reaches a state too. One that stepped back leaves p below n,
    // and the loop then hands kEof to the next state.
    if (p >= n) break;
  }
  return url;
}

}  // namespace bf
