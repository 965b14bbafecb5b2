// The JSON key-value store facility: one in-memory store per path, shared by
// both pages, written to the application's data directory.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace bf {

class CommandRouter;

// The data directory: $XDG_DATA_HOME (else ~/.local/share) / com.quorvane.bannerfly.
std::filesystem::path app_data_dir();

// Serialises a store's content exactly as it lands on disk.
std::string format_store_file(const nlohmann::json& content);

class StoreRegistry {
 public:
  explicit StoreRegistry(std::filesystem::path data_dir);
  // ... load/get/set/save as the store commands need them.
  // Writes every loaded store (at an orderly exit); failures are ignored.
  void save_all_quietly();

 private:
  struct Store;
  std::filesystem::path data_dir_;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Store>> stores_;
};

// Registers "store.load", "store.get", "store.set", ... on the router.
void register_store_commands(CommandRouter& router, StoreRegistry& stores);

}  // namespace bf
