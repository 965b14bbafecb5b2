#include "overlay/overlay_state.h"

#include <cmath>

#include "bridge/command_router.h"

namespace bf {
namespace {

// The JSON type as a decoder error names it.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::string:
      return "string " + v.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "number " + v.dump();
  }
}

// Parses the arguments object and returns its member `name`, refusing
// duplicated members anywhere in it.
nlohmann::json member(std::string_view command, std::string_view name, std::string_view args_json) {
  nlohmann::json args;
  try {
    args = parse_json_strict(args_json);
  } catch (const std::invalid_argument& e) {
    throw ArgsError(command, name, e.what());
  }
  if (!args.is_object())
    throw ArgsError(command, name, "invalid type: " + describe(args) + ", expected a map");
  auto it = args.find(std::string(name));
  if (it == args.end())
    throw ArgsError(
        command, name,
        "command " + std::string(command) + " missing required key " + std::string(name));
  return *it;
}

double number_field(std::string_view command, const nlohmann::json& rect, const char* field) {
  auto it = rect.find(field);
  if (it == rect.end())
    throw ArgsError(command, "rects", std::string("missing field `") + field + "`");
  if (!it->is_number())
    throw ArgsError(command, "rects", "invalid type: " + describe(*it) + ", expected f64");
  return it->get<double>();
}

}  // namespace

std::vector<ClickRect> decode_click_rects(std::string_view args_json) {
  constexpr std::string_view kCommand = "set_click_rects";
  const nlohmann::json rects = member(kCommand, "rects", args_json);
  if (!rects.is_array())
    throw ArgsError(kCommand, "rects",
                    "invalid type: " + describe(rects) + ", expected a sequence");
  std::vector<ClickRect> out;
  out.reserve(rects.size());
  for (const auto& r : rects) {
    if (!r.is_object())
      throw ArgsError(kCommand, "rects",
                      "invalid type: " + describe(r) + ", expected struct ClickRect");
    out.push_back({number_field(kCommand, r, "x"), number_field(kCommand, r, "y"),
                   number_field(kCommand, r, "w"), number_field(kCommand, r, "h")});
  }
  return out;
}

bool decode_active(std::string_view args_json) {
  constexpr std::string_view kCommand = "set_flight_active";
  const nlohmann::json active = member(kCommand, "active", args_json);
  if (!active.is_boolean())
    throw ArgsError(kCommand, "active",
                    "invalid type: " + describe(active) + ", expected a boolean");
  return active.get<bool>();
}

void set_click_rects(OverlayState& state, OverlayWindowOps& window, std::string_view args_json) {
  std::vector<ClickRect> rects = decode_click_rects(args_json);
  {
    std::lock_guard lock(state.click_rects_lock);
    state.click_rects = rects;
  }
  if (state.flight_active.load() && window.overlay_exists()) window.set_clickable(rects);
}

void set_flight_active(OverlayState& state, OverlayWindowOps& window, std::string_view args_json) {
  const bool active = decode_active(args_json);
  state.flight_active.store(active);
  if (active) {
    if (window.overlay_exists()) {
      window.fit_to_primary_monitor();
      window.show_for_flight();
    }
    return;
  }
  {
    std::lock_guard lock(state.click_rects_lock);
    state.click_rects.clear();
  }
  if (window.overlay_exists()) {
    window.set_clickable({});
    window.hide_between_flights();
  }
}

}  // namespace bf
