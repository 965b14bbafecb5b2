// Child processes for the feed tests: the loopback servers of
// feed_server.py (with a throw-away certificate authority made by openssl)
// and one-shot programs whose output and exit status are checked.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bf::testing {

struct ProgramResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

namespace detail {

inline std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

inline void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace detail

// Runs `argv` (looked up in PATH) to its end with `input` on its standard
// input, and returns its exit status and both outputs.
inline ProgramResult run_program(const std::vector<std::string>& argv,
                                 const std::string& input = "") {
  int in[2], out[2], err[2];
  detail::make_pipe(in);
  detail::make_pipe(out);
  detail::make_pipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, detail::c_argv(argv).data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // The inputs are small: write them at once, then read both outputs.
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    throw std::runtime_error("cannot write to " + argv[0]);
  }
  close(in[1]);
  ProgramResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  while (open_streams > 0) {
    poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A directory that is removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bf-feed-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_text_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The servers of feed_server.py, running until this object is destroyed.
class LoopbackServers {
 public:
  LoopbackServers(const std::string& script) {
    make_certificates();
    int in[2], out[2];
    detail::make_pipe(in);
    detail::make_pipe(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Debian's interpreter when present: version-manager shims start slowly.
    const std::string python =
        access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::vector<std::string> argv{
        python, script, "--cert", dir_.file("server.pem"), "--key", dir_.file("server.key")};
    const int spawned = posix_spawnp(&pid_, python.c_str(), &actions, nullptr,
                                     detail::c_argv(argv).data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    if (spawned != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start python3");
    }
    // First line: "http PORT https PORT proxy PORT".
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    close(out[0]);
    std::istringstream fields(line);
    std::string name;
    fields >> name >> http_port >> name >> https_port >> name >> proxy_port;
    if (!fields) throw std::runtime_error("feed_server.py did not start: '" + line + "'");
    ca_pem = read_text_file(dir_.file("ca.pem"));
    ca_file = dir_.file("ca.pem");
  }

  ~LoopbackServers() {
    close(stdin_);  // the server exits when its input ends
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  LoopbackServers(const LoopbackServers&) = delete;
  LoopbackServers& operator=(const LoopbackServers&) = delete;

  int http_port = 0;
  int https_port = 0;
  int proxy_port = 0;
  std::string ca_pem;   // the test authority that signed the HTTPS server's certificate
  std::string ca_file;  // the same, as a file

 private:
  // A test authority and a server certificate for 127.0.0.1 and for
  // feeds.example.test, a name that only the test proxy knows.
  void make_certificates() {
    const std::string ca_key = dir_.file("ca.key"), ca = dir_.file("ca.pem");
    const std::string key = dir_.file("server.key"), csr = dir_.file("server.csr");
    const std::vector<std::vector<std::string>> commands{
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=Bannerfly Test Root", "-keyout", ca_key, "-out", ca},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:feeds.example.test",
         "-keyout", key, "-out", csr},
        {"openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
         "-days", "2", "-copy_extensions", "copy", "-out", dir_.file("server.pem")},
    };
    for (const auto& command : commands) {
      const ProgramResult result = run_program(command);
      if (result.exit_code != 0) throw std::runtime_error("openssl failed: " + result.err);
    }
  }

  TempDir dir_;
  pid_t pid_ = 0;
  int stdin_ = -1;
};

}  // namespace bf::testing
