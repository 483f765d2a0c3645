/*
 * Keeps a tree of sound modules in linked sibling lists and renders it recursively, locking one
 * module after another on the way down. Render copies the parent's context, lets IsActive refuse
 * or swap the target block, renders the children, then hands their distinct blocks to Process.
 * AddChild and RemoveChild call the attach hooks, where oxAudioBuffer gets and frees its storage,
 * so an unattached buffer is not rendered. The pipeline registry is separate state under the
 * library lock.
 */
#include "engine/audio/module.h"

#include <alloca.h>

#include <cstdio>
#include <cstring>
#include <mutex>

oxAudioModule::oxAudioModule(int32_t inputs, int32_t outputs)
    : inputChannels(inputs), outputChannels(outputs) {
    SetName(" No description set");
}

oxAudioModule::~oxAudioModule() {
    RemoveAllChildren(this);
    // A module destroyed while attached leaves its parent's list, so the mixer never meets it again.
    if (oxAudioModule* above = parent) {
        std::lock_guard<oxAudioMutexPC> guard(above->lock);
        // The derived part is already destroyed, so the OnDetach called from here is the empty
        // base version.
        above->RemoveChild(this);
    }
}

void oxAudioModule::SetName(const char* text) {
    std::snprintf(name, sizeof(name), "%s", text ? text : "");
}

// The newest child goes to the front and is rendered first. The child must not be in a list
// already, because its links are overwritten without leaving the old one. OnAttach runs last, with
// links and count in place.
void oxAudioModule::AddChild(oxAudioModule* child) {
    if (!child) return;
    child->parent = this;
    child->previousSibling = nullptr;
    child->nextSibling = firstChild;
    if (firstChild) firstChild->previousSibling = child;
    firstChild = child;
    ++childCount;
    child->OnAttach(this);
}

void oxAudioModule::RemoveChild(oxAudioModule* child) {
    if (!child || child->parent != this) return;
    // The hook runs before the unlinking, so it can still read the parent and siblings.
    child->OnDetach(this);
    if (child->previousSibling) child->previousSibling->nextSibling = child->nextSibling;
    if (child->nextSibling) child->nextSibling->previousSibling = child->previousSibling;
    if (firstChild == child) firstChild = child->nextSibling;
    child->parent = child->previousSibling = child->nextSibling = nullptr;
    --childCount;
}

void oxAudioModule::OnAttach(oxAudioModule* /*parent*/) {}
void oxAudioModule::OnDetach(oxAudioModule* /*parent*/) {}

bool oxAudioModule::IsActive(oxAudioRenderContext& /*context*/) {
    return true;
}

float* oxAudioModule::Process(oxAudioRenderContext& context) {
    return context.data;
}

void RemoveAllChildren(oxAudioModule* module) {
    if (!module) return;
    std::lock_guard<oxAudioMutexPC> guard(module->lock);
    while (module->firstChild)
        module->RemoveChild(module->firstChild);
}

float* Render(oxAudioModule* module, const oxAudioRenderContext& parentContext) {
    if (!module) return nullptr;
    std::lock_guard<oxAudioMutexPC> guard(module->lock);
    oxAudioRenderContext context = parentContext;
    context.inputCount = 0;
    context.inputs = nullptr;
    // IsActive runs even for a disabled module and may replace context.data, as oxAudioBuffer
    // does; the children copy the context later and so get the new block.
    if (!module->IsActive(context) || module->disabled.load(std::memory_order_relaxed)) return nullptr;
    // Gains multiply down the tree: 0.5 under a parent at 0.5 gives 0.25. Muting passes 0 down,
    // yet the subtree still runs.
    context.gain *=
        module->muted.load(std::memory_order_relaxed) ? 0.0f : module->gain.load(std::memory_order_relaxed);
    context.pitch *= module->pitch.load(std::memory_order_relaxed);
    // The list lives in this call's stack frame, so Process must not keep context.inputs.
    if (module->childCount > 0)
        context.inputs = static_cast<float**>(alloca(sizeof(float*) * size_t(module->childCount)));
    for (oxAudioModule* child = module->firstChild; child; child = child->nextSibling) {
        float* result = Render(child, context);
        if (!result || child->muted.load(std::memory_order_relaxed)) continue;
        // Children without storage of their own can return the same context.data; listing it once
        // keeps a Process that sums its inputs from doubling it.
        bool seen = false;
        for (int32_t i = 0; i < context.inputCount && !seen; ++i)
            seen = context.inputs[i] == result;
        if (!seen && context.inputCount < module->childCount) context.inputs[context.inputCount++] = result;
    }
    return module->Process(context);
}

// ---- Buffers ------------------------------------------------------------------------------------------

oxAudioBuffer::oxAudioBuffer(int32_t channels) : oxAudioModule(channels, channels) {}

oxAudioBuffer::~oxAudioBuffer() {
    // The children go first (their OnDetach may still look at the storage), then the storage.
    RemoveAllChildren(this);
    // The base destructor can no longer reach this class's OnDetach, so the storage is freed here.
    oxAudioFree(storage);
    storage = nullptr;
}

void oxAudioBuffer::OnAttach(oxAudioModule* /*parent*/) {
    oxAudioFree(storage);
    storage = nullptr;
    // A refused channel count or failed allocation leaves storage null, which IsActive reports as
    // inactive. Stereo takes 2 x 1024 x 4 = 8192 bytes.
    if (outputChannels > 0 && outputChannels <= oxAudio::kChannels)
        storage = static_cast<float*>(oxAudioAlloc(uint32_t(outputChannels) * uint32_t(kMaxFrames) * 4));
}

void oxAudioBuffer::OnDetach(oxAudioModule* /*parent*/) {
    oxAudioFree(storage);
    storage = nullptr;
}

bool oxAudioBuffer::IsActive(oxAudioRenderContext& context) {
    if (!storage || context.frames < 0 || context.frames > kMaxFrames) return false;
    context.data = storage;
    // Planes are packed by the current frame count, so one clear covers them: 2 channels of 512
    // frames are the first 1024 floats.
    std::memset(storage, 0, sizeof(float) * size_t(context.frames) * size_t(outputChannels));
    return true;
}

// ---- Pipelines ----------------------------------------------------------------------------------------

namespace {

struct PipelineRegistry {
    oxAudioPipelineBase* pipelines[oxAudioPipelineBase::kRegistrySize] = {};
    int32_t count = 0;
};

PipelineRegistry g_registry;

}  // namespace

oxAudioPipelineBase::oxAudioPipelineBase() {
    std::lock_guard<oxAudioMutexPC> guard(g_oxAudio.lock);
    if (g_registry.count < kRegistrySize) g_registry.pipelines[g_registry.count++] = this;
}

oxAudioPipelineBase::~oxAudioPipelineBase() {
    std::lock_guard<oxAudioMutexPC> guard(g_oxAudio.lock);
    for (int32_t i = 0; i < g_registry.count; ++i) {
        if (g_registry.pipelines[i] != this) continue;
        // Closing the gap keeps registration order, but later pipelines move down one index.
        for (int32_t j = i; j + 1 < g_registry.count; ++j)
            g_registry.pipelines[j] = g_registry.pipelines[j + 1];
        g_registry.pipelines[--g_registry.count] = nullptr;
        return;
    }
}

void oxAudioPipelineBase::FillDebugPage(oxDebugVarPage& /*page*/) {}
void oxAudioPipelineBase::RefreshDebugPage() {}
void oxAudioPipelineBase::DrawDebug(oxAudioDebug& /*debug*/) {}

int32_t oxAudioPipelineCount() {
    std::lock_guard<oxAudioMutexPC> guard(g_oxAudio.lock);
    return g_registry.count;
}

oxAudioPipelineBase* oxAudioPipelineAt(int32_t index) {
    std::lock_guard<oxAudioMutexPC> guard(g_oxAudio.lock);
    return index >= 0 && index < g_registry.count ? g_registry.pipelines[index] : nullptr;
}

void oxAudioResetPipelineRegistry() {
    std::lock_guard<oxAudioMutexPC> guard(g_oxAudio.lock);
    g_registry = {};
}
