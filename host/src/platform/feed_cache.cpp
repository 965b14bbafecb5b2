/*
 * Stores each feed as one file: a line of JSON that describes the copy, then the raw text. Lookups
 * go through load, which checks the file against its key and deletes what does not fit; head,
 * read, write, confirm and keep_only build on it. The file's modification time is the time of the
 * last check, so confirming a copy only touches the file. Those five methods take the lock
 * themselves and must not call one another, since the mutex is not recursive.
 */
#include "platform/feed_cache.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "platform/identity.h"
#include "platform/user_files.h"

namespace bf {

namespace fs = std::filesystem;

namespace {

// load refuses a head with any other text here, so changing it discards the copies already on
// disk.
constexpr std::string_view kFormat = "bannerfly feed copy 1";
constexpr std::string_view kSuffix = ".feed";
// A head is a few hundred bytes; a longer first line is not one.
constexpr std::size_t kMaxHeadBytes = std::size_t{64} * 1024;

std::string sha256(std::string_view bytes) {
  gchar* hex = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(hex);
  g_free(hex);
  return out;
}

// Wall-clock time, because it is compared with file times and must hold across restarts.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// For example, 5 s and 250,000,000 ns give 5250.
std::int64_t modified_ms(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// Marks a file as checked now.
void touch(const fs::path& file) { ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0); }

// A member that is missing or not a string reads as empty, so a malformed head never throws here.
std::string text_member(const nlohmann::json& head, const char* name) {
  const auto it = head.find(name);
  return it != head.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

fs::path app_cache_dir() { return user_cache_home() / kIdentifier; }

FeedCache::FeedCache(fs::path dir, std::size_t max_text_bytes, std::chrono::seconds max_age)
    : dir_(std::move(dir)), max_text_bytes_(max_text_bytes), max_age_(max_age) {
  remove_stale_temp_files(dir_);
}

std::string FeedCache::version_of(std::string_view text) { return sha256(text); }

// The name is 16 hex digits, a dash, 32 hex digits and the suffix. The digests are cut short, so
// load still compares the full id and the full digest of the address with the head.
fs::path FeedCache::file_of(const FeedKey& key) const {
  // The id's digest too: an id is the settings' text and may hold anything.
  return dir_ / (sha256(key.calendar_id).substr(0, 16) + "-" + sha256(key.url).substr(0, 32) +
                 std::string(kSuffix));
}

std::optional<FeedCopyHead> FeedCache::load(const FeedKey& key, std::string* text) {
  const fs::path file = file_of(key);
  const auto unusable = [&file]() -> std::optional<FeedCopyHead> {
    std::error_code ignored;
    fs::remove(file, ignored);
    return std::nullopt;
  };
  struct stat info = {};
  // Nothing to delete here, unlike the failures below.
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) return unusable();
  const std::int64_t checked_at = modified_ms(info);
  const std::int64_t age = now_ms() - checked_at;
  const std::int64_t max_age_ms = std::chrono::milliseconds(max_age_).count();
  // The age is bounded both ways because the clock may have been set back. With seven days,
  // 604,800,000 ms, a file stamped an hour ahead has an age of -3,600,000 and still passes; one
  // stamped eight days ahead does not.
  if (age > max_age_ms || age < -max_age_ms) return unusable();

  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line.size() > kMaxHeadBytes) return unusable();
  // With exceptions off, bad JSON gives a discarded value, which fails the is_object test that
  // follows.
  const nlohmann::json head = nlohmann::json::parse(line, nullptr, false);
  if (!head.is_object() || text_member(head, "format") != kFormat ||
      text_member(head, "calendar") != key.calendar_id ||
      text_member(head, "address") != sha256(key.url)) {
    return unusable();
  }
  const auto bytes = head.find("bytes");
  // The file must be exactly the head, one newline and the text: a 200-byte head with 5,000 bytes
  // of text makes 5,201. This finds a truncated copy without reading the text. The type is tested
  // first, since get would throw on a string.
  if (bytes == head.end() || !bytes->is_number_unsigned() ||
      bytes->get<std::uint64_t>() > max_text_bytes_ ||
      static_cast<std::uint64_t>(info.st_size) != line.size() + 1 + bytes->get<std::uint64_t>()) {
    return unusable();
  }
  FeedCopyHead copy{text_member(head, "version"), text_member(head, "etag"),
                    text_member(head, "lastModified"), checked_at};
  if (text != nullptr) {
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The digest is compared only when the text is wanted; a lookup of the head alone relies on
    // the size.
    if (text->size() != bytes->get<std::uint64_t>() || version_of(*text) != copy.version) {
      // The caller's string must not keep text that failed the check.
      text->clear();
      return unusable();
    }
  }
  return copy;
}

std::optional<FeedCopyHead> FeedCache::head(const FeedKey& key) {
  std::lock_guard guard(lock_);
  return load(key, nullptr);
}

std::optional<FeedCopy> FeedCache::read(const FeedKey& key) {
  std::lock_guard guard(lock_);
  FeedCopy copy;
  std::optional<FeedCopyHead> head = load(key, &copy.text);
  if (!head) return std::nullopt;
  copy.head = std::move(*head);
  return copy;
}

FeedCopyHead FeedCache::write(const FeedKey& key, std::string_view text, const std::string& etag,
                              const std::string& last_modified) {
  FeedCopyHead copy{version_of(text), etag, last_modified, now_ms()};
  // The caller still gets the digest and validators, but nothing is written, and an earlier copy
  // stays as it is.
  if (text.size() > max_text_bytes_) return copy;
  std::lock_guard guard(lock_);
  const fs::path file = file_of(key);
  // The validators are compared too, because they live in the head and a touch alone would leave
  // the old ones in place.
  if (const auto kept = load(key, nullptr); kept && kept->version == copy.version &&
                                            kept->etag == etag &&
                                            kept->last_modified == last_modified) {
    // The same text again: rewriting megabytes every refresh would be waste.
    touch(file);
    return copy;
  }
  const nlohmann::json head = {{"format", kFormat},
                               {"calendar", key.calendar_id},
                               {"address", sha256(key.url)},
                               {"version", copy.version},
                               {"bytes", text.size()},
                               {"etag", etag},
                               {"lastModified", last_modified}};
  // Without an indent the dump is a single line, and newlines inside strings are escaped, so the
  // first raw newline ends the head. The replace handler puts a substitute for invalid UTF-8, for
  // instance in an etag, where the default would throw.
  std::string bytes = head.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  bytes += '\n';
  bytes += text;
  make_private_dirs(dir_);
  // An existing directory keeps its mode with make_private_dirs; this one
  // holds secrets' meetings, so it is made private whatever it was.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
  write_file_atomically(file, bytes, 0600);
  return copy;
}

void FeedCache::confirm(const FeedKey& key) {
  std::lock_guard guard(lock_);
  // load comes first so that an expired copy is deleted, not made fresh again by the touch.
  if (load(key, nullptr)) touch(file_of(key));
}

void FeedCache::keep_only(const std::vector<FeedKey>& keys) {
  std::lock_guard guard(lock_);
  std::set<fs::path> kept;
  for (const FeedKey& key : keys) {
    // A listed key whose copy is unusable loses its file here already, inside load.
    if (load(key, nullptr)) kept.insert(file_of(key));
  }
  std::error_code error;
  // A missing directory sets `error` at once and the loop does not run; an error while advancing
  // ends it.
  for (fs::directory_iterator it(dir_, error), end; !error && it != end; it.increment(error)) {
    const fs::path& file = it->path();
    // Files with another extension are left alone, whoever put them there.
    if (file.extension() == kSuffix && !kept.contains(file)) {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  }
}

}  // namespace bf
