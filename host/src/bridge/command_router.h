// Routing of page calls to native operations. The shell (shell.cpp) turns a
// script message into a call; the router checks the permission, finds the
// handler and hands it a Responder that answers the page exactly once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bf {

// Who is calling: the calling web view's window label, the URI of the page
// it currently shows, and whether the call came from the bridge script of
// that page's top frame (it carried the view's bridge key; see bridge_key.h).
struct CallContext {
  std::string label;
  std::string page_uri;
  bool from_top_frame = false;
};

// The arguments of a call: the JSON text the page sent and its parsed value.
// clang-tidy 14 sees a throw in json's noexcept default constructor (in a
// branch for values other than null) and blames this struct's implicit one.
struct CallArgs {  // NOLINT(bugprone-exception-escape)
  std::string text;
  nlohmann::json value;  // always an object
};

// What a call ends with: a JSON value, "undefined" (value empty), or an
// error text.
struct CallOutcome {
  bool ok = true;
  std::optional<nlohmann::json> value;
  std::string error;
};

// Answers one page call. Copies share one answer: only the first resolve or
// reject counts. It may be used from any thread; the shell takes the answer
// back to the UI thread.
class Responder {
 public:
  explicit Responder(std::function<void(CallOutcome)> deliver);
  void resolve(nlohmann::json value) const;
  void resolve_undefined() const;
  void reject(std::string error) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// An argument a command cannot decode. what() is the text the page receives:
// "invalid args `{name}` for command `{command}`: {reason}".
struct ArgsError : std::runtime_error {
  ArgsError(std::string_view command, std::string_view name, const std::string& reason)
      : std::runtime_error("invalid args `" + std::string(name) + "` for command `" +
                           std::string(command) + "`: " + reason) {}
};

using CommandHandler = std::function<void(const CallContext&, const CallArgs&, const Responder&)>;

class CommandRouter {
 public:
  void add(std::string name, CommandHandler handler);
  // Checks the permission, then runs the handler or rejects with the
  // shell's refusal text ("command X not allowed", "unknown command X").
  // A handler that throws std::exception rejects with its what().
  void dispatch(const CallContext& ctx, std::string_view command, std::string_view args_text,
                const Responder& reply) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Parses JSON text, refusing an object that names a member twice
// (nlohmann would keep the last one silently). Throws
// std::invalid_argument with "duplicate field `{name}`" or the parser's text.
nlohmann::json parse_json_strict(std::string_view text);

}  // namespace bf
