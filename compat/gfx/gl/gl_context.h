// The OpenGL context of a device: an SDL2 window's, or an EGL context of Mesa's surfaceless platform.
#pragma once

#include <string>

namespace compat::gfx::gl {

// The OpenGL version the device needs (a compatibility profile: MojoShader's GLSL needs it).
inline constexpr int kNeededMajor = 3;
inline constexpr int kNeededMinor = 3;

class Context {
  public:
    Context() = default;
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // On the window when it was made for OpenGL, else off screen. Makes the context current on the calling
    // thread. False with the reason in error.
    bool Create(void* window, std::string* error);
    bool MakeCurrent();
    void ReleaseCurrent();
    // Shows the window's back buffer; nothing off screen.
    void Swap();
    bool OnWindow() const { return sdlContext_ != nullptr; }
    void WindowSize(int* width, int* height) const;

  private:
    bool CreateEgl(std::string* error);
    bool CreateSdl(void* window, std::string* error);
    // False, with the reason, when the current context's version is below the one the device needs.
    bool CheckVersion(std::string* error);

    void* window_ = nullptr;
    void* sdlContext_ = nullptr;
    void* eglDisplay_ = nullptr;
    void* eglContext_ = nullptr;
};

// Whether the window was created with the flag an OpenGL context needs.
bool WindowHasGl(void* window);

}  // namespace compat::gfx::gl
