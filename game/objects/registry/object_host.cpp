/*
 * Holds pointers to the engine's values, not copies, so each getter reads the current value
 * without a new binding. A bound variable must therefore outlive its use here. Null arguments are
 * replaced by the static defaults when bound, which is why the getters dereference without a test.
 */
#include "game/objects/registry/object_host.h"

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"

namespace {

const float kNoTime = 0.0f;
const bool kNotPaused = false;
oxLogChannel s_silentLog("Zorva objects", 1, 0, 0);

const float* s_frameTime = &kNoTime;
const float* s_gameTime = &kNoTime;
const bool* s_paused = &kNotPaused;
oxLogChannel* s_log = &s_silentLog;

}  // namespace

void BindObjectHost(const float* gameFrameTime, const bool* gamePaused, oxLogChannel* log) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_frameTime = gameFrameTime ? gameFrameTime : &kNoTime;
    s_paused = gamePaused ? gamePaused : &kNotPaused;
    s_log = log ? log : &s_silentLog;
}

float GameFrameTime() {
    return *s_frameTime;
}

void BindGameAbsoluteTime(const float* gameTime) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_gameTime = gameTime ? gameTime : &kNoTime;
}

float GameAbsoluteTime() {
    return *s_gameTime;
}

bool IsGamePaused() {
    return *s_paused;
}

oxLogChannel& ObjectLog() {
    return *s_log;
}
