/*
 * Reads the arguments of a page call and words the errors for those that do not fit. The typed
 * readers go through typed and value, so the refusal check, the missing-key check and the type
 * check run in that order. Records inside an array are read through RecordFields, which reports
 * errors under the name of the enclosing argument.
 */
#include "bridge/command_args.h"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace bf {

using nlohmann::json;

namespace {

// The JSON type as a decoder error names it.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string:
      // dump keeps the quotes, so the text "4" reads as string "4" and the number as number 4.
      return "string " + v.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "number " + v.dump();
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

}  // namespace

CommandArgs::CommandArgs(std::string command, json args, std::string text)
    : command_(std::move(command)), args_(std::move(args)), text_(std::move(text)) {}

CommandArgs CommandArgs::refusing_duplicates() const {
  CommandArgs strict = *this;
  // Parsed values keep only the last of a member given twice; the text
  // still holds both.
  if (!text_.empty()) {
    try {
      parse_json_strict(text_);
    } catch (const std::invalid_argument& e) {
      // The error is kept rather than thrown, so that it surfaces at the first read and can name
      // that argument. Without the original text there is nothing to check.
      strict.refusal_ = e.what();
    }
  }
  return strict;
}

void CommandArgs::check_refusal(std::string_view name) const {
  if (refusal_) throw ArgsError(command_, name, *refusal_);
}

const json& CommandArgs::value(std::string_view name) const {
  check_refusal(name);
  // A member that is present but null is found here and counts as given; the typed readers then
  // reject it as a wrong type.
  auto it = args_.find(name);
  if (it == args_.end()) {
    throw ArgsError(command_, name,
                    "command " + command_ + " missing required key " + std::string(name));
  }
  return *it;
}

json CommandArgs::value_or(std::string_view name, const json& fallback) const {
  check_refusal(name);
  auto it = args_.find(name);
  return it == args_.end() ? fallback : *it;
}

const json& CommandArgs::typed(std::string_view name, TypeTest is_type,
                               std::string_view expected) const {
  const json& member = value(name);
  // is_number holds for integers too, so 4 is accepted where f64 is expected and read as 4.0.
  if (!(member.*is_type)()) throw ArgsError(command_, name, invalid_type(member, expected));
  return member;
}

const std::string& CommandArgs::string(std::string_view name) const {
  return typed(name, &json::is_string, "a string").get_ref<const std::string&>();
}

double CommandArgs::number(std::string_view name) const {
  return typed(name, &json::is_number, "f64").get<double>();
}

bool CommandArgs::boolean(std::string_view name) const {
  return typed(name, &json::is_boolean, "a boolean").get<bool>();
}

const json& CommandArgs::array(std::string_view name) const {
  return typed(name, &json::is_array, "a sequence");
}

RecordFields CommandArgs::record(std::string_view name, std::string_view record_type,
                                 const json& element) const {
  if (!element.is_object()) {
    throw ArgsError(command_, name, invalid_type(element, "struct " + std::string(record_type)));
  }
  // The result refers to this object and to element without copying, so it must not outlive
  // either.
  return RecordFields(*this, name, element);
}

double RecordFields::number(std::string_view field) const {
  auto it = record_.find(field);
  if (it == record_.end()) {
    throw ArgsError(args_.command_, argument_, "missing field `" + std::string(field) + "`");
  }
  if (!it->is_number()) throw ArgsError(args_.command_, argument_, invalid_type(*it, "f64"));
  return it->get<double>();
}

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
      // insert reports false for a name already seen; the first such name is the one reported.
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
  // Thrown only after the whole text has parsed, so a syntax error takes precedence over a
  // duplicate.
  if (!duplicate.empty()) throw std::invalid_argument("duplicate field `" + duplicate + "`");
  return value;
}

}  // namespace bf
