/*
 * Runs a timer on the entity's per-frame Manage call and mirrors it in a head-up movie. Start sets
 * the time and takes the movie, Manage shows the time and then subtracts the frame, and the end is
 * reported by message. The running flag gates the steps: while it is clear, Manage does the base
 * work alone.
 */
#include "game/objects/entities/countdown_entity.h"

#include <cstdio>

#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/ui/hud.h"

namespace {

constexpr const char* kChronoClip = "/chrono";
// Shown times are rounded up, so that 0.2 s left shows one second.
constexpr float kRoundUp = 0.999f;

bool (*s_heroForbidsCountdown)() = nullptr;

}  // namespace

CEntityClassDesc CCountdownEntity::s_ClassDesc = {
    .code = MakeClassCode("CONT"),
    .manager = &g_EntityManager,
    .kindMask = 0x1,
    .size = sizeof(CCountdownEntity),
    .factory = &ConstructIn<CEntity, CCountdownEntity>,
    .destroy = &DestroyIn<CEntity>,
    .parent = &CEntity::s_ClassDesc,
};

void SetCountdownHeroQuery(bool (*heroForbidsCountdown)()) {
    s_heroForbidsCountdown = heroForbidsCountdown;
}

// duration and display are left alone: Cancel still needs display after this call to send the clip
// out.
void CCountdownEntity::ClearCountdown() {
    remaining = 0.0f;
    running = expired = shown = 0;
}

void CCountdownEntity::Init() {
    CEntity::Init();
    ClearCountdown();
}

void CCountdownEntity::Reset() {
    CEntity::Reset();
    ClearCountdown();
}

void CCountdownEntity::Start(float seconds) {
    if (running) return;
    duration = remaining = seconds;
    running = 1;
    display = g_ChronoHudMovie;
    if (display) RaiseHudElementCount();
}

void CCountdownEntity::Cancel() {
    ClearCountdown();
    if (!display || !display->IsLoaded()) return;
    if (CHudClip* clip = display->FindTarget(kChronoClip)) clip->GotoLabel("out", true);
    display = nullptr;
    LowerHudElementCount();
}

int32_t CCountdownEntity::GetRemainingTime() const {
    // remaining equals duration until the first step. Of 10 s with 9.2 left, 9.2 + 0.999 is cut to
    // 10.
    return duration > remaining ? static_cast<int32_t>(remaining + kRoundUp) : 0;
}

void CCountdownEntity::ShowTime(float seconds) {
    // Rounding comes before the split so that seconds carry into minutes: 59.5 becomes 60.499 and
    // shows 01' and 00".
    const float shownTime = seconds + kRoundUp;
    char text[16];
    std::snprintf(text, sizeof text, "%02d'", static_cast<int32_t>(shownTime / 60.0f));
    display->SetVariableString("/:chrono_min", text);
    std::snprintf(text, sizeof text, "%02d\"", static_cast<int32_t>(shownTime) % 60);
    display->SetVariableString("/:chrono_sec", text);
}

void CCountdownEntity::Manage() {
    CEntity::Manage();
    if (!running) return;

    CHudClip* clip = display ? display->FindTarget(kChronoClip) : nullptr;
    if (clip) {
        if (!shown) {
            clip->GotoLabel("in", true);
            shown = 1;
        }
        const uint32_t flags = clip->Flags();
        clip->SetFlags(IsHudHidden() ? flags & ~CHudClip::kVisible : flags | CHudClip::kVisible);
    }
    if (display) ShowTime(remaining);

    remaining -= GameFrameTime();
    if (remaining <= 0.0f) expired = 1;
    if (expired) {
        if (clip) clip->GotoLabel("out", true);
        CMsgCountdownEnd end;
        // running is still set during the dispatch, so a Start called on its own from within it
        // does nothing.
        end.Dispatch(this, this);
        running = 0;
        display = nullptr;  // the head-up count stays as it is
    }
    // Tested after the step, so a countdown that expires in this frame has already sent its
    // message.
    if (s_heroForbidsCountdown && s_heroForbidsCountdown()) Cancel();
}
