// What the game calls of the render library: start-up, the frame hand-shake, the stop request and the
// registration of its own message types.
#pragma once

#include <cstdint>

#include "engine/render/core/library/baseloop.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/library/messagequeue.h"

// The library's main object: window state, error code, the events of the hand-shake.
using oxGfxMainObject = oxGfxGenericLib;

// Creates the library's singletons; called first by the game's start-up. 0, or 2 when one is missing.
inline uint32_t oxGfxPreInit() {
    return oxGfxGenericLib::PreInit();
}
// Starts the library from GetGfxConfig(); non-zero on failure with the main object's error code set.
inline uint32_t oxGfxInit() {
    return g_GfxLib.Init();
}
inline void oxGfxTerm() {
    g_GfxLib.Term();
}

// The frame hand-shake: waits for the render thread to have consumed the previous frame / hands the frame
// over.
inline uint32_t BeginFrameHandshake() {
    return g_GfxGenericLib ? g_GfxGenericLib->BeginFrame() : 1;
}
inline uint32_t EndFrameHandshake() {
    return g_GfxGenericLib ? g_GfxGenericLib->EndFrame() : 1;
}
// The render thread leaves its loop at its next hand-shake and then sets "Engine Exit Event".
inline void RequestRenderStop() {
    if (g_GfxGenericLib) g_GfxGenericLib->RequestStop();
}

// Enters a message generator under its type: 0, 1 when the type has one already, 4 for null.
inline uint32_t RegisterMessageFactory(oxGfxMessageQueue& queue, uint32_t type,
                                       oxGfxMessageGeneratorBase* factory) {
    return queue.RegisterGenerator(type, factory);
}
