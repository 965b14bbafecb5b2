// Download of one calendar feed over HTTP(S) with libcurl.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

namespace bf {

// What a server said identifies the text it sent (its ETag and
// Last-Modified headers, as received); empty when it said nothing.
struct Validators {
  std::string etag;
  std::string last_modified;
  bool empty() const { return etag.empty() && last_modified.empty(); }
};

// The text of the feed, or the error text the page receives.
struct FetchOutcome {
  bool ok = false;
  std::string text;  // the body (ok) or the error text (!ok)
  // !ok: the error text without the address ("HTTP 503 Service
  // Unavailable", "error sending request"), safe to show anywhere.
  std::string reason;
  // ok: the server answered 304 to the validators sent; `text` is empty.
  bool not_modified = false;
  Validators validators;  // ok: those of the text received (of the 304 when not_modified)
};

struct FetchOptions {
  // Extra PEM root certificates trusted besides the built-in set. Only the
  // test binaries set it; the program and bannerfly-feed never do.
  std::string extra_ca_pem;
  // A server that stops sending, or sends without end, never holds a
  // download (and the memory it takes) for long. The tests use small values.
  std::chrono::milliseconds idle_timeout{60 * 1000};       // no byte arrived for this long
  std::chrono::milliseconds total_timeout{5 * 60 * 1000};  // the whole download, redirects included
  std::size_t max_body_bytes = std::size_t{50} * 1024 * 1024;  // also a Content-Length above it
  // A stop request ends the download at libcurl's next progress call
  // (within about a second) with "operation cancelled for url (...)".
  std::stop_token stop{};
};

// Blocking download; safe to call from any thread, one handle per call.
// Compressed bodies are asked for (every encoding libcurl was built with)
// and decoded; the size limit holds on the decoded text. With `known`
// validators the request is conditional (If-None-Match, If-Modified-Since)
// and a 304 comes back as `not_modified`.
// Resolves with the body as UTF-8 text, or fails with the text the page
// shows: "URL non valido: deve iniziare con https://", "HTTP 404 Not Found",
// or "{kind} for url ({normalised address, password shown as ***})", where
// a download past its time limits is "operation timed out" and one past its
// size limit "response body too large (over 50 MB)".
FetchOutcome fetch_feed(const std::string& url, const FetchOptions& options = {},
                        const Validators& known = {});

}  // namespace bf
