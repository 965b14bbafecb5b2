// The overlay page's downloads of its calendars, which keep each calendar's
// last good feed on disk and ask its server only for what changed.
#pragma once

#include "bridge/command_router.h"
#include "net/download_pool.h"
#include "platform/feed_cache.h"
#include "threads/worker_pool.h"

namespace bf {

// "refresh_feed" {calendarId, url, version}: downloads the feed, conditional
// on the validators of the copy kept; resolves with {text, version,
// checkedAt} for a text the page does not have (`version` is its own, or
// null), with {unchanged: true, version, checkedAt} when the page's text is
// still the feed's, and rejects with the reason alone (never the address),
// also for an answer that opens no calendar (a captive portal's page: "la
// risposta non è un calendario iCalendar"). A new text is kept as the
// calendar's copy.
// "kept_feeds" {calendars: [{id, url}]}: deletes the copies of every other
// calendar and the expired ones, and resolves with [{id, url, text,
// version, checkedAt}] for the calendars given that have one.
// `downloads`, `files` (reading and writing copies) and `cache` must outlive
// the router's use of the commands.
void register_feed_commands(CommandRouter& router, DownloadPool& downloads, WorkerPool& files,
                            FeedCache& cache);

}  // namespace bf
