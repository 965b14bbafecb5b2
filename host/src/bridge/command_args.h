// The decoding of a page call's arguments: the argument error that the page
// receives, and strict JSON parsing.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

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

}  // namespace bf
