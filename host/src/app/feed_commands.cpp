/*
 * Serves calendar feeds to the page from the network and from one shared FeedCache. A refresh
 * takes the validators of the kept copy, downloads, and then either keeps the new text or confirms
 * the old one; copy_reply decides whether the text itself has to travel. The kept copies are
 * pruned and read in a task of the `files` pool, after the whole list of calendars has been
 * checked. Each Responder is copied into the callback or task that answers, which may run after
 * the handler has returned.
 */
#include "app/feed_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace bf {
namespace {

constexpr const char* kNotACalendar = "la risposta non è un calendario iCalendar";

// Compares versions, not texts: if the page holds "v1" and the head says "v1", the reply has no
// `text`; if the page holds "v0", it gets the text along with "v1" to send next time.
nlohmann::json copy_reply(const FeedCopyHead& head, const std::string& page_version,
                          std::string text) {
  if (head.version == page_version) {
    return {{"unchanged", true}, {"version", head.version}, {"checkedAt", head.checked_at_ms}};
  }
  return {{"text", std::move(text)}, {"version", head.version}, {"checkedAt", head.checked_at_ms}};
}

// Keeps a new text as the calendar's copy; a disk that refuses costs the
// copy, never the download.
FeedCopyHead keep(FeedCache& cache, const FeedKey& key, const FetchOutcome& outcome) {
  // Only std::system_error is absorbed here; another exception goes on to the caller.
  try {
    return cache.write(key, outcome.text, outcome.validators.etag,
                       outcome.validators.last_modified);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "cannot keep a copy of calendar %s: %s\n", key.calendar_id.c_str(),
                 error.what());
    // Stands in for the head that write would have returned: the version is worked out from the
    // text, so copy_reply can still compare it, and the time is now, in milliseconds since the
    // epoch. The validators stay unset, as no copy was written to go with them.
    FeedCopyHead head;
    head.version = FeedCache::version_of(outcome.text);
    head.checked_at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return head;
  }
}

// The copies of `keys`, once the others and the expired ones are gone.
nlohmann::json kept_copies(FeedCache& cache, const std::vector<FeedKey>& keys) {
  // Pruning comes first, so an expired copy is gone before the loop could read it.
  cache.keep_only(keys);
  nlohmann::json copies = nlohmann::json::array();
  for (const FeedKey& key : keys) {
    std::optional<FeedCopy> copy = cache.read(key);
    // A calendar without a copy is left out, so the result can be shorter than `keys`; the page
    // has to match entries by `id`, not by position.
    if (!copy) continue;
    copies.push_back({{"id", key.calendar_id},
                      {"url", key.url},
                      {"text", std::move(copy->text)},
                      {"version", copy->head.version},
                      {"checkedAt", copy->head.checked_at_ms}});
  }
  return copies;
}

// A captive portal's page or an empty answer comes with a 200 too, and would
// replace the kept meetings with none: a text that never opens a calendar is
// not a good read.
bool looks_like_calendar(std::string_view text) {
  constexpr std::string_view kOpening = "begin:vcalendar";
  const auto found =
      std::search(text.begin(), text.end(), kOpening.begin(), kOpening.end(),
                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return found != text.end();
}

// All that a refresh needs after its handler has returned, held by value so that it can be copied
// into the download's callback and into a second attempt.
struct Refresh {
  FeedKey key;
  // Stays empty when the page sent no version, or one that is not a string.
  std::string page_version;
  Responder reply;
};

void download(DownloadPool& downloads, FeedCache& cache, const Refresh& refresh,
              const Validators& known) {
  downloads.fetch(refresh.key.url, known,
                  [&downloads, &cache, refresh, known](const FetchOutcome& outcome) {
                    if (!outcome.ok) {
                      refresh.reply.reject(outcome.reason);
                      return;
                    }
                    // An answer of "not modified" brings no new calendar text to check, so it is
                    // exempt. A text that fails is rejected before keep, which leaves the earlier
                    // copy in place.
                    if (!outcome.not_modified && !looks_like_calendar(outcome.text)) {
                      refresh.reply.reject(kNotACalendar);
                      return;
                    }
                    if (!outcome.not_modified) {
                      const FeedCopyHead head = keep(cache, refresh.key, outcome);
                      refresh.reply.resolve(copy_reply(head, refresh.page_version, outcome.text));
                      return;
                    }
                    // Confirmed before it is read, so the head that goes into the reply is the one
                    // after this check.
                    cache.confirm(refresh.key);
                    std::optional<FeedCopy> copy = cache.read(refresh.key);
                    if (copy) {
                      refresh.reply.resolve(
                          copy_reply(copy->head, refresh.page_version, std::move(copy->text)));
                    } else {
                      // The copy went between the request and its answer: ask anew.
                      download(downloads, cache, refresh, {});
                    }
                  });
}

}  // namespace

void register_feed_commands(CommandRouter& router, DownloadPool& downloads, WorkerPool& files,
                            FeedCache& cache) {
  router.add("refresh_feed", [&downloads, &cache](const CallContext&, const CommandArgs& args,
                                                  const Responder& reply) {
    Refresh refresh{{args.string("calendarId"), args.string("url")}, {}, reply};
    const nlohmann::json version = args.value_or("version", nullptr);
    if (version.is_string()) refresh.page_version = version.get<std::string>();
    // The head is one short line: read here, before the request it shapes.
    Validators known;
    // Without a copy `known` stays empty, and the feed is asked for without conditions.
    if (const std::optional<FeedCopyHead> head = cache.head(refresh.key)) {
      known = {head->etag, head->last_modified};
    }
    download(downloads, cache, refresh, known);
  });

  router.add("kept_feeds",
             [&files, &cache](const CallContext&, const CommandArgs& args, const Responder& reply) {
               const nlohmann::json& calendars = args.value("calendars");
               // These checks throw in the handler, before the task is submitted. One bad entry
               // refuses the whole list: were it skipped, keep_only would delete that calendar's
               // copy.
               if (!calendars.is_array()) throw std::invalid_argument("`calendars` is not a list");
               std::vector<FeedKey> keys;
               for (const auto& calendar : calendars) {
                 const auto id = calendar.find("id");
                 const auto url = calendar.find("url");
                 // On a value that is not an object, nlohmann's find returns end(), so the lookups
                 // above can come before this test. The comparisons with end() must stay ahead of
                 // the is_string calls, which dereference the iterators.
                 if (!calendar.is_object() || id == calendar.end() || !id->is_string() ||
                     url == calendar.end() || !url->is_string()) {
                   throw std::invalid_argument("a calendar is not {id, url}");
                 }
                 keys.push_back({id->get<std::string>(), url->get<std::string>()});
               }
               // The keys move into the task and `reply` is copied, but `cache` is held by
               // reference until the task has run.
               files.submit([&cache, keys = std::move(keys), reply](const std::stop_token&) {
                 // A disk that refuses to be read costs the copies, never the start.
                 try {
                   reply.resolve(kept_copies(cache, keys));
                 } catch (const std::exception& error) {
                   reply.reject(std::string("copie locali illeggibili: ") + error.what());
                 }
               });
             });
}

}  // namespace bf
