// Helpers shared by the host's unit tests: calling a router as a page would,
// private temporary directories and environment overrides.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/command_router.h"

namespace bf::test {

// Calls `command` with the arguments as JSON text, as the bridge script of
// the page `uri` in window `label`, and returns how it ended. The handlers
// under test answer before dispatch returns.
inline CallOutcome call_with_text(const CommandRouter& router, std::string_view command,
                                  std::string_view args_text, std::string label = "main",
                                  std::string uri = "bannerfly://app/index.html") {
  std::optional<CallOutcome> outcome;
  router.dispatch(CallContext{std::move(label), std::move(uri), true}, command, args_text,
                  Responder([&](CallOutcome o) { outcome = std::move(o); }));
  if (!outcome) {
    ADD_FAILURE() << command << " did not answer";
    return CallOutcome{false, std::nullopt, "no answer"};
  }
  return *outcome;
}

// The same with the arguments as a JSON value.
inline CallOutcome call(const CommandRouter& router, std::string_view command,
                        const nlohmann::json& args = nlohmann::json::object(),
                        std::string label = "main",
                        std::string uri = "bannerfly://app/index.html") {
  return call_with_text(router, command, args.dump(), std::move(label), std::move(uri));
}

// A fresh directory under $TMPDIR (or /tmp), removed with its content.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bannerfly-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Makes every file write beyond `bytes` fail with EFBIG, which root cannot
// bypass either.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace bf::test
