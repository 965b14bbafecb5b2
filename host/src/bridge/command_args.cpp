#include "bridge/command_args.h"

#include <set>
#include <stdexcept>
#include <vector>

namespace bf {

nlohmann::json parse_json_strict(std::string_view text) {
  // One set of member names per object being parsed, innermost last.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto check = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) {
      open_objects.emplace_back();
    } else if (event == E::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == E::key && !open_objects.empty()) {
      const auto& name = parsed.get_ref<const std::string&>();
      if (!open_objects.back().insert(name).second && duplicate.empty()) duplicate = name;
    }
    return true;
  };
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text, check);
  } catch (const nlohmann::json::exception& e) {
    throw std::invalid_argument(e.what());
  }
  if (!duplicate.empty()) throw std::invalid_argument("duplicate field `" + duplicate + "`");
  return value;
}

}  // namespace bf
