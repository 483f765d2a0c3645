/*
 * Runs a noise that pairs a linked effect with AI stimuli sent at a steady pace. Load fills the
 * settings, Resolve must follow to turn the effect id into a resource, and Update then does the
 * work of each frame while active is set. The active flag and the link are separate: a record can
 * run and post stimuli with no effect linked.
 */
#include "game/objects/doors/stimulus_fx.h"

#include "engine/fx/effects/fx_node.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"

namespace {

CStimulusFx::Poster g_poster = nullptr;

}  // namespace

void CStimulusFx::SetPoster(Poster poster) {
    ZORVA_ASSERT_MAIN_THREAD();
    g_poster = poster;
}

CStimulusFx::Poster CStimulusFx::GetPoster() {
    return g_poster;
}

void CStimulusFx::Load(const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    flags = XmbReadFirstIntDefault(node.GetChildByName("Flags"), 0);
    CCarriedFx::ReadProperties(effect, node);
    stimulusRadius = XmbReadFloat(node, "AiStimulusRadius", 30.0f);
    stimulusIntensity = XmbReadFloat(node, "AiStimulusIntensity", 100.0f);
    lastPost = 0.0f;
    active = 0;
    linked = false;
}

void CStimulusFx::ReleaseLink(CEntity& entity) {
    if (effect.handle.instance) entity.ReleaseFxLink(effect.handle);
    effect.handle = {};
    linked = false;
}

void CStimulusFx::Link(CEntity& entity) {
    // Without an effect resource nothing is linked, yet Start still sets active, so Update goes on
    // posting stimuli.
    if (!effect.effect) return;
    entity.StartFxLink(effect, true, false, 1.0f);
    linked = effect.handle.IsValid();
}

void CStimulusFx::StartOnResolve(CEntity& entity) {
    if (flags & kStartOnResolve) Start(entity);
    lastPost = 0.0f;
}

void CStimulusFx::Resolve(CEntity& entity, CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The resource is looked up first because Link gives up on a null one. A running record with
    // kStartOnResolve keeps its present link, since Start returns at once when active is set.
    effect.effect = effect.fxId ? EntityWorld().FindFxResource(bank, effect.fxId) : nullptr;
    if (!(flags & kStartOnResolve) && active) {
        ReleaseLink(entity);
        active = 0;
    }
    StartOnResolve(entity);
}

void CStimulusFx::Restart(CEntity& entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (active) {
        ReleaseLink(entity);
        active = 0;
    }
    StartOnResolve(entity);
}

void CStimulusFx::Start(CEntity& entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (active) return;
    ReleaseLink(entity);
    Link(entity);
    active = 1;
}

void CStimulusFx::Stop(CEntity& entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!active) return;
    ReleaseLink(entity);
    active = 0;
}

void CStimulusFx::Update(CEntity& entity, float gameClock) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!active) return;
    // A post at 10.0 is followed by none at 10.2 and by the next at 10.4. Start leaves lastPost
    // alone, so a quick stop and start does not bring the next post forward; StartOnResolve zeroes
    // it.
    if (gameClock - lastPost >= kPostInterval) {
        lastPost = gameClock;
        AiStimulusRecord record;
        record.position = entity.worldMatrix.r[3];
        record.position.w = 1.0f;
        record.radius = stimulusRadius;
        record.intensity = stimulusIntensity;
        record.duration = kStimulusDuration;
        record.sightFlags = 0;
        record.hearingFlags = 0;
        record.smellFlags = kStimulusTypeWord;
        record.source = &entity;
        record.side = -1;  // an object of the world belongs to no side
        if (g_poster) g_poster(record);
    }
    // Without a link there is no effect whose end could be tested.
    if (!linked) return;
    const uint32_t state = effect.handle.GetFlags();
    const bool playing = effect.handle.IsActive() && !(state & kFxUpdatePaused);
    if (playing) return;
    // The linked effect has ended.
    if (flags & kStopWhenEnded) Stop(entity);
    if (flags & kRelinkWhenEnded) Link(entity);
}
