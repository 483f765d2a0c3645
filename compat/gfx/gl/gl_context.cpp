/*
 * Makes and holds the OpenGL context a device draws with: an SDL2 window's, or an EGL one without
 * any surface when the window is null or lacks the OpenGL flag. PrepareGlWindow has to run before
 * the window is created; Create then picks the route, makes the context current and checks its
 * version. The other methods tell the two routes apart by which context pointer is set. A Create
 * that fails may leave a context stored, which the destructor frees.
 */
#include "compat/gfx/gl/gl_context.h"

// Has to stand before the OpenGL headers, as glext.h declares the newer functions only when it
// finds this macro defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <string>

#include "compat/gfx/gl/gl.h"

namespace compat::gfx {

// SDL reads these attributes when the window and its context are made, so they are set beforehand;
// the returned flag belongs among the window's creation flags.
uint32_t PrepareGlWindow() {
    // MojoShader's GLSL needs the compatibility profile; the device draws into its own framebuffers, so
    // the window needs colour only.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, gl::kNeededMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gl::kNeededMinor);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    return SDL_WINDOW_OPENGL;
}

namespace gl {

bool WindowHasGl(void* window) {
    return window != nullptr &&
           (SDL_GetWindowFlags(static_cast<SDL_Window*>(window)) & SDL_WINDOW_OPENGL) != 0;
}

// Each context is unbound before it is destroyed, since EGL puts off destroying one that is still
// current.
Context::~Context() {
    if (sdlContext_ != nullptr) {
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_), nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(sdlContext_));
    }
    if (eglContext_ != nullptr) {
        eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(eglDisplay_, eglContext_);
    }
    // The display stays initialised: EGL counts nothing, and another device may still use it.
}

bool Context::Create(void* window, std::string* error) {
    if (WindowHasGl(window)) return CreateSdl(window, error);
    return CreateEgl(error);
}

bool Context::CreateSdl(void* window, std::string* error) {
    SDL_GLContext context = SDL_GL_CreateContext(static_cast<SDL_Window*>(window));
    if (context == nullptr) {
        *error = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
        return false;
    }
    // Stored before the remaining steps can fail: MakeCurrent chooses its route by sdlContext_,
    // and on failure the destructor finds the context to delete.
    window_ = window;
    sdlContext_ = context;
    SDL_GL_SetSwapInterval(0);
    if (!MakeCurrent()) {
        *error = std::string("SDL_GL_MakeCurrent: ") + SDL_GetError();
        return false;
    }
    return CheckVersion(error);
}

bool Context::CreateEgl(std::string* error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Without a vendor library (the EGL dispatcher found no driver) the client extensions are missing.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (getPlatformDisplay == nullptr || clientExtensions == nullptr) {
        *error = "no EGL vendor library answered (no driver for EGL is installed or found)";
        return false;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
        *error = "no EGL display on the surfaceless platform (no EGL vendor library offers it)";
        return false;
    }
    // The bound API is a per-thread setting that starts as OpenGL ES, so without this
    // eglCreateContext would try for an ES context.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        *error = "EGL cannot bind OpenGL";
        return false;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 kNeededMajor,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 kNeededMinor,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        *error = "EGL cannot create an OpenGL " + std::to_string(kNeededMajor) + "." +
                 std::to_string(kNeededMinor) + " compatibility context: the driver offers no such version";
        return false;
    }
    eglDisplay_ = display;
    eglContext_ = context;
    if (!MakeCurrent()) {
        *error = "EGL cannot make the context current";
        return false;
    }
    return CheckVersion(error);
}

// The major version decides first and the minor only on a tie: 4.0 passes, 3.2 does not. A context
// older than 3.0 does not know these two queries, so both numbers stay 0 and it is refused.
bool Context::CheckVersion(std::string* error) {
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > kNeededMajor || (major == kNeededMajor && minor >= kNeededMinor)) return true;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    *error = std::string("the OpenGL context is version ") + (version != nullptr ? version : "unknown") +
             ", below the " + std::to_string(kNeededMajor) + "." + std::to_string(kNeededMinor) +
             " the gl device needs";
    return false;
}

bool Context::MakeCurrent() {
    if (sdlContext_ != nullptr)
        return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_),
                                  static_cast<SDL_GLContext>(sdlContext_)) == 0;
    // No surface is bound for drawing or reading, so this route can draw only into framebuffer
    // objects.
    if (eglContext_ != nullptr)
        return eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext_) == EGL_TRUE;
    return false;
}

void Context::ReleaseCurrent() {
    if (sdlContext_ != nullptr) SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_), nullptr);
    if (eglContext_ != nullptr) eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void Context::Swap() {
    if (sdlContext_ != nullptr) SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
}

void Context::WindowSize(int* width, int* height) const {
    *width = 0;
    *height = 0;
    // Counts pixels, which on a high-DPI display can be more than the window's own size units; off
    // screen both stay 0.
    if (sdlContext_ != nullptr) SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), width, height);
}

}  // namespace gl
}  // namespace compat::gfx
