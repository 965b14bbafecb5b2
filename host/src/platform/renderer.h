// How WebKit draws the pages: chosen once, before the first web view exists,
// by setting WebKit's environment variables for this process and its children,
// by the WebKitGTK the program runs on (not the one it was built with).
#pragma once

namespace bf {

// A WebKitGTK release, as webkit_get_major_version() and
// webkit_get_minor_version() give it.
struct WebKitVersion {
  unsigned major = 0;
  unsigned minor = 0;
  friend bool operator>=(WebKitVersion a, WebKitVersion b) {
    return a.major != b.major ? a.major > b.major : a.minor >= b.minor;
  }
};

// The first release whose shared-memory renderer (the one that
// WEBKIT_DISABLE_DMABUF_RENDERER selects, WebKit's non-accelerated backing
// store) draws a transparent view cleanly: before it, each updated rectangle
// was blended over the previous frame instead of replacing it, so everything
// that moves left copies of itself behind until the view was resized
// (https://bugs.webkit.org/show_bug.cgi?id=319864, fixed by 317608@main,
// "ShareableBitmap::paint ignores CompositeOperator::Copy"). Found by flying
// every character on WebKitGTK 2.50.6 (Debian 12: trails) and 2.52.6
// (Debian 13: clean) with that renderer, screenshots looked at.
inline constexpr WebKitVersion kCleanTransparentSharedMemory{2, 52};

// - From kCleanTransparentSharedMemory on, on a software GL (no GPU:
//   llvmpipe, softpipe), the shared-memory renderer: WebKit paints on the CPU
//   into shared memory and composites nothing through the software
//   rasterizer. A crossing there costs a sixth of the CPU of the composited
//   path in the smallest WebKitGTK program of one, and about 100 MB less
//   (docs/performance.md). A WEBKIT_DISABLE_DMABUF_RENDERER set by the
//   desktop (NVIDIA) is kept too, whatever the GL.
// - Before it, that renderer leaves trails, so where it is asked for, the
//   DMA-BUF renderer runs instead with its shared-memory transport
//   (WEBKIT_DMABUF_RENDERER_FORCE_SHM), which shares no DMA-BUF buffer with
//   the display either and replaces whole frames; and on a software GL Skia
//   paints on the CPU (WEBKIT_SKIA_ENABLE_CPU_RENDERING), several times
//   faster than through the software rasterizer.
// - A GPU keeps WebKit's defaults.
// A variable the user has set already is left as it is (with the renderer or
// its transport chosen by hand, nothing is added to that choice).
// Returns whether GL is a software rasterizer, so that WebKit draws on the CPU.
bool choose_renderer();

// The same, told whether GL is a software rasterizer and which WebKitGTK
// runs.
void apply_renderer_choice(bool software_gl, WebKitVersion webkit);

// Whether GL here is a software rasterizer: no DRM render node, or a render
// node whose EGL renderer names one.
bool gl_is_software();

}  // namespace bf
