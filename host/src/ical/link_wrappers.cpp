#include "ical/link_wrappers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ical/link_text.h"

namespace bf {

namespace {

using Text = std::optional<std::string>;  // none: cannot be read

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One round of percent-decoding; none for a "%" not followed by two hex digits.
Text percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The value of the first query parameter `name` of `url`, as written.
std::optional<std::string_view> query_parameter(std::string_view url, std::string_view name) {
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.size() > name.size() && pair[name.size()] == '=' &&
        has_at(pair.substr(0, name.size()), 0, name)) {
      return pair.substr(name.size() + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

Text decoded_parameter(std::string_view url, std::string_view name) {
  const auto value = query_parameter(url, name);
  return value ? percent_decoded(*value) : std::nullopt;
}

// Proofpoint v2 writes "%" as "-" and "/" as "_" before percent-encoding.
Text proofpoint_v2_target(std::string_view url) {
  const auto value = query_parameter(url, "u");
  if (!value) return std::nullopt;
  std::string swapped(*value);
  for (char& c : swapped) {
    if (c == '-') {
      c = '%';
    } else if (c == '_') {
      c = '/';
    }
  }
  return percent_decoded(swapped);
}

int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

Text base64url_decoded(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int value = base64url_value(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The length of the UTF-8 character whose first byte is `lead`.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The run lengths of "**X" in Proofpoint v3, by X: A stands for 2
// characters, B for 3, and so on through "_" for 65.
constexpr std::string_view kRunLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::size_t kShortestRun = 2;

// Proofpoint v3: "/v3/__{url}__;{base64url bytes}!!…". The url is
// percent-encoded once; each "*" in it stands for the next character of the
// bytes, and "**X" for the next run of them (its length given by X).
Text proofpoint_v3_target(std::string_view rest) {
  constexpr std::string_view kStart = "/v3/__";
  const std::size_t end = rest.find("__;", kStart.size());
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view tail = rest.substr(end + 3);
  const Text bytes = base64url_decoded(tail.substr(0, tail.find('!')));
  const Text url = percent_decoded(rest.substr(kStart.size(), end - kStart.size()));
  if (!bytes || !url) return std::nullopt;
  std::string out;
  std::size_t next = 0;  // in `bytes`
  auto take = [&](std::size_t characters) {
    for (; characters > 0; --characters) {
      if (next >= bytes->size()) return false;
      const std::size_t length = utf8_length(static_cast<unsigned char>((*bytes)[next]));
      if (next + length > bytes->size()) return false;
      out.append(*bytes, next, length);
      next += length;
    }
    return true;
  };
  for (std::size_t i = 0; i < url->size(); ++i) {
    if ((*url)[i] != '*') {
      out += (*url)[i];
      continue;
    }
    std::size_t run = 1;
    if (i + 2 < url->size() && (*url)[i + 1] == '*') {
      const std::size_t letter = kRunLetters.find((*url)[i + 2]);
      if (letter == std::string_view::npos) return std::nullopt;
      run = kShortestRun + letter;
      i += 2;
    }
    if (!take(run)) return std::nullopt;
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A target must be a web address of its own, with nothing that is not text.
bool is_readable_target(const std::string& target) {
  if (!has_at(target, 0, "https://") && !has_at(target, 0, "http://")) return false;
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// The scheme's length, or 0 when `url` is no web address.
std::size_t scheme_length(std::string_view url) {
  if (has_at(url, 0, "https://")) return 8;
  if (has_at(url, 0, "http://")) return 7;
  return 0;
}

// Decodes the HTML entities a web page writes in an attribute: the named
// ones of the markup characters and numeric ones; others stay as written.
std::string entities_decoded(std::string_view value) {
  static constexpr std::array<std::pair<std::string_view, char>, 6> kNamed = {{{"&amp;", '&'},
                                                                               {"&lt;", '<'},
                                                                               {"&gt;", '>'},
                                                                               {"&quot;", '"'},
                                                                               {"&apos;", '\''},
                                                                               {"&#39;", '\''}}};
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '&') {
      out += value[i];
      continue;
    }
    bool named = false;
    for (const auto& [entity, c] : kNamed) {
      if (has_at(value, i, entity)) {
        out += c;
        i += entity.size() - 1;
        named = true;
        break;
      }
    }
    if (named) continue;
    // &#NN; and &#xHH; of an ASCII character.
    const std::size_t semicolon = value.find(';', i);
    const bool hex = has_at(value, i, "&#x");
    const std::size_t digits = i + (hex ? 3 : 2);
    if (has_at(value, i, "&#") && semicolon != std::string_view::npos && semicolon > digits &&
        semicolon - digits <= 3) {
      int code = 0;
      bool ok = true;
      for (std::size_t d = digits; d < semicolon; ++d) {
        const int v =
            hex ? hex_value(value[d]) : (value[d] >= '0' && value[d] <= '9' ? value[d] - '0' : -1);
        ok = ok && v >= 0;
        code = code * (hex ? 16 : 10) + v;
      }
      if (ok && code > 0 && code < 0x80) {
        out += static_cast<char>(code);
        i = semicolon;
        continue;
      }
    }
    out += '&';
  }
  return out;
}

// `text` with the value of every href="…" (or '…') decoded.
std::string href_entities_decoded(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at = 0; (at = text.find('=', at)) != std::string_view::npos; ++at) {
    constexpr std::string_view kName = "href";
    if (at < kName.size() || !has_at(text, at - kName.size(), kName) || at + 1 >= text.size())
      continue;
    const char quote = text[at + 1];
    if (quote != '"' && quote != '\'') continue;
    const std::size_t close = text.find(quote, at + 2);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, at + 2 - pos));
    out += entities_decoded(text.substr(at + 2, close - at - 2));
    pos = close;
    at = close;
  }
  out.append(text.substr(pos));
  return out;
}

// A wrapper inside a wrapper is unwrapped too, up to this depth; deeper
// ones are taken out.
constexpr int kMaxNesting = 4;

}  // namespace

std::optional<std::string> wrapped_target(std::string_view url) {
  const std::size_t scheme = scheme_length(url);
  if (scheme == 0) return std::nullopt;
  const std::size_t host_end = url.find_first_of("/?#", scheme);
  std::string host(url.substr(scheme, host_end - scheme));
  for (char& c : host) c = ascii_lower(c);
  const std::string_view rest = host_end == std::string_view::npos ? "" : url.substr(host_end);
  Text target;
  if (ends_with(host, ".safelinks.protection.outlook.com")) {
    target = decoded_parameter(url, "url");
  } else if (host == "urldefense.proofpoint.com" && has_at(rest, 0, "/v2/url?")) {
    target = proofpoint_v2_target(url);
  } else if (host == "urldefense.com" && has_at(rest, 0, "/v3/__")) {
    target = proofpoint_v3_target(rest);
  } else if ((host == "www.google.com" || host == "google.com") && has_at(rest, 0, "/url?")) {
    target = decoded_parameter(url, "q");
  } else {
    return std::nullopt;
  }
  return target && is_readable_target(*target) ? *target : std::string();
}

std::string unwrap_links(std::string_view text) {
  std::string current = href_entities_decoded(text);
  for (int depth = 1; depth <= kMaxNesting; ++depth) {
    std::string next;
    std::size_t copied = 0;
    bool changed = false;
    // Every web address starts just before a "://".
    for (std::size_t colon = current.find("://"); colon != std::string::npos;
         colon = current.find("://", colon + 1)) {
      std::size_t start = std::string::npos;
      if (colon >= 5 && has_at(current, colon - 5, "https")) {
        start = colon - 5;
      } else if (colon >= 4 && has_at(current, colon - 4, "http")) {
        start = colon - 4;
      }
      if (start == std::string::npos || start < copied) continue;
      const std::size_t end = link_tail_end(current, start);
      const std::optional<std::string> target =
          wrapped_target(std::string_view(current).substr(start, end - start));
      if (!target) continue;
      next.append(current, copied, start - copied);
      // The last round takes out what is still wrapped.
      next += target->empty() || depth == kMaxNesting ? std::string(" ") : *target;
      copied = end;
      colon = end - 1;
      changed = true;
    }
    if (!changed) break;
    next.append(current, copied);
    current = std::move(next);
  }
  return current;
}

}  // namespace bf
