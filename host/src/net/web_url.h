// URLs parsed and serialised by the WHATWG URL Standard ("basic URL parser"),
// the normalised form in which feed addresses are requested and reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bf {

struct WebUrl {
  std::string scheme;                      // lower case, without ':'
  std::string username;                    // percent-encoded
  std::string password;                    // percent-encoded
  std::optional<std::string> host;         // serialised: domain, IPv4, [IPv6]
  std::optional<std::uint16_t> port;       // absent when it is the default
  std::vector<std::string> path;           // segments, percent-encoded
  std::optional<std::string> opaque_path;  // set instead of `path` ("mailto:x")
  std::optional<std::string> query;        // without '?'
  std::optional<std::string> fragment;     // without '#'

  bool is_special() const;
  // The explicit port, else the scheme's default, else 0.
  std::uint16_t port_or_default() const;
  // The serialisation ("href"), e.g. "https://example.com/a?b".
  std::string href() const;
};

// Parses `input`, relative to `base` when given; nullopt when it does not
// parse. Invalid UTF-8 in `input` is read as U+FFFD.
std::optional<WebUrl> parse_web_url(std::string_view input, const WebUrl* base = nullptr);

// Replaces each "%XY" (two hex digits) by its byte.
std::string percent_decode(std::string_view text);

}  // namespace bf
