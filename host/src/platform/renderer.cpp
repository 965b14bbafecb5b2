/*
 * Finds out whether GL runs on the CPU and sets WebKit's environment variables to match.
 * choose_renderer joins the two halves: gl_is_software probes the machine, and
 * apply_renderer_choice turns the answer and the WebKitGTK release into variables.
 */
#include "platform/renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <glib.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

namespace bf {
namespace {

bool has_render_node() {
  std::error_code ec;
  // With the error code given, a missing /dev/dri yields no entries instead of throwing, so the
  // answer is false.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// The GL_RENDERER string of a surfaceless EGL context, or "" when none can be made.
std::string egl_renderer() {
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // The function belongs to an EGL extension and is looked up at run time; null means it cannot be
  // had.
  if (!get_display) return {};
  EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return {};
  std::string renderer;
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  if (eglBindAPI(EGL_OPENGL_ES_API)) {
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (const auto* name = glGetString(GL_RENDERER))
          renderer = reinterpret_cast<const char*>(name);
        // A context that is still current is not really destroyed until it is released.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  eglTerminate(display);
  return renderer;
}

void set_unless_set(const char* name, const char* value) { g_setenv(name, value, FALSE); }

bool is_on(const char* name) {
  const char* value = g_getenv(name);
  // Set to anything but "0" counts as on, even to an empty value.
  return value && g_strcmp0(value, "0") != 0;
}

}  // namespace

bool gl_is_software() {
  if (!has_render_node()) return true;
  // An empty string, when no context could be made, matches no name below and so counts as a GPU.
  const std::string renderer = egl_renderer();
  for (const char* software : {"llvmpipe", "softpipe", "swrast"}) {
    if (renderer.find(software) != std::string::npos) return true;
  }
  return false;
}

bool choose_renderer() {
  const bool software = gl_is_software();
  apply_renderer_choice(software, {webkit_get_major_version(), webkit_get_minor_version()});
  return software;
}

void apply_renderer_choice(bool software_gl, WebKitVersion webkit) {
  // Only presence counts here: even a value of "0" is a choice by hand.
  const bool chosen_by_hand =
      g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") || g_getenv("WEBKIT_DMABUF_RENDERER_FORCE_SHM");
  // 2.52 and 3.0 take this branch, 2.50 does not.
  if (webkit >= kCleanTransparentSharedMemory) {
    if (software_gl && !chosen_by_hand) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
    return;
  }
  if (is_on("WEBKIT_DISABLE_DMABUF_RENDERER") && !g_getenv("WEBKIT_DMABUF_RENDERER_FORCE_SHM")) {
    g_unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    g_setenv("WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1", TRUE);
  }
  if (software_gl) set_unless_set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
}

}  // namespace bf
