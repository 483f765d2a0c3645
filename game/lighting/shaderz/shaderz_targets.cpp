// The swarm's targets: the hero and the NPCs that come near a patch. A target inside a patch gets a touch
// record with a target marker the creatures chase and a ripple around it; its exposure grows with the
// power under it until it receives the death message. A target that only approaches sets the surface
// waving. Also the two ambiences whose volume the swarm drives.
#include <cmath>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/lighting/shaderz_element.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

// ---- Perturbations ----------------------------------------------------------------------------------

void CShaderZPerturbation::Step(float frameTime, float clock) {
    // Waiting for its start: the wait lasts the time it was given.
    if (!(clock > start)) return;
    // A finished or never started perturbation rests here: the default of -1 counts as ended, and
    // the height it gives is zero until someone sets the remaining time again.
    if (remaining <= 0.0f) {
        current = 0.0f;
        return;
    }
    // Life is split into equal thirds, told apart by the time left. With life 9 and amplitude 6,
    // 7.5 left is halfway through the fade-in and gives 3, anything from 6 down to 3 gives the
    // full 6, and 1 left gives 2.
    const float third = life / 3.0f;
    if (remaining > 2.0f * third) {
        // Without a positive life the fade-in's divisor would not be positive, so the full
        // amplitude is taken directly.
        if (life <= 0.0f)
            current = amplitude;
        else if (remaining >= life)
            current = 0.0f;
        else
            current = amplitude * (1.0f - (remaining - 2.0f * third) / (life - 2.0f * third));
    } else if (remaining >= third) {
        current = amplitude;
    } else {
        current = amplitude * remaining / third;
    }
    // Time runs down after the amplitude is set, so the step that crosses zero still leaves a
    // height; the next step clears it.
    remaining -= frameTime;
    phase += frameTime;
}

// A ripple's rings follow its own phase, which moves only while it is stepped; since the phase is
// added to the distance, the crests run towards the centre. A wave follows the game clock instead,
// which is subtracted, so its crests travel along its direction.
float CShaderZPerturbation::ValueAt(const Vec4& point, float clock) const {
    const float dx = point.x - centre.x, dz = point.z - centre.z;
    if (!directional) return current * std::sin(std::sqrt(dx * dx + dz * dz) * frequency + phase);
    const float length = std::sqrt(centre.x * centre.x + centre.z * centre.z);
    // A direction without horizontal length becomes zero rather than a division by zero; the whole
    // surface then rises and falls together.
    const float ux = length > 0.0f ? centre.x / length : 0.0f, uz = length > 0.0f ? centre.z / length : 0.0f;
    return current * std::sin((ux * dx + uz * dz) * frequency - clock);
}

// ---- Ambiences --------------------------------------------------------------------------------------

void CShaderZAmbience::Resolve(CResourceBank* bank) {
    constexpr size_t kTable = size_t(TypeTableIndex("AudioAmbience"));
    ambience = id ? CResourceBank::FindTypeObject(bank, kTable, id) : nullptr;
}

void CShaderZAmbience::SetVolume(float factor) {
    if (ambience) ShaderZWorld().SetAmbienceVolume(ambience, factor);
}

void CShaderZAmbienceAttract::Load(CResourceBank*, const oxXMBNode& node) {
    id = ReadPropertyU64(node, "AmbienceAttract");
    minZPower = XmbReadFloat(node, "MinZPower", 0.0f);
    maxZPower = XmbReadFloat(node, "MaxZPower", 30.0f);
    volumeMin = XmbReadFloat(node, "VolumeFactorMin", 0.0f);
    volumeMax = XmbReadFloat(node, "VolumeFactorMax", 1.0f);
}

// With the default range, a power of 15 gives a volume factor of 0.5, and 45 gives 1.
void CShaderZAmbienceAttract::Follow(float power) {
    SetVolume(RemapClamped(power, minZPower, maxZPower, volumeMin, volumeMax));
}

void CShaderZAmbienceRepulse::Load(CResourceBank*, const oxXMBNode& node) {
    id = ReadPropertyU64(node, "AmbienceRepulse");
    durationMin = XmbReadFloat(node, "DurationTimeMin", 3.0f);
    fadeOutDuration = XmbReadFloat(node, "FadeOutDuration", 1.0f);
    deltaToLaunch = XmbReadFloat(node, "DeltaIntensityToLaunchSound", 0.1f);
}

void CShaderZAmbienceRepulse::Advance(float& timer, float frameTime) {
    timer += frameTime;
    // With the defaults of 3 and 1 the fade starts at 2: a timer of 2.5 gives 0.5, and from 3 on
    // the factor is 0. Up to the fade start no volume is set at all, so the last one given stays.
    const float fadeStart = durationMin - fadeOutDuration;
    if (timer <= fadeStart || !ambience) return;
    if (fadeOutDuration <= 0.0f)
        SetVolume(1.0f);
    else
        SetVolume(timer < durationMin ? 1.0f - (timer - fadeStart) / fadeOutDuration : 0.0f);
}

// ---- The world's defaults ---------------------------------------------------------------------------

Aabb CShaderZWorld::TargetBox(CEntity& target) {
    if (auto* actor = dynamic_cast<CActorEntity*>(&target)) return actor->worldBox;
    const Vec4 p = target.worldMatrix.r[3];
    // Any other entity gets a box without size, both corners on its position, so callers can test
    // it like an actor's.
    return {{p.x, p.y, p.z, 1.0f}, {p.x, p.y, p.z, 1.0f}};
}

// ---- Detection and contact --------------------------------------------------------------------------

void CShaderZElement::DetectTarget(CEntity& target, bool isHero) {
    if (!usable || !system) return;
    CShaderZWorld& world = ShaderZWorld();
    // Dead NPCs drop out here, so they no longer renew their record. The hero passes even when
    // dead; the later check in TouchTarget then stops his exposure and messages.
    if (!isHero && world.IsDead(target)) return;
    const Vec4 position = target.worldMatrix.r[3];
    // Distance from the target's position to the box: each axis adds its gap squared, or nothing
    // when the position lies between the two faces. Gaps of 3 and 4 on two axes make 5, beyond the
    // default detection distance of 3.
    float d2 = 0.0f;
    const float p[3] = {position.x, position.y, position.z};
    const float lo[3] = {worldBox.min.x, worldBox.min.y, worldBox.min.z};
    const float hi[3] = {worldBox.max.x, worldBox.max.y, worldBox.max.z};
    for (int i = 0; i < 3; ++i) {
        const float d = p[i] < lo[i] ? lo[i] - p[i] : (p[i] > hi[i] ? p[i] - hi[i] : 0.0f);
        d2 += d * d;
    }
    if (std::sqrt(d2) > system->distToDetectTarget) return;
    const Aabb box = world.TargetBox(target);
    if (AabbInsideAabb(box.min, box.max, worldBox)) {
        system->TouchTarget(target, *this);
        return;
    }
    // A wave must run out before another starts; otherwise a target lingering nearby would restart
    // it at every detection and it would never get past its fade-in.
    if ((system->flags & CShaderZSystem::kWaves) && system->wave.remaining <= 0.0f) {
        const Vec4 centre = Vector4Midpoint(worldBox);
        // From the target towards the middle of the patch, so the wave runs away from whoever
        // approaches.
        system->StartWave({centre.x - position.x, centre.y - position.y, centre.z - position.z, 0.0f});
    }
}

CShaderZTouchRecord* CShaderZSystem::TakeRecord() {
    for (uint32_t i = 0; i < kMaxTouchRecords; ++i)
        if (!recordUsed_[i]) {
            recordUsed_[i] = 1;
            // The slot is wiped so that no marker, exposure or link of its last user survives. It
            // is not in the list yet: the caller links it and counts it.
            recordPool_[i] = CShaderZTouchRecord();
            return &recordPool_[i];
        }
    return nullptr;
}

// Expects a record that is linked in the list. The marker is not removed here, so callers must
// take it out of the flock first.
void CShaderZSystem::FreeRecord(CShaderZTouchRecord* record) {
    if (record->prev)
        record->prev->next = record->next;
    else
        recordHead = record->next;
    if (record->next)
        record->next->prev = record->prev;
    else
        recordTail = record->prev;
    record->target.Reset();
    record->next = record->prev = nullptr;
    // The slot's index comes from the pointer's offset, which holds only for records of this pool.
    recordUsed_[record - recordPool_] = 0;
    --recordCount;
}

void CShaderZSystem::StartWave(const Vec4& direction) {
    wave.centre = direction;
    wave.amplitude = waveAmplitude;
    wave.frequency = waveFrequency;
    wave.directional = 1;
    wave.remaining = wave.life = perturbationLifeTime;
}

void CShaderZSystem::TouchTarget(CEntity& target, CShaderZElement& element) {
    CShaderZWorld& world = ShaderZWorld();
    const float clock = GameAbsoluteTime();
    CShaderZTouchRecord* record = recordHead;
    while (record && record->target.value != &target)
        record = record->next;
    // The first contact only sets the record up and returns; exposure, volume and touch messages
    // begin with the next one.
    if (!record) {
        record = TakeRecord();
        if (!record) {
            if (!recordOverflowLogged_)
                ObjectLog().Error("ShaderZ %s: more than %u targets touch it; the others are left out\n",
                                  name, kMaxTouchRecords);
            recordOverflowLogged_ = true;
            return;
        }
        record->target.Assign(&target);
        record->touched = 1;
        record->marker = element.SpawnBoid(kBoidTarget, target.worldMatrix.r[3], -1.0f, 1.0f);
        if (flags & kRipples) {
            CShaderZPerturbation& ripple = record->ripple;
            ripple.centre = target.worldMatrix.r[3];
            ripple.amplitude = rippleAmplitude;
            ripple.frequency = rippleFrequency;
            ripple.directional = 0;
            ripple.life = ripple.remaining = perturbationLifeTime;
            ripple.phase = 0.0f;
            // The ripple keeps its full life while it waits: touched at clock 100 with the default
            // wait of 10, it begins to rise once the clock passes 110.
            ripple.start = clock + timeToWaitBeforeAttacking;
            CMsgEntGoInShaderZZone enter;
            enter.Send(this, &target);
        }
        record->prev = recordTail;
        if (recordTail)
            recordTail->next = record;
        else
            recordHead = record;
        recordTail = record;
        ++recordCount;
        return;
    }
    if (record->marker) {
        record->marker->position = Vector4Midpoint(world.TargetBox(target));
        record->marker->position.w = 1.0f;
        record->marker->RefreshReference();
    }
    record->touched = 1;
    CShaderZPerturbation& ripple = record->ripple;
    if (clock > ripple.start && (flags & kRipples)) {
        ripple.centre = target.worldMatrix.r[3];
        // A ripple that reaches its fade-out while the target is still in contact is put back to
        // the start of its hold, so it stays at full height without fading in again. With a life
        // of 10, 3.3 left becomes about 6.7.
        if (ripple.remaining <= ripple.life / 3.0f) {
            ripple.amplitude = rippleAmplitude;
            ripple.frequency = rippleFrequency;
            ripple.directional = 0;
            ripple.life = perturbationLifeTime;
            ripple.remaining = perturbationLifeTime * 2.0f / 3.0f;
        }
    }
    if (world.IsDead(target)) return;
    // The power is read from the patch under the target's position, which need not be the one that
    // reported the contact. With none there, the exposure stands still and the hero gets neither
    // message.
    CShaderZElement* under = FindElementAt(target.worldMatrix.r[3]);
    if (!under) return;
    const float power = under->SamplePowerAt(target.worldMatrix.r[3]);
    // Exposure is power times seconds and never falls while the record lives. At the default limit
    // of 1, a power of 2 kills after just over half a second.
    record->exposure += GameFrameTime() * power;
    if (&target == world.Hero()) {
        attract.Follow(power);
        // One of the two messages goes out at every such contact, not only when the state changes.
        if (power > powerToTouch) {
            CMsgEntTouchShaderZ touch;
            touch.Send(this, &target);
            world.RumbleTouch();
        } else {
            CMsgEntUnTouchShaderZ untouch;
            untouch.Send(this, &target);
        }
    }
    // The exposure is not reset, so the message is repeated at each further contact until the
    // target counts as dead.
    if (record->exposure > zPowerToDie) {
        CMsgEntDie die(2);
        die.Send(this, &target);
    }
}

void CShaderZSystem::DropUntouchedRecords() {
    for (CShaderZTouchRecord* record = recordHead; record;) {
        // Read before the record is freed, since freeing clears its links.
        CShaderZTouchRecord* next = record->next;
        if (!record->touched) {
            // The weak reference may be empty by now; the record and its marker are still cleaned
            // up, only without a message.
            if (auto* target = static_cast<CEntity*>(record->target.value)) {
                CMsgEntExitShaderZZone exit;
                exit.Send(this, target);
            }
            attract.SetVolume(0.0f);
            CShaderZBoid* marker = record->marker;
            // Cleared before the removal, so that nothing run by it can find this record still
            // pointing at the marker.
            record->marker = nullptr;
            if (marker) flock.Remove(marker);
            FreeRecord(record);
        }
        record = next;
    }
}

void CShaderZSystem::ReleaseTouchRecords() {
    // Freeing the head moves the head on to the next record, which is what ends the loop.
    while (recordHead) {
        CShaderZTouchRecord* record = recordHead;
        CShaderZBoid* marker = record->marker;
        record->marker = nullptr;
        if (marker) flock.Remove(marker);
        FreeRecord(record);
    }
}

void CShaderZSystem::StepPerturbations(float frameTime) {
    const float clock = GameAbsoluteTime();
    // The wave advances only while nothing touches the swarm. During a contact its remaining time
    // stands still, and it goes on from there once the last record is gone.
    if (!recordHead) {
        wave.Step(frameTime, clock);
        return;
    }
    for (CShaderZTouchRecord* record = recordHead; record; record = record->next)
        record->ripple.Step(frameTime, clock);
}
