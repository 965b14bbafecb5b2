// How the web processes' C allocator gives memory back: set once, before the
// first web view exists, in the environment that WebKit's processes inherit.
#pragma once

namespace bf {

// glibc raises its mmap threshold each time a large block is freed, up to
// 32 MB: after that, the frame-sized buffers that Skia, Mesa and WebKit
// allocate and free during every crossing come from the heap instead of
// their own mappings, and the free space they leave between live blocks
// stays with the web process. A fixed threshold of 128 KiB (glibc's own
// starting value) keeps large blocks in their own mappings, which go back
// to the system when freed. A threshold the user has set, as
// MALLOC_MMAP_THRESHOLD_ or in GLIBC_TUNABLES, is left as it is.
void fix_web_process_mmap_threshold();

}  // namespace bf
