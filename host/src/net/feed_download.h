// Download of one calendar feed over HTTP(S) with libcurl.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

namespace bf {

// The text of the feed, or the error text the page receives.
struct FetchOutcome {
  bool ok = false;
  std::string text;  // the body (ok) or the error text (!ok)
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
// Resolves with the body as UTF-8 text, or fails with the text the page
// shows: "URL non valido: deve iniziare con https://", "HTTP 404 Not Found",
// or "{Italian reason} — {kind} for url ({normalised address, password shown
// as ***})", for example "server non raggiungibile — error sending request
// for url (http://127.0.0.1:9/cal.ics)" (reasons: net/download_error.h).
// A download past its time limits is of the kind "operation timed out", one
// past its size limit "response body too large (over 50 MB)".
FetchOutcome fetch_feed(const std::string& url, const FetchOptions& options = {});

}  // namespace bf
