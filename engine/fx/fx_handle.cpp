/*
 * Carries out handle operations on effect nodes and holds the one manager pointer they share. An
 * operation first resolves the handle through Get, so a stale or empty handle yields no node and
 * the call has no effect.
 */
#include "engine/fx/fx_handle.h"

#include <cstring>

namespace {

oxFxManager* s_manager = nullptr;

void SetStateBit(oxFxFx* fx, uint32_t bit, bool on) {
    if (!fx) return;
    // Changes just the given bit: with bit 4, state 1 becomes 5 when on and returns to 1 when off.
    fx->state = on ? fx->state | bit : fx->state & ~bit;
}

}  // namespace

void SetFxManager(oxFxManager* manager) {
    // Stores the pointer without taking ownership, so the manager must stay alive while installed.
    s_manager = manager;
}

oxFxManager* FxManager() {
    return s_manager;
}

bool oxFxHandle::IsEnabled() const {
    const oxFxFx* fx = Get();
    return fx && !(fx->state & kFxStateDisabled);
}

bool oxFxHandle::IsFading() const {
    const oxFxFx* fx = Get();
    return fx && (fx->state & kFxStateFading);
}

void oxFxHandle::Stop() {
    if (oxFxFx* fx = Get()) fx->Stop();
}

void oxFxHandle::Restart(float time) {
    if (oxFxFx* fx = Get()) fx->Restart(time);
}

void oxFxHandle::StopWithFade() {
    if (oxFxFx* fx = Get()) fx->StopWithFade();
}

void oxFxHandle::SetFadeTime(float time) {
    if (oxFxFx* fx = Get()) fx->fadeTime = time;
}

void oxFxHandle::SetHoldA(bool on) {
    SetStateBit(Get(), kFxStateHoldA, on);
}

void oxFxHandle::SetHoldB(bool on) {
    SetStateBit(Get(), kFxStateHoldB, on);
}

void oxFxHandle::SetMatrix(const float (&matrix)[16]) {
    if (oxFxFx* fx = Get()) std::memcpy(fx->matrix, matrix, sizeof fx->matrix);
}

void oxFxHandle::SetSecondMatrix(const float (&matrix)[16]) {
    if (oxFxFx* fx = Get()) fx->SetSecondMatrix(matrix);
}

void oxFxHandle::Release() {
    // A stale handle skips destruction, as its slot may already hold another node, and is merely
    // cleared.
    if (IsValid()) {
        if (!s_manager) return;
        s_manager->DestroyInstance(instance);
    }
    serial = 0;
    instance = nullptr;
}
