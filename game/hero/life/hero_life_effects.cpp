// What the player sees and hears of the hero's wounds: the feedback effects the life system plays once when
// wounds are treated or grow, each zone's three wounded models shown by the zone's wound, and the bleeding
// of an unbandaged open wound.
#include <cstring>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/scene/display/display_model.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/blood_fire/actor_blood.h"
#include "game/objects/entities/entity_world.h"
#include "game/resources/display_instances.h"

// The effects by play index. The ids are read in another order (kEffectKeys); each index finds its own
// by key.
const char* const CHeroLifeSystem::kPlayKeys[kPlayableEffects] = {
    "MinorWoundsReliefFxSound",
    "MinorWoundsCuredFxSound",
    "SeriousWoundsFeedbackMustBandageFxSound",
    "SeriousWoundsPainFxSound",
    "SeriousWoundsReliefFxSound",
    "SeriousWoundsCuredFxSound",
    "SeriousWoundsFeedbackNotBandagedIncresingWoundFxSound",
    "SeriousBandageFxSound",
    "BleedingEnterLifeSystemFxSound",
    "BleedingWoundPainFxSound",
    "BleedingWoundsFeedbackFxSound",
};

// Turns a play index into the index shared by the ids, resources and handles, by comparing key
// names. A key absent from kEffectKeys gives -1, which callers must test before indexing.
int32_t CHeroLifeSystem::EffectSlot(int32_t index) {
    if (index < 0 || index >= kPlayableEffects) return -1;
    for (int32_t slot = 0; slot < kEffectCount; ++slot)
        if (std::strcmp(kEffectKeys[slot], kPlayKeys[index]) == 0) return slot;
    return -1;
}

// The owner must be set before this runs, because a wounded model without one creates no instance.
// An effect id of 0, like one not found, leaves a null resource that PlayEffect skips.
void CHeroLifeSystem::ResolveEffectsAndModels(CResourceBank* bank) {
    for (int32_t i = 0; i < kEffectCount; ++i)
        effectResources[i] = effectIds[i] ? EntityWorld().FindFxResource(bank, effectIds[i]) : nullptr;
    for (CBodyZone& zone : zones)
        zone.InitModels(bank, owner);
}

void CHeroLifeSystem::ReleaseEffectsAndModels() {
    for (int32_t i = 0; i < kEffectCount; ++i) {
        // The handle goes before the resource pointer its effect was created from.
        effectHandles[i].Release();
        effectResources[i] = nullptr;
    }
}

void CHeroLifeSystem::PlayEffect(int32_t index) {
    if (index < 0 || index >= kPlayableEffects) return;
    // Counts requests, not sounds: it rises even when the effect is missing or already playing.
    ++effectPlays[index];
    const int32_t slot = EffectSlot(index);
    const CFxResource* resource = slot >= 0 ? effectResources[slot] : nullptr;
    oxFxManager* manager = FxManager();
    if (!resource || !owner || !manager) return;
    oxFxHandle& handle = effectHandles[slot];
    // A playing effect is not restarted.
    if (handle.IsEnabled()) return;
    // An instance that has ended may still be held, so it is let go before the handle is reused.
    handle.Release();
    if (!manager->CreateInstance(*resource, handle) || !handle.IsValid()) {
        // An empty handle after a failure lets the next call try again from a known state.
        handle = {};
        return;
    }
    float matrix[16];
    // The hero's matrix is copied once, as 16 floats, so the effect starts where the hero stands
    // and is not moved by this method afterwards.
    std::memcpy(matrix, &owner->worldMatrix, sizeof matrix);
    handle.SetMatrix(matrix);
    // Played once from its start: it ends by itself.
    handle.Restart(0.0f);
}

void CHeroLifeSystem::StopEffect(int32_t index) {
    // Stopping has its own upper limit, so an index that can be played is not necessarily one that
    // can be stopped.
    if (index < 0 || index >= kStoppableEffects) return;
    ++effectStops[index];
    const int32_t slot = EffectSlot(index);
    if (slot < 0 || !effectResources[slot] || !owner) return;
    oxFxHandle& handle = effectHandles[slot];
    // The handle is kept after the stop; the next play of this effect or ReleaseEffectsAndModels
    // releases it.
    if (handle.IsEnabled()) handle.Stop();
}

// ---- Zones ---------------------------------------------------------------------------------------------

void CBodyZone::ReadModels(CResourceBank* bank, const oxXMBNode& node) {
    bandageModel.Read(bank, node.GetChildByName("BandageWoundedModel"));
    seriousModel.Read(bank, node.GetChildByName("SeriousWoundedModel"));
    lightModel.Read(bank, node.GetChildByName("LightWoundedModel"));
}

void CBodyZone::InitModels(CResourceBank* bank, CActorEntity* modelOwner) {
    for (CWoundedModel* model : {&bandageModel, &seriousModel, &lightModel}) {
        // The order matters: Read clears the owner and Init needs it, and the instance is created
        // from the models that Resolve has bound.
        model->owner = modelOwner;
        model->Resolve(bank);
        model->Init();
    }
}

// Belongs before ReleaseModels, since ending a model unbinds the reference list that releasing it
// clears.
void CBodyZone::TermModels() {
    bandageModel.Term();
    seriousModel.Term();
    lightModel.Term();
}

void CBodyZone::ReleaseModels() {
    bandageModel.Release();
    seriousModel.Release();
    lightModel.Release();
}

void CBodyZone::UpdateVisibility() {
    // Hiding all three first leaves at most one on, whatever wound the zone had before. A kind not
    // listed below shows none.
    bandageModel.SetVisible(false);
    seriousModel.SetVisible(false);
    lightModel.SetVisible(false);
    switch (kind) {
        case kWoundFlesh:
            lightModel.SetVisible(true);
            break;
        case kWoundSerious:
            seriousModel.SetVisible(true);
            break;
        case kWoundOpen:
            (bandaged ? bandageModel : seriousModel).SetVisible(true);
            break;
        default:
            break;
    }
}

void CBodyZone::UpdateModels() {
    // All three get the amount, but a model stores it only while it is visible.
    bandageModel.Update(amount);
    seriousModel.Update(amount);
    lightModel.Update(amount);
    CActorEntity* hero = lifeSystem ? lifeSystem->owner : nullptr;
    CBloodDesc* blood = hero ? hero->blood : nullptr;
    if (!blood) return;
    // The blood belongs to the hero and is shared by the zones, so the hero's veto ends the
    // bleeding as a whole, and returning keeps this zone from starting it again.
    if (lifeSystem->ownerStopsBleeding && lifeSystem->ownerStopsBleeding(*hero)) {
        blood->bleeding = 0;
        return;
    }
    Vec4 at = {0, 0, 0, 1};
    // Blood starts only from an open, unbandaged wound whose aggravation timer has run out. The
    // position is asked for last, so it is computed only when needed, and without one nothing
    // starts.
    if (kind == kWoundOpen && !bandaged && aggravationTimer <= 0.0f && localization.WorldPosition(at))
        blood->StartAt(at);
}

// ---- Wounded models ------------------------------------------------------------------------------------

void CWoundedModel::Read(CResourceBank* fromBank, const oxXMBNode& node) {
    ReadResourceRefList(models, fromBank, node);
    // The instance pointer is dropped without being destroyed, so a model that has one must go
    // through Term before it is read again.
    bank = fromBank;
    instance = nullptr;
    owner = nullptr;
}

void CWoundedModel::Resolve(CResourceBank* fromBank) {
    ResolveRefListModelKinds(models, fromBank);
    // An instance kept from before starts out hidden again; a new one is made only in Init.
    if (instance) SetVisible(false);
}

void CWoundedModel::Init() {
    // A second call keeps the existing instance, so there is one per model until Term.
    if (!owner || instance) return;
    instance = CreateDisplayInstances(models, nullptr, 0);
    if (!instance) return;
    if (instance->InstanceCount() > 0) instance->Instance(0)->AddAttachment(kAmountAttachment);
    // The display shows a new instance: hidden until a wound asks for it.
    visible = 1;
    // The flag was set to 1 just above because SetVisible returns early when nothing changes; from
    // 0 this call would post no hide.
    SetVisible(false);
}

void CWoundedModel::Term() {
    if (owner && instance) {
        // Only the first instance carries the attachment, and it comes off before the instances
        // are destroyed. This needs the owner to be still set.
        if (instance->InstanceCount() > 0) instance->Instance(0)->RemoveAttachment(kAmountAttachment);
        DestroyDisplayInstances(instance, 0);
    }
    instance = nullptr;
    visible = 0;
    UnbindRefListModelKinds(models);
}

void CWoundedModel::Release() {
    bank = nullptr;
    ClearResourceRefList(models);
}

void CWoundedModel::Update(float woundAmount) {
    // A hidden model keeps the amount it had when last updated while visible.
    if (!owner || !instance || !visible) return;
    amount = woundAmount;
}

void CWoundedModel::SetVisible(bool on) {
    if (!instance) return;
    const uint8_t value = on ? 1 : 0;
    // Only a change posts a message to the display, so repeating the same state costs nothing.
    if (visible == value) return;
    visible = value;
    if (on)
        PostShowInstances(*instance);
    else
        PostHideInstances(*instance);
}

bool CWoundedModel::IsVisible() const {
    return instance && visible;
}
