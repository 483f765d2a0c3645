// Modules: the nodes of the tree the mixing thread renders from the output down. A module copies the
// context its parent gives it, multiplies its gain and pitch in, renders its children, collects their
// blocks and runs its own processing. Blocks are planar floats: channel c at floats c x frames onward.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/audio/oxaudio.h"

struct oxAudioRenderContext {
    float gain = 1.0f;
    float pitch = 1.0f;
    oxAudioListener listener;
    int32_t frames = 0;
    float* data = nullptr;
    int32_t inputCount = 0;
    float** inputs = nullptr;  // the collected child blocks
};

class oxAudioModule : public oxAudioObject {
  public:
    static constexpr int kNameSize = 32;
    static constexpr int32_t kMaxFrames = 1024;  // the largest block a step mixes

    oxAudioModule(int32_t inputChannels = 0, int32_t outputChannels = 0);
    // Detaches the children (without destroying them), then leaves the parent's list. That last step comes
    // after the derived class's parts are gone: while the mixer runs, detach a module under its parent's
    // lock before destroying it.
    ~oxAudioModule() override;

    // The caller holds this module's lock.
    virtual void AddChild(oxAudioModule* child);
    virtual void RemoveChild(oxAudioModule* child);
    virtual void OnAttach(oxAudioModule* parent);
    virtual void OnDetach(oxAudioModule* parent);
    virtual bool IsActive(oxAudioRenderContext& context);
    virtual float* Process(oxAudioRenderContext& context);

    void SetName(const char* text);
    const char* Name() const { return name; }
    oxAudioModule* Parent() const { return parent; }
    oxAudioModule* FirstChild() const { return firstChild; }
    oxAudioModule* NextSibling() const { return nextSibling; }
    int32_t ChildCount() const { return childCount; }

    int32_t inputChannels;
    int32_t outputChannels;
    // Set by the game while the mixer reads them.
    std::atomic<float> gain{1.0f};
    std::atomic<float> pitch{1.0f};
    std::atomic<bool> disabled{false};  // not rendered, nor its subtree
    std::atomic<bool> muted{false};     // rendered at gain 0, its block not collected
    char name[kNameSize] = {};
    oxAudioModule* parent = nullptr;
    oxAudioModule* previousSibling = nullptr;
    oxAudioModule* nextSibling = nullptr;
    int32_t childCount = 0;
    oxAudioModule* firstChild = nullptr;
    oxAudioMutexPC lock;
};

// Renders the module and its subtree for the parent's context: its block, or null when it is inactive or
// disabled.
float* Render(oxAudioModule* module, const oxAudioRenderContext& parentContext);
// Under the module's lock, detaches its children one by one.
void RemoveAllChildren(oxAudioModule* module);

// Memory its children mix into: output channels x 1024 frames from the audio heap while attached.
class oxAudioBuffer : public oxAudioModule {
  public:
    explicit oxAudioBuffer(int32_t channels);
    ~oxAudioBuffer() override;
    void OnAttach(oxAudioModule* parent) override;
    void OnDetach(oxAudioModule* parent) override;
    bool IsActive(oxAudioRenderContext& context) override;
    float* Storage() const { return storage; }

  private:
    float* storage = nullptr;
};

struct oxDebugVarPage;
class oxAudioDebug;

// A grouping of modules that the game derives from; the library keeps up to 32 of them for the debug
// pages.
class oxAudioPipelineBase {
  public:
    static constexpr int kRegistrySize = 32;

    oxAudioPipelineBase();  // registers (not when 32 are registered)
    virtual ~oxAudioPipelineBase();
    virtual void FillDebugPage(oxDebugVarPage& page);
    virtual void RefreshDebugPage();
    virtual void DrawDebug(oxAudioDebug& debug);
};

// Under the library lock.
int32_t oxAudioPipelineCount();
oxAudioPipelineBase* oxAudioPipelineAt(int32_t index);
void oxAudioResetPipelineRegistry();
