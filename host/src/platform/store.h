// The JSON key-value store facility: one in-memory store per path, shared by
// both pages, written to the application's data directory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace bf {

class CommandRouter;

// The data directory: $XDG_DATA_HOME (else ~/.local/share) / com.quorvane.bannerfly.
std::filesystem::path app_data_dir();

// Serialises a store's content exactly as it lands on disk: two blanks of
// indentation, one member or element per line, object members in byte order
// of their names, integral numbers without a fraction, no final newline.
// Strings are written as they are held (valid UTF-8 when they come from
// parsed JSON).
std::string format_store_file(const nlohmann::json& content);

// One store: its content (always an object) and the file it is saved to.
// Every operation is atomic on its own; a store may be used from any thread.
class Store {
 public:
  // Reads `file`; a missing, unreadable or unparsable file, or one that does
  // not hold an object, gives an empty store. `name` is the path the pages
  // use, quoted in error texts.
  Store(std::string name, std::filesystem::path file);

  std::optional<nlohmann::json> get(const std::string& key) const;  // nullopt: absent
  void set(const std::string& key, nlohmann::json value);
  bool has(const std::string& key) const;
  bool erase(const std::string& key);  // whether the key existed
  void clear();
  nlohmann::json keys() const;
  nlohmann::json values() const;
  nlohmann::json entries() const;  // [[key, value], ...]
  std::size_t length() const;
  // Replaces the content with the file's. A missing file empties the store;
  // an unreadable or unparsable one throws std::runtime_error and keeps the
  // content.
  void reload();
  // Writes the whole content to the file atomically, mode 0600. Throws
  // std::runtime_error with the text the page gets; the content and the old
  // file are kept.
  void save();

 private:
  const std::string name_;
  const std::filesystem::path file_;
  mutable std::mutex lock_;
  nlohmann::json content_;  // guarded by lock_
};

class StoreRegistry {
 public:
  // Removes the temporary files that saves cut short by a crash left in
  // `data_dir` (see remove_stale_temp_files).
  explicit StoreRegistry(std::filesystem::path data_dir);

  // The store of a page's `path`, read from its file the first time. Throws
  // std::invalid_argument when the path is empty, absolute, names a
  // directory or has a ".." component.
  std::shared_ptr<Store> load(std::string_view path);
  // The store already loaded for `path`, or nullptr.
  std::shared_ptr<Store> find(std::string_view path) const;
  // Writes every loaded store (at an orderly exit); a failure is told on
  // standard error and the others are still written.
  void save_all_quietly();

 private:
  std::filesystem::path data_dir_;
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<Store>, std::less<>> stores_;  // by normalised path
};

// Registers "store.load", "store.get", "store.set", ... on the router. The
// registry must outlive the router.
void register_store_commands(CommandRouter& router, StoreRegistry& stores);

}  // namespace bf
