/*
 * Finds this program's WebKit web processes through /proc and adds up the memory they hold, and
 * reads two numeric settings from text. The process list is rebuilt on each call by matching
 * parent and command name, then each match's smaps_rollup is parsed and summed. Parsers take plain
 * text and answer with an empty optional when a number is missing, so a process that ends midway
 * drops out of the sum.
 */
#include "platform/web_process_memory.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bf {
namespace {

// The kernel keeps 15 characters of a command name: "WebKitWebProcess" is
// cut to this.
constexpr std::string_view kWebProcessComm = "WebKitWebProces";

// A file that cannot be opened yields an empty string, which both /proc parsers turn into nullopt.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Text after the number is ignored, so "  1234 kB" gives 1234; a number too large for the type
// gives nullopt.
template <class Number>
std::optional<Number> leading_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<long> allocated_kib_from_smaps_rollup(std::string_view text) {
  // The number after a "\nName:" line's colon.
  const auto field = [text](std::string_view name) -> std::optional<long> {
    // The leading newline in the name keeps "Pss:" from matching inside "SwapPss:".
    const size_t at = text.find(name);
    if (at == std::string_view::npos) return std::nullopt;
    return leading_number<long>(text.substr(at + name.size()));
  };
  const auto anon = field("\nPss_Anon:");
  const auto shmem = field("\nPss_Shmem:");
  if (anon && shmem) return *anon + *shmem;
  return field("\nPss:");
}

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  const size_t open = text.find('(');
  // The last parenthesis ends the name, since the name may contain some: "12 (a) b) S 7" gives "a)
  // b" and parent 7.
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      text.size() < close + 4) {
    return std::nullopt;
  }
  // ") S 1234 ...": the state, then the parent.
  const auto ppid = leading_number<pid_t>(text.substr(close + 4));
  if (!ppid) return std::nullopt;
  // The name is a view into the caller's text, which must outlive the result.
  return ProcStat{text.substr(open + 1, close - open - 1), *ppid};
}

std::vector<pid_t> web_process_ids() {
  std::vector<pid_t> ids;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto pid = leading_number<pid_t>(entry.path().filename().native());
    if (!pid) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto parsed = parse_proc_stat(stat);
    if (parsed && parsed->ppid == self && parsed->comm == kWebProcessComm) ids.push_back(*pid);
  }
  return ids;
}

std::optional<long> web_processes_allocated_kib() {
  // Stays empty until one process is read, so a total of 0 differs from no reading.
  std::optional<long> total;
  for (const pid_t pid : web_process_ids()) {
    const auto kib = allocated_kib_from_smaps_rollup(
        read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    if (kib) total = total.value_or(0) + *kib;
  }
  return total;
}

long web_process_growth_limit_kib(const char* megabytes, double fallback_mb) {
  double mb = fallback_mb;
  if (megabytes && *megabytes) {
    char* end = nullptr;
    const double given = std::strtod(megabytes, &end);
    // Trailing characters reject the whole text: "1.5" gives 1536 KiB, "100MB" the fallback.
    if (*end == '\0' && std::isfinite(given) && given >= 0) mb = given;
  }
  return std::lround(mb * 1024);
}

unsigned web_process_check_seconds(const char* seconds, unsigned fallback_s) {
  if (!seconds) return fallback_s;
  const std::string_view text(seconds);
  unsigned given = 0;
  // Accepts digits only: a sign, a leading space or "60s" gives the fallback.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), given);
  if (error != std::errc() || end != text.data() + text.size() || given < 1 || given > 3600) {
    return fallback_s;
  }
  return given;
}

}  // namespace bf
