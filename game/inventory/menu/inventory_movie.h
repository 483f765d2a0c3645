// What the inventory menu asks of its movie: labels played or stopped on clips, clips shown or hidden,
// variables written and read, the cursor clips placed. The game's movie is a Flash manager movie
// (CFlashInventoryMovie); a clip the movie lacks makes every clip call a no-op that answers false.
#pragma once

#include <cstdint>

class CFlashMovie;

class IInventoryMovie {
  public:
    virtual ~IInventoryMovie() = default;
    virtual bool IsActive() const = 0;
    // Starts an inactive movie at the root label, playing.
    virtual void Start(const char* label) = 0;
    // An active movie's root rewound to the label (null: its first frame) and played.
    virtual void RestartRoot(const char* label) = 0;
    virtual bool HasClip(const char* path) const = 0;
    // The label's frame (the frame stays when the clip lacks it), then playing or stopped.
    virtual bool GotoLabel(const char* path, const char* label, bool play) = 0;
    // Frame 1, stopped.
    virtual bool Rewind(const char* path) = 0;
    virtual bool SetVisible(const char* path, bool visible) = 0;
    virtual bool SetPosition(const char* path, float x, float y) = 0;
    // Variables are "path:name"; text is copied.
    virtual void SetText(const char* variable, const char* text) = 0;
    virtual void SetInt(const char* variable, int32_t value) = 0;
    // The movie reads the text where it stands: the caller keeps it alive.
    virtual void LinkText(const char* variable, const char* text) = 0;
    virtual int32_t GetInt(const char* variable) const = 0;
    // A variable's text ("" when unset), valid until the next call.
    virtual const char* GetText(const char* variable) const = 0;
    // A clip's _x and _y as the movie stores them; false without the clip.
    virtual bool GetPosition(const char* path, float* x, float* y) const = 0;
    // A clip's origin through its ancestors' matrices, in screen pixels; false without the clip.
    virtual bool GetGlobalPosition(const char* path, float* x, float* y) const = 0;
    // The vertical centre line of the stage in movie units (half the stage's width in whole pixels).
    virtual float StageCentreX() const = 0;
    // The current language's text of the movie's own table; null when the movie has no table or no entry.
    virtual const char* MovieText(const char* name) const = 0;
    virtual bool HasTextTable() const = 0;
    // Screen pixels to movie units, in place.
    virtual void ScreenToMovie(float* x, float* y) const = 0;
    // One frame of input and time.
    virtual void UpdateInput(bool inputEnabled) = 0;
    virtual void Stop() = 0;
};
