// How WebKit draws the pages: chosen once, before the first web view exists,
// by setting WebKit's environment variables for this process and its children.
#pragma once

namespace bf {

// - The shared-memory renderer that WEBKIT_DISABLE_DMABUF_RENDERER selects
//   leaves copies of old frames behind everything that moves on a transparent
//   view, until the view is resized: WebKitGTK 2.50 blends each updated
//   rectangle over the previous frame instead of replacing it
//   (https://bugs.webkit.org/show_bug.cgi?id=319864). Where it is asked for,
//   the DMA-BUF renderer runs instead with its shared-memory transport
//   (WEBKIT_DMABUF_RENDERER_FORCE_SHM), which shares no DMA-BUF buffer with
//   the display either and replaces whole frames.
// - On a software GL (no GPU: llvmpipe, softpipe), Skia paints on the CPU
//   (WEBKIT_SKIA_ENABLE_CPU_RENDERING), several times faster than through the
//   software rasterizer. A GPU keeps WebKit's defaults.
// A variable the user has set already is left as it is (with the transport
// chosen by hand, WEBKIT_DISABLE_DMABUF_RENDERER stays too).
// Returns whether GL is a software rasterizer, so that WebKit draws on the CPU.
bool choose_renderer();

// The same, told whether GL is a software rasterizer.
void apply_renderer_choice(bool software_gl);

// Whether GL here is a software rasterizer: no DRM render node, or a render
// node whose EGL renderer names one.
bool gl_is_software();

}  // namespace bf
