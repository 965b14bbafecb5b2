#include "platform/web_process_malloc.h"

#include <glib.h>

namespace bf {

void fix_web_process_mmap_threshold() {
  const char* tunables = g_getenv("GLIBC_TUNABLES");
  if (tunables && g_strstr_len(tunables, -1, "glibc.malloc.mmap_threshold")) return;
  g_setenv("MALLOC_MMAP_THRESHOLD_", "131072", FALSE);  // a value already set stays
}

}  // namespace bf
