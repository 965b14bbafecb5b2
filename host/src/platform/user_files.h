// Where the user's files live, and how they are written so that a failing
// disk or a crash never leaves a half-written file behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace bf {

// $HOME as it is now (GLib's idea of home only when HOME is unset or empty).
std::filesystem::path home_dir();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path user_data_home();

// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
std::filesystem::path user_cache_home();

// Creates `dir` and its missing parents with mode 0700; existing directories
// keep their mode. Throws std::system_error (also when `dir` is not a
// directory).
void make_private_dirs(const std::filesystem::path& dir);

// Replaces `file` with `bytes`: creates the missing directories (0700),
// writes a temporary file with `mode` beside it, flushes it to disk and
// renames it over the old one. On failure the old file is left as it was and
// std::system_error is thrown.
void write_file_atomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

// Removes what write_file_atomically leaves behind when the process dies in
// the middle of a write: the regular files directly in `dir` named like its
// temporary files, ".{name}.XXXXXX" (six letters or digits), and owned by
// this user. Nothing else is touched; errors (no such directory) are ignored.
// Call it before anything in this process writes to `dir`.
void remove_stale_temp_files(const std::filesystem::path& dir);

}  // namespace bf
