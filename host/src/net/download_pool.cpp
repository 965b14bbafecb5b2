/*
 * Merges equal requests: the first fetch creates the entry in waiting_ and submits a job, later
 * ones only add their callback, and the job removes the entry before answering them.
 */
#include "net/download_pool.h"

#include <utility>

namespace bf {

DownloadPool::DownloadPool(int max_downloads, FetchOptions options)
    : options_(std::move(options)), workers_(max_downloads) {}

void DownloadPool::fetch(const std::string& url, const Validators& known, Done done) {
  Request request{url, known};
  {
    std::lock_guard guard(lock_);
    auto [pending, is_new] = waiting_.try_emplace(request);
    pending->second.push_back(std::move(done));
    if (!is_new) return;  // joins the download under way
  }
  workers_.submit([this, request = std::move(request)](std::stop_token stop) {
    download(request, std::move(stop));
  });
}

void DownloadPool::download(const Request& request, std::stop_token stop) {
  FetchOptions options = options_;
  options.stop = std::move(stop);
  const FetchOutcome outcome = fetch_feed(request.url, options, request.known);
  std::vector<Done> callers;
  {
    // Taking the callbacks and erasing the entry under one lock leaves no gap: a concurrent fetch
    // either gets this outcome or starts a new download.
    std::lock_guard guard(lock_);
    auto pending = waiting_.find(request);
    callers = std::move(pending->second);
    waiting_.erase(pending);
  }
  // Outside the lock: a caller may start the next download of the address.
  for (const Done& done : callers) done(outcome);
}

}  // namespace bf
