// Download of one calendar feed over HTTP(S) with libcurl.
#pragma once

#include <functional>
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
};

// Blocking download; safe to call from any thread, one handle per call.
FetchOutcome fetch_feed(const std::string& url, const FetchOptions& options = {});

// Runs fetch_feed on a new worker thread and calls `done` there.
void fetch_feed_async(std::string url, std::function<void(FetchOutcome)> done);

}  // namespace bf
