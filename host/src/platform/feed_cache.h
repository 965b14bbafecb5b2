// The last good text of each calendar's feed, kept on disk so that a start
// without network still knows the day's meetings, with the validators its
// server gave (for conditional requests).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bf {

// Which calendar a copy belongs to: its id and its feed's address.
struct FeedKey {
  std::string calendar_id;
  std::string url;
};

// What is known of a copy without reading its text.
struct FeedCopyHead {
  std::string version;  // a digest of the text
  std::string etag;
  std::string last_modified;
  std::int64_t checked_at_ms = 0;  // when the server last gave or confirmed it
};

struct FeedCopy {
  FeedCopyHead head;
  std::string text;
};

// One file per calendar, named by digests of the calendar's id and of its
// address: the address is a secret and is never written, in a name or in a
// file. Files are written atomically with mode 0600, in a directory of mode
// 0700. A copy older than `max_age` is not used and is deleted; a damaged,
// unreadable or foreign file is ignored (and deleted). Safe to use from
// several threads.
class FeedCache {
 public:
  static constexpr std::chrono::hours kMaxAge{7 * 24};

  // `max_text_bytes`: a larger text is not kept.
  FeedCache(std::filesystem::path dir, std::size_t max_text_bytes,
            std::chrono::seconds max_age = kMaxAge);

  // The copy's head, when a usable copy is kept.
  std::optional<FeedCopyHead> head(const FeedKey& key);
  // The whole copy, when a usable one is kept.
  std::optional<FeedCopy> read(const FeedKey& key);
  // Keeps `text` as the calendar's copy. A text equal to the one kept only
  // marks it checked now, unless its validators changed. Returns the copy's
  // head; throws std::system_error when the disk refuses.
  FeedCopyHead write(const FeedKey& key, std::string_view text, const std::string& etag,
                     const std::string& last_modified);
  // The server confirmed the copy (a 304): it counts as checked now.
  void confirm(const FeedKey& key);
  // Deletes every copy but those of `keys`, and those too when expired.
  void keep_only(const std::vector<FeedKey>& keys);

  // The digest a copy's head gives as its version.
  static std::string version_of(std::string_view text);
  // The file that holds a calendar's copy.
  std::filesystem::path file_of(const FeedKey& key) const;

 private:
  // The copy's head and, when `text` is given, its text; nullopt (the file
  // deleted) when it is missing, damaged, foreign or expired. Under lock_.
  std::optional<FeedCopyHead> load(const FeedKey& key, std::string* text);

  const std::filesystem::path dir_;
  const std::size_t max_text_bytes_;
  const std::chrono::seconds max_age_;
  std::mutex lock_;  // one reader or writer at a time
};

// $XDG_CACHE_HOME/com.quorvane.bannerfly.
std::filesystem::path app_cache_dir();

}  // namespace bf
