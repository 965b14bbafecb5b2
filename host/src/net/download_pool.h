// Feed downloads off the UI thread: on a bounded pool of worker threads, and
// one download per address at a time.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "net/feed_download.h"
#include "threads/worker_pool.h"

namespace bf {

class DownloadPool {
 public:
  using Done = std::function<void(const FetchOutcome&)>;

  // At most `max_downloads` run at once; a further one waits for a free
  // thread. `options` apply to every download (the tests shorten the limits).
  explicit DownloadPool(int max_downloads, FetchOptions options = {});

  // Downloads `url` and calls `done` with the outcome on a worker thread.
  // While a download of the very same address is pending, `done` waits for
  // that one and gets its outcome: no second request is made. Nothing is
  // kept once a download has ended; the next call downloads again.
  // Destroying the pool cancels the running downloads (their callers get
  // "operation cancelled for url (...)") and drops the queued ones unanswered.
  void fetch(const std::string& url, Done done) { fetch(url, {}, std::move(done)); }
  // The same, conditional on `known` (see fetch_feed); only calls with the
  // same address and validators share a download.
  void fetch(const std::string& url, const Validators& known, Done done);

 private:
  struct Request {
    std::string url;
    Validators known;
    auto operator<=>(const Request& other) const {
      return std::tie(url, known.etag, known.last_modified) <=>
             std::tie(other.url, other.known.etag, other.known.last_modified);
    }
  };
  void download(const Request& request, std::stop_token stop);

  const FetchOptions options_;
  std::mutex lock_;
  std::map<Request, std::vector<Done>> waiting_;  // by pending request; guarded by lock_
  WorkerPool workers_;  // last: destroyed first, so its jobs end before the members above
};

}  // namespace bf
