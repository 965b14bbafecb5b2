#include "platform/user_files.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace bf {

namespace fs = std::filesystem;

namespace {

// The temporary file beside "name" is ".name.XXXXXX", as mkostemp fills in
// the six letters or digits.
constexpr std::string_view kTempSuffix = ".XXXXXX";

// is_temp_name must accept what this pattern produces; change the two together.
std::string temp_name_for(const std::string& name) { return "." + name + std::string(kTempSuffix); }

bool is_temp_name(std::string_view name) {
  // The shortest match is nine bytes: the leading dot, one character of the name and the seven of
  // the suffix, as in ".a.x1Y2z3".
  if (name.size() < 1 + 1 + kTempSuffix.size() || name.front() != '.') return false;
  const std::string_view suffix = name.substr(name.size() - kTempSuffix.size());
  return suffix.front() == '.' && std::all_of(suffix.begin() + 1, suffix.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0;
         });
}

[[noreturn]] void throw_errno(int err) { throw std::system_error(err, std::generic_category()); }

// Closes the temporary file and removes it unless the write went through.
class TempFile {
 public:
  explicit TempFile(const fs::path& target)
      : name_((target.parent_path() / temp_name_for(target.filename().string())).string()) {
    // mkostemp overwrites the X's inside name_, which from then on holds the real path. When it
    // fails, the constructor throws and the destructor does not run, so nothing is unlinked.
    fd_ = mkostemp(name_.data(), O_CLOEXEC);
    if (fd_ < 0) throw_errno(errno);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(name_.c_str());
  }

  void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        // A signal before any byte was written is no failure; a short write just shortens `bytes`
        // and loops.
        if (errno == EINTR) continue;
        throw_errno(errno);
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  void finish(mode_t mode, const fs::path& target) {
    // fchmod sets the exact mode, which the umask does not reduce. The fsync comes before the
    // rename so that the target's name never points to data still unwritten.
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) throw_errno(errno);
    int fd = fd_;
    // Cleared before close, since the destructor would otherwise close the same number again if
    // close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) throw_errno(errno);
    if (::rename(name_.c_str(), target.c_str()) != 0) throw_errno(errno);
    committed_ = true;
  }

 private:
  std::string name_;
  int fd_ = -1;
  bool committed_ = false;
};

// Makes the rename itself durable; a failure here loses nothing that the
// rename has not already achieved, so it is not reported.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  return g_get_home_dir();
}

namespace {

// $`variable` when it is an absolute path, else `fallback` under home.
fs::path xdg_dir(const char* variable, const fs::path& fallback) {
  const char* xdg = std::getenv(variable);
  if (xdg != nullptr && *xdg == '/') return xdg;
  return home_dir() / fallback;
}

}  // namespace

fs::path user_data_home() { return xdg_dir("XDG_DATA_HOME", fs::path(".local") / "share"); }

fs::path user_cache_home() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

fs::path user_config_home() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

void make_private_dirs(const fs::path& dir) {
  fs::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (prefix == prefix.root_path()) continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) throw_errno(errno);
  }
  struct stat st = {};
  if (::stat(dir.c_str(), &st) != 0) throw_errno(errno);
  if (!S_ISDIR(st.st_mode)) throw_errno(ENOTDIR);
}

void write_file_atomically(const fs::path& file, std::string_view bytes, mode_t mode) {
  const fs::path dir = file.parent_path();
  make_private_dirs(dir);
  // Declared after the directories exist, because mkostemp does not create them.
  TempFile temp(file);
  temp.write_all(bytes);
  temp.finish(mode, file);
  sync_dir(dir);
}

void remove_stale_temp_files(const fs::path& dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (!is_temp_name(name)) continue;
    struct stat st = {};
    // lstat: a symbolic link of that name is not ours, and is left alone.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    ::unlink(entry.path().c_str());
  }
}

}  // namespace bf
