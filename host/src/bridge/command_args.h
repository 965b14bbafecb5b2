// The arguments of a page call and the one way to read them: each read names
// a member and the type it must have, and a member that is missing or of
// another type rejects the call with the argument error.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace bf {

// An argument a command cannot decode. what() is the text the page receives:
// "invalid args `{name}` for command `{command}`: {reason}".
struct ArgsError : std::runtime_error {
  ArgsError(std::string_view command, std::string_view name, const std::string& reason)
      : std::runtime_error("invalid args `" + std::string(name) + "` for command `" +
                           std::string(command) + "`: " + reason) {}
};

// Parses JSON text, refusing an object that names a member twice
// (nlohmann would keep the last one silently). Throws
// std::invalid_argument with "duplicate field `{name}`" or the parser's text.
nlohmann::json parse_json_strict(std::string_view text);

class RecordFields;

// The arguments object of one call. The reasons of its ArgsErrors are worded
// as a JSON decoder words them: "command {command} missing required key
// {name}", "invalid type: string \"4\", expected f64", and for the fields of
// a record inside an argument "missing field `h`".
class CommandArgs {
 public:
  // `args` is the arguments object of a call to `command`; `text`, when
  // given, the JSON text it was parsed from.
  CommandArgs(std::string command, nlohmann::json args, std::string text = {});

  // The same arguments for a command that takes them as one record, so that
  // an object naming a member twice anywhere in them makes each read throw
  // ("duplicate field `x`") instead of keeping the last one.
  CommandArgs refusing_duplicates() const;

  const std::string& string(std::string_view name) const;
  double number(std::string_view name) const;
  bool boolean(std::string_view name) const;
  // Any JSON value, null included.
  const nlohmann::json& value(std::string_view name) const;
  // Any JSON value, or `fallback` when the member is absent.
  nlohmann::json value_or(std::string_view name, const nlohmann::json& fallback) const;

  // An array whose elements are records of type `record_type` (an object
  // each), every one read by `read(const RecordFields&)`.
  template <class Read>
  auto records(std::string_view name, std::string_view record_type, Read read) const;

 private:
  friend class RecordFields;
  using TypeTest = bool (nlohmann::json::*)() const noexcept;

  // The member `name` when present and `is_type` holds for it.
  const nlohmann::json& typed(std::string_view name, TypeTest is_type,
                              std::string_view expected) const;
  const nlohmann::json& array(std::string_view name) const;
  RecordFields record(std::string_view name, std::string_view record_type,
                      const nlohmann::json& element) const;
  // Throws when the arguments were refused as a whole.
  void check_refusal(std::string_view name) const;

  std::string command_;
  nlohmann::json args_;
  std::string text_;
  std::optional<std::string> refusal_;  // why every read fails, when set
};

// The fields of one record inside an argument; a missing or mistyped field
// rejects the call with the argument error of that argument.
class RecordFields {
 public:
  double number(std::string_view field) const;

 private:
  friend class CommandArgs;
  RecordFields(const CommandArgs& args, std::string_view argument, const nlohmann::json& record)
      : args_(args), argument_(argument), record_(record) {}

  const CommandArgs& args_;
  std::string_view argument_;
  const nlohmann::json& record_;
};

// Defined once RecordFields is complete, which reading each record needs.
template <class Read>
auto CommandArgs::records(std::string_view name, std::string_view record_type, Read read) const {
  std::vector<std::invoke_result_t<Read, const RecordFields&>> out;
  const nlohmann::json& elements = array(name);
  out.reserve(elements.size());
  for (const auto& element : elements) out.push_back(read(record(name, record_type, element)));
  return out;
}

}  // namespace bf
