#include "platform/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "bridge/command_router.h"
#include "platform/identity.h"
#include "platform/user_files.h"

namespace bf {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path app_data_dir() { return user_data_home() / kIdentifier; }

// ------------------------------------------------------------ file format

namespace {

void write_string(std::string& out, const std::string& text) {
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Integral values print without a fraction (10.0 as "10"), others in the
// shortest form that reads back to the same double.
void write_double(std::string& out, double value) {
  if (!std::isfinite(value)) {  // JSON has no such number; never parsed from JSON
    out += "null";
    return;
  }
  if (value == 0) {  // also -0
    out += '0';
    return;
  }
  char digits[400];  // room for any double in fixed notation
  const bool integral = value == std::trunc(value) && std::fabs(value) < 1e21;
  const auto result =
      integral ? std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed)
               : std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

void write_value(std::string& out, const json& value, int depth) {
  switch (value.type()) {
    case json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      // nlohmann's object is a std::map over std::string, whose comparison
      // is byte order (as unsigned char), so members come out sorted.
      out += "{\n";
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!first) out += ",\n";
        first = false;
        indent(out, depth + 1);
        write_string(out, name);
        out += ": ";
        write_value(out, member, depth + 1);
      }
      out += '\n';
      indent(out, depth);
      out += '}';
      return;
    }
    case json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ",\n";
        first = false;
        indent(out, depth + 1);
        write_value(out, element, depth + 1);
      }
      out += '\n';
      indent(out, depth);
      out += ']';
      return;
    }
    case json::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case json::value_t::number_float:
      write_double(out, value.get<double>());
      return;
    default:
      out += "null";
      return;  // null (binary and discarded never come from JSON text)
  }
}

// The object a store file holds: an empty one for a missing file, nullopt
// for a file that cannot be read or does not hold a JSON object.
std::optional<json> read_store_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return json::object();
    return std::nullopt;
  }
  std::string text;
  char buffer[16384];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  json content = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!content.is_object()) return std::nullopt;  // also the "discarded" parse failure
  return content;
}

}  // namespace

std::string format_store_file(const json& content) {
  std::string out;
  write_value(out, content, 0);
  return out;
}

// ------------------------------------------------------------ one store

Store::Store(std::string name, fs::path file)
    : name_(std::move(name)),
      file_(std::move(file)),
      content_(read_store_file(file_).value_or(json::object())) {}

std::optional<json> Store::get(const std::string& key) const {
  std::lock_guard guard(lock_);
  auto it = content_.find(key);
  if (it == content_.end()) return std::nullopt;
  return *it;
}

void Store::set(const std::string& key, json value) {
  std::lock_guard guard(lock_);
  content_[key] = std::move(value);
}

bool Store::has(const std::string& key) const {
  std::lock_guard guard(lock_);
  return content_.contains(key);
}

bool Store::erase(const std::string& key) {
  std::lock_guard guard(lock_);
  return content_.erase(key) > 0;
}

void Store::clear() {
  std::lock_guard guard(lock_);
  content_ = json::object();
}

json Store::keys() const {
  std::lock_guard guard(lock_);
  json keys = json::array();
  for (const auto& [key, value] : content_.items()) keys.push_back(key);
  return keys;
}

json Store::values() const {
  std::lock_guard guard(lock_);
  json values = json::array();
  for (const auto& [key, value] : content_.items()) values.push_back(value);
  return values;
}

json Store::entries() const {
  std::lock_guard guard(lock_);
  json entries = json::array();
  for (const auto& [key, value] : content_.items()) entries.push_back(json::array({key, value}));
  return entries;
}

std::size_t Store::length() const {
  std::lock_guard guard(lock_);
  return content_.size();
}

void Store::reload() {
  std::lock_guard guard(lock_);
  auto content = read_store_file(file_);
  if (!content) {
    throw std::runtime_error("impossibile rileggere " + name_ +
                             ": il file non è leggibile o non contiene un oggetto JSON");
  }
  content_ = std::move(*content);
}

void Store::save() {
  // The lock is held through the write so that two saves land in order.
  std::lock_guard guard(lock_);
  try {
    write_file_atomically(file_, format_store_file(content_), 0600);
  } catch (const std::system_error& e) {
    throw std::runtime_error("impossibile salvare " + name_ + ": " + e.code().message());
  }
}

// ------------------------------------------------------------ registry

namespace {

// The store path relative to the data directory, or nullopt for a path that
// could name something outside it (or no file at all).
std::optional<std::string> normalise_store_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const fs::path given{std::string(path)};
  for (const auto& part : given) {
    if (part == "..") return std::nullopt;
  }
  const fs::path normal = given.lexically_normal();
  if (!normal.has_filename() || normal.filename() == ".") return std::nullopt;
  return normal.string();
}

}  // namespace

// A save cut short by a crash leaves its temporary file behind; the next
// start clears them, before any save of this process can be under way.
StoreRegistry::StoreRegistry(fs::path data_dir) : data_dir_(std::move(data_dir)) {
  remove_stale_temp_files(data_dir_);
}

std::shared_ptr<Store> StoreRegistry::load(std::string_view path) {
  const auto relative = normalise_store_path(path);
  if (!relative) {
    throw std::invalid_argument("invalid store path \"" + std::string(path) +
                                "\": it must be a relative path inside the data directory");
  }
  std::lock_guard guard(lock_);
  auto& store = stores_[*relative];
  if (!store) store = std::make_shared<Store>(*relative, data_dir_ / *relative);
  return store;
}

std::shared_ptr<Store> StoreRegistry::find(std::string_view path) const {
  const auto relative = normalise_store_path(path);
  if (!relative) return nullptr;
  std::lock_guard guard(lock_);
  auto it = stores_.find(*relative);
  return it == stores_.end() ? nullptr : it->second;
}

void StoreRegistry::save_all_quietly() {
  std::map<std::string, std::shared_ptr<Store>, std::less<>> loaded;
  {
    std::lock_guard guard(lock_);
    loaded = stores_;
  }
  for (const auto& [path, store] : loaded) {
    try {
      store->save();
    } catch (const std::exception& e) {
      // Nothing more can be done while the program exits but to say so.
      std::fprintf(stderr, "Bannerfly: %s not saved: %s\n", path.c_str(), e.what());
    }
  }
}

// ------------------------------------------------------------ page commands

namespace {

// An operation on a loaded store; nullopt answers "undefined".
using StoreOperation = std::function<std::optional<json>(Store&, const CommandArgs& args)>;

void add_store_operation(CommandRouter& router, StoreRegistry& stores, std::string name,
                         StoreOperation operation) {
  router.add(std::move(name),
             [&stores, operation = std::move(operation)](
                 const CallContext&, const CommandArgs& args, const Responder& reply) {
               const std::string& path = args.string("path");
               auto store = stores.find(path);
               if (!store) throw std::runtime_error("store not loaded: " + path);
               if (auto result = operation(*store, args)) {
                 reply.resolve(std::move(*result));
               } else {
                 reply.resolve_undefined();
               }
             });
}

}  // namespace

void register_store_commands(CommandRouter& router, StoreRegistry& stores) {
  // The options (autoSave and the like) are not applied: nothing is written
  // before an explicit save or the exit.
  router.add("store.load",
             [&stores](const CallContext&, const CommandArgs& args, const Responder& reply) {
               stores.load(args.string("path"));
               reply.resolve(nullptr);
             });

  add_store_operation(router, stores, "store.get", [](Store& store, const CommandArgs& args) {
    return store.get(args.string("key"));
  });
  add_store_operation(router, stores, "store.set",
                      [](Store& store, const CommandArgs& args) -> std::optional<json> {
                        const json& value = args.value("value");
                        store.set(args.string("key"), value);
                        return nullptr;
                      });
  add_store_operation(router, stores, "store.has", [](Store& store, const CommandArgs& args) {
    return std::optional<json>(store.has(args.string("key")));
  });
  add_store_operation(router, stores, "store.delete", [](Store& store, const CommandArgs& args) {
    return std::optional<json>(store.erase(args.string("key")));
  });
  // Stores have no defaults here, so a reset empties the store like clear.
  for (const char* name : {"store.clear", "store.reset"}) {
    add_store_operation(router, stores, name, [](Store& store, const CommandArgs&) {
      store.clear();
      return std::optional<json>(nullptr);
    });
  }
  add_store_operation(router, stores, "store.keys", [](Store& store, const CommandArgs&) {
    return std::optional<json>(store.keys());
  });
  add_store_operation(router, stores, "store.values", [](Store& store, const CommandArgs&) {
    return std::optional<json>(store.values());
  });
  add_store_operation(router, stores, "store.entries", [](Store& store, const CommandArgs&) {
    return std::optional<json>(store.entries());
  });
  add_store_operation(router, stores, "store.length", [](Store& store, const CommandArgs&) {
    return std::optional<json>(store.length());
  });
  add_store_operation(router, stores, "store.reload", [](Store& store, const CommandArgs&) {
    store.reload();
    return std::optional<json>(nullptr);
  });
  add_store_operation(router, stores, "store.save", [](Store& store, const CommandArgs&) {
    store.save();
    return std::optional<json>(nullptr);
  });
}

}  // namespace bf
