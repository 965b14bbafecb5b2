// The memory of the program's WebKit web processes. WebKitGTK gives no
// process id of a view's web process, so they are found as the children of
// this program that run WebKit's web process (the network process is
// another child, with another name).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace bf {

// What a process has allocated for itself, in KiB, from the text of its
// /proc/PID/smaps_rollup: its anonymous and shared-memory PSS ("Pss_Anon:"
// plus "Pss_Shmem:"). The file-backed rest, mostly the libraries' code, is
// left out: its PSS falls and rises as other programs of the same libraries
// start and end (another WebKitGTK program takes half of it), which is no
// growth of this process. Kernels before 5.9 give only "Pss:", which is
// taken whole.
std::optional<long> allocated_kib_from_smaps_rollup(std::string_view text);

// The command name and parent of a process from the text of its
// /proc/PID/stat ("pid (comm) state ppid ..."; comm may hold spaces and
// parentheses).
struct ProcStat {
  std::string_view comm;
  pid_t ppid = 0;
};
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// The children of this process that run WebKit's web process.
std::vector<pid_t> web_process_ids();

// What they have allocated together, in KiB; nothing when none is running
// or none can be read.
std::optional<long> web_processes_allocated_kib();

// A limit in KiB from a text that gives it in MB (an environment variable's,
// nullptr when unset): `fallback_mb` unless it is a number, 0 or more.
long web_process_growth_limit_kib(const char* megabytes, double fallback_mb);

// The seconds between two checks of their size from a text (an environment
// variable's, nullptr when unset): `fallback_s` unless it is a whole number
// from 1 to 3600.
unsigned web_process_check_seconds(const char* seconds, unsigned fallback_s);

}  // namespace bf
