// The phone movie as the phone and its map use it. Main thread only.
#pragma once

#include <cstdint>

class CFlashMovie;

// The phone movie as the manager uses it: variables and clips by path (a clip path, then the variable
// after the colon), the instance's visibility. The game's adapter drives a Flash movie; missing clips and
// variables are skipped.
class ICellPhoneMovie {
  public:
    virtual ~ICellPhoneMovie() = default;
    virtual void SetText(const char* path, const char* text) = 0;
    virtual void SetInt(const char* path, int32_t value) = 0;
    virtual int32_t GetInt(const char* path) const = 0;
    // The empty text when the variable is missing.
    virtual void GetText(const char* path, char* out, uint32_t size) const = 0;
    virtual void GotoLabel(const char* path, const char* label, bool play) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetMouseInput(bool enabled) = 0;
    virtual CFlashMovie* Movie() const { return nullptr; }

    // The map's markers. A clip that does not exist is skipped; without a movie nothing exists.
    virtual bool ClipExists(const char* path) const {
        (void)path;
        return false;
    }
    // A numeric clip property (0 _x, 1 _y, 2 _xscale, 3 _yscale, 10 _rotation); 0 for a missing clip.
    virtual float GetProperty(const char* path, int32_t index) const {
        (void)path, (void)index;
        return 0.0f;
    }
    virtual void SetProperty(const char* path, int32_t index, float value) {
        (void)path, (void)index, (void)value;
    }
    virtual void SetClipVisible(const char* path, bool visible) { (void)path, (void)visible; }
    // The movie's frame size in whole pixels; false without one.
    virtual bool StageSize(int32_t* width, int32_t* height) const {
        (void)width, (void)height;
        return false;
    }
    // Screen fractions to the movie's coordinates.
    virtual void ScreenToMovie(float* x, float* y) const { (void)x, (void)y; }
};
