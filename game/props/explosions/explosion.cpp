/*
 * Runs an explosion: a growing shell that pushes bodies and characters, direct hits on actors
 * without a body, fire, an effect, a light and the cook-off. Attach gives it an owner, without
 * which Explode does nothing. Physics updates move the shell, and contacts go through
 * ComputeImpulse to SendBlastHit. UpdateBlastWave does the rest until wave and effect are over and
 * ResetNow clears up. One state bit stands for the wave, another for the effect, and both hit
 * paths share the cooldowns that limit damage.
 */
#include "game/props/explosions/explosion.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scene/position.h"

namespace {

CExplosionWorld s_gameWorld;
CExplosionWorld* s_world = &s_gameWorld;

constexpr float kMinOffset = 0.0001f;
constexpr float kMinImpulseSq = 0.001f;
constexpr float kMinFadeOut = 0.001f;
constexpr float kStimulusShare = 0.33f;
constexpr uint32_t kExplosionStimulusWord = 0x1071;
constexpr uint32_t kExplodeList = 3;

// Counts w too, so it is a plain distance where both points carry the same w. PositionOf sets w to
// 1 for that.
float Length4(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

Vec4 PositionOf(const CEntity& entity) {
    const Vec4& t = entity.worldMatrix.r[3];
    return {t.x, t.y, t.z, 1.0f};
}

const char* NameOf(const CEntity* entity) {
    return entity && entity->name && entity->name[0] ? entity->name : "an unnamed entity";
}

CEntity* OwnerOf(const oxPhysController* controller) {
    return controller ? static_cast<CEntity*>(controller->ownerEntity) : nullptr;
}

}  // namespace

// Null brings back the game's own world. The pointer is kept but not owned, so a replacement must
// live until it is replaced itself.
void SetExplosionWorld(CExplosionWorld* world) {
    s_world = world ? world : &s_gameWorld;
}

CExplosionWorld& ExplosionWorld() {
    return *s_world;
}

// ---- The blast wave

bool CBlastWavePhantom::StartBlow(float speed, float length) {
    if (remaining > 0.0f) return false;
    // A zero speed would divide by zero in the duration, and a zero length in ComputeImpulse.
    // Written as negations, the tests refuse NaN too.
    if (!(speed > 0.0f) || !(length > 0.0f)) {
        ObjectLog().Error("Explosion %s: a blow of speed %.2f and length %.2f is refused\n", NameOf(owner),
                          double(speed), double(length));
        return false;
    }
    pressureActive = 1;
    pressureFront = 0.0f;
    pressureLength = length;
    pressureSpeed = speed;
    thickness = length;
    depressionActive = 0;
    // The time the front needs to reach MaxDist(): a distance of 10 at speed 20 takes 0.5.
    duration = remaining = MaxDist() / speed;
    shapeParams[0] = 0.0f;
    return true;
}

// Sends out two bands, one behind the other. The rear front starts at minus the length of the
// leading band, and ComputeImpulse ignores a front that is not above zero. With lp 2, ld 3 and
// pressure first, depression starts at -2 and begins to act once the pressure front has gone 2
// from the centre. With depressionFirst, pressure starts at -3.
bool CBlastWavePhantom::StartPressureWave(float speed, float lp, float ld, bool depressionFirst) {
    if (remaining > 0.0f) return false;
    if (!(speed > 0.0f) || !(lp > 0.0f) || !(ld > 0.0f)) {
        ObjectLog().Error("Explosion %s: a pressure wave of speed %.2f and lengths %.2f / %.2f is refused\n",
                          NameOf(owner), double(speed), double(lp), double(ld));
        return false;
    }
    pressureActive = depressionActive = 1;
    pressureSpeed = depressionSpeed = speed;
    depressionLength = ld;
    pressureLength = lp;
    if (depressionFirst) {
        depressionFront = 0.0f;
        pressureFront = -ld;
    } else {
        pressureFront = 0.0f;
        depressionFront = -lp;
    }
    thickness = lp + ld;
    duration = remaining = MaxDist() / speed;
    shapeParams[0] = 0.0f;
    return true;
}

void CBlastWavePhantom::Step(float stepTime) {
    if (!(remaining > 0.0f)) return;
    remaining -= stepTime;
    // In the step that uses up the time, radius and fronts stay as they were. UpdateBlastWave
    // finds nothing remaining and ends the wave.
    if (!(remaining > 0.0f)) return;
    // The radius follows the share of time gone: with 0.2 of 0.5 left and MaxDist() 10 it is (1 -
    // 0.4) x 10 = 6.
    shapeParams[0] = (1.0f - remaining / duration) * MaxDist();
    if (pressureActive) pressureFront += pressureSpeed * stepTime;
    if (depressionActive) depressionFront += depressionSpeed * stepTime;
}

void CBlastWavePhantom::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    // The shell moves before the base class runs, so that works with the new radius. Characters
    // are looked for after it, in phase 2.
    if (phase == 1) Step(step.stepTime);
    oxPhysControllerEffector::Update(phase, step, extra);
    // The kit's phantom overlaps hold bodies only: the walking characters inside the shell are found
    // among the actors around it, each tested at its position.
    kit::Phantom* phantom = GetPhantom();
    if (phase != 2 || !phantom || !phantom->GetWorld() || !(remaining > 0.0f)) return;
    Vec4 centre;
    GetPosition(centre);
    const float shell = ShellRadius();
    characters_.clear();
    ExplosionWorld().CollectActors(centre, shell, characters_);
    for (CEntity* actor : characters_) {
        oxPhysController* body = actor ? actor->body : nullptr;
        if (!body || body->GetType() != kPhysKindCharacter) continue;
        Vec4 p;
        body->GetPosition(p);
        // With w 0 the character is tested as a point, without a radius of its own.
        const kit::Vector4 local = {p.x - centre.x, p.y - centre.y, p.z - centre.z, 0.0f};
        kit::Vector4 hit;
        ShellDistance(this, local, hit);
        if (hit.w >= kEffectorNoContact) continue;
        OnCharacterInside(body, {p.x, p.y, p.z, 1.0f}, {hit.x, hit.y, hit.z, 0.0f}, hit.w);
    }
}

// Tests a point relative to the shell's centre, with s.w taken off the shell radius. Contact means
// lying in the outer `thickness` of the shell. With radius 6, thickness 2 and s.w 0, a point at 5
// is in contact with depth -1, one at 3 has been passed already and one at 7 is not reached yet.
// The output holds the outward direction in xyz and the depth in w.
void CBlastWavePhantom::ShellDistance(oxPhysControllerEffector* effector, const kit::Vector4& s,
                                      kit::Vector4& out) {
    const auto* self = static_cast<const CBlastWavePhantom*>(effector);
    const float shell = self->ShellRadius();
    const float r = shell - s.w;
    const float d = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    if (d > r || d < r - self->thickness) {
        out = {0, 1, 0, kEffectorNoContact};
        return;
    }
    // This close to the centre d is no good as a divisor, so straight up serves as the direction.
    if (d <= 0.001f)
        out = {0, 1, 0, d - shell};
    else
        out = {s.x / d, s.y / d, s.z / d, d - shell};
}

// True when the ray from the centre meets something on the blast layer on its way to the position.
// A position at the centre has no ray and is not occluded.
bool CBlastWavePhantom::IsOccluded(const Vec4& position) {
    Vec4 centre;
    GetPosition(centre);
    const Vec4 delta = Vec4Sub(position, centre);
    const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    if (length <= 0.0f) return false;
    CPhysicsRay ray;
    ray.origin = centre;
    ray.direction = {delta.x / length, delta.y / length, delta.z / length, 0};
    ray.length = length;
    ray.layer = kBlastRayLayer;
    Vec4 hit;
    return ExplosionWorld().CastRay(ray, hit);
}

// The wave asks for a velocity W at the body's place, and the impulse is what takes the body there
// from V; a body already moving at W gets none. False means no push: the body is occluded, at the
// centre, or outside both bands.
bool CBlastWavePhantom::ComputeImpulse(const Vec4& P, const Vec4& V, float m, Vec4& impulse) {
    if (occlusionTest && IsOccluded(P)) return false;
    Vec4 C;
    GetPosition(C);
    const Vec4 D = Vec4Sub(P, C);
    const float d = Length4(D);
    if (d <= kMinOffset) return false;
    const Vec4 n = Vec4Scale(D, 1.0f / d);
    const CExplosion* e = explosion;
    Vec4 W;
    float u = -1.0f;
    // u runs from 0 at the tail of the band to 1 at its front: front 5, length 2 and d 4 give 0.5.
    // Ahead of the front it is above 1, behind the tail below 0.
    if (pressureActive && pressureFront > 0.0f) u = 1.0f - (pressureFront - d) / pressureLength;
    if (u >= 0.0f && u <= 1.0f) {
        const float v = e ? e->EvaluateImpulseRamp(m, true) : 0.0f;
        // Pressure is zero at the tail and rises steeply: at u 0.5 it has 1 - exp(-5), about 0.993
        // of its full value, and it stays near full up to the front.
        W = Vec4Scale(n, (1.0f - std::exp(-10.0f * u)) * v);
    } else {
        u = -1.0f;
        if (depressionActive && depressionFront > 0.0f) u = 1.0f - (depressionFront - d) / depressionLength;
        if (!(u >= 0.0f && u <= 1.0f)) return false;
        const float v = e ? e->EvaluateImpulseRamp(m, false) : 0.0f;
        // Depression pulls towards the centre along a half ellipse: nothing at both ends, full at
        // u 0.5, about 0.87 of it at u 0.25. The max keeps rounding from putting a negative number
        // under the root.
        const float a = 2.0f * u - 1.0f;
        W = Vec4Scale(n, -std::sqrt(std::max(0.0f, 1.0f - a * a)) * v);
    }
    const float maxDist = MaxDist();
    // At half of MaxDist() 0.75 of the push is left, at MaxDist() nothing.
    const float falloff = maxDist > 0.0f ? 1.0f - d * d / (maxDist * maxDist) : 0.0f;
    W = Vec4Scale(W, falloff * (e ? e->scale : 1.0f));
    impulse = Vec4Sub(W, V);
    // A mass of zero, which OnBodyInside passes for a body without inverse mass, leaves the plain
    // velocity difference.
    if (m > 0.0f) impulse = Vec4Scale(impulse, m);
    return true;
}

void CBlastWavePhantom::OnBodyInside(oxPhysController* body, uint64_t hash, const Vec4& point, const Vec4&,
                                     float) {
    // The type test is what makes the cast below valid.
    if (!body || !explosion || !body->IsType(kPhysKindRigid)) return;
    auto* rigid = static_cast<oxPhysControllerPureDyn*>(body);
    oxPhysRigidBodyState state;
    rigid->GetBodyState(hash, state);
    Vec4 position, velocity;
    // The push is worked out from the body's own position; the contact point just goes into the
    // hit message.
    rigid->GetBodyPosition(position, hash, 0);
    velocity = state.linearVelocity;
    velocity.w = 0.0f;
    position.w = 1.0f;
    const float mass = state.inverseMass > 0.0f ? 1.0f / state.inverseMass : 0.0f;
    Vec4 impulse;
    if (!ComputeImpulse(position, velocity, mass, impulse)) return;
    // A push shorter than about 0.03 sends no message.
    if (Vec4Dot(impulse, impulse) + impulse.w * impulse.w <= kMinImpulseSq) return;
    explosion->SendBlastHit(point, impulse, body, OwnerOf(body), hash);
}

void CBlastWavePhantom::OnCharacterInside(oxPhysController* character, const Vec4& point, const Vec4&,
                                          float) {
    if (!character || !explosion) return;
    Vec4 position, velocity;
    character->GetPosition(position);
    character->GetLinearVelocity(velocity);
    position.w = 1.0f;
    velocity.w = 1.0f;
    Vec4 impulse;
    if (!ComputeImpulse(position, velocity, character->GetMass(), impulse)) return;
    if (Vec4Dot(impulse, impulse) + impulse.w * impulse.w <= kMinImpulseSq) return;
    // A character's hit names no single part, so the part id is 0.
    explosion->SendBlastHit(point, impulse, character, OwnerOf(character), 0);
}

// ---- The explosion

CExplosion::CExplosion() {
    // The phantom keeps a bare pointer to this object, so an explosion must not be copied or moved
    // without setting it again. The contact callbacks return at once when it is null.
    phantom.explosion = this;
    ResetPositionUpRecord(stimulus);
}

CExplosion::~CExplosion() {
    Stop();
}

// How much of the full effect reaches distance d: 1 up to ratio x R, then falling evenly to 0 at
// R. With R 10 and ratio 0.5, a distance of 8 gives (8 - 10) / (5 - 10) = 0.4.
float CExplosion::EffectFactor(float d, float R, float ratio) {
    const float F = ratio * R;
    // At ratio 1 the fade has no width and would divide by zero, so the factor becomes a step at
    // R.
    if (F == R) return d < R ? 1.0f : 0.0f;
    const float t = (d - R) / (F - R);
    // NaN is unequal to itself, and clamp would let it through.
    if (!(t == t)) return 0.0f;
    return std::clamp(t, 0.0f, 1.0f);
}

// Can be called again for another owner: the phantom is attached once, while owner, wave times and
// stimulus are set afresh each time.
void CExplosion::Attach(CEntity* newOwner, float radius) {
    ZORVA_ASSERT_MAIN_THREAD();
    owner = newOwner;
    phantom.owner = newOwner;
    if (!phantom.attached) {
        oxPhysEffectorAttachInfo info;
        info.triggerKind = 1;
        info.routine = &CBlastWavePhantom::ShellDistance;
        info.transform = owner ? owner->worldMatrix : kMat44Identity;
        for (int i = 0; i < 3; ++i)
            info.halfExtents[i] = radius;
        info.halfExtents[3] = 1.0f;
        if (phantom.Attach(info, ExplosionWorld().PhysicsWorld(), false)) phantom.attached = 1;
    }
    phantom.explosion = this;
    // Negative times mean that no wave is under way, so StartBlow and StartPressureWave accept the
    // next one.
    phantom.remaining = phantom.duration = -1.0f;
    if (phantom.attached) {
        phantom.ownerEntity = owner;
        phantom.SetCollisionLayer(kBlastWaveLayer);
        ExplosionWorld().RegisterPhantom(phantom);
    }
    ResetPositionUpRecord(stimulus);
    phantom.GetPosition(stimulus.position);
    stimulus.radius = radius;
    stimulus.intensity = 100.0f;
    stimulus.duration = 2.0f;
    stimulus.sightFlags = stimulus.hearingFlags = kExplosionStimulusWord;
    stimulus.smellFlags = 0;
    stimulus.source = owner;
    // Starting at the full duration makes the first Explode post its stimulus at once, as 2.0 is
    // over 0.33 x 2.0 = 0.66.
    stimulusTimer = stimulus.duration;
}

void CExplosion::Explode(CExplosionDesc* desc) {
    ZORVA_ASSERT_MAIN_THREAD();
    // While the wave or its effect is still going, a second call changes nothing.
    if (!owner || !owner->CanJoinList(kExplodeList) || (state & (kExploded | kEffectPlaying))) return;
    // Targets of the last explosion may be damaged and logged again in this one.
    cooldowns.Clear();
    logged_.clear();
    // Set before Active() is asked. It stays until ResetNow, so an override serves one explosion.
    if (desc) overrideDesc = desc;
    CExplosionDesc* d = Active();
    if (!d) return;
    state |= kExploded;
    burst.Setup(owner, d);
    Mat44 at = owner->worldMatrix;
    if (d->position) {
        Mat44 local;
        d->position->GetMatrix(local);
        // Matrices apply from left to right here: the descriptor's offset first, within the
        // owner's frame, then the owner's place in the world.
        at = Mat44Mul(local, owner->worldMatrix);
    }
    const Vec4 centre = {at.r[3].x, at.r[3].y, at.r[3].z, 1.0f};
    if (phantom.attached) {
        for (int i = 0; i < 3; ++i)
            phantom.halfExtents[i] = d->maxDist;
        phantom.disabled = 0;
        kit::World* world = ExplosionWorld().PhysicsWorld();
        if (world && !phantom.IsInWorld(world)) phantom.AddToWorld(world);
        phantom.SetTransform(at);
    }
    switch (d->waveKind) {
        case CExplosionDesc::kWaveBlow:
            phantom.StartBlow(d->waveSpeed, d->pressionLength);
            break;
        case CExplosionDesc::kWavePressure:
        case CExplosionDesc::kWaveDepressionFirst:
            phantom.StartPressureWave(d->waveSpeed, d->pressionLength, d->depressionLength,
                                      d->waveKind == CExplosionDesc::kWaveDepressionFirst);
            break;
        // Without a wave the fire, stimulus, effect and light below still go off.
        default:
            break;
    }
    phantom.occlusionTest = (d->flags & CExplosionDesc::kOcclusionTest) ? 1 : 0;
    if (d->fireGeneration) {
        // With maxDist 10, scale 1 and ratio 0.5 the box reaches 5 to each side before
        // ComputeFireBox cuts it back.
        const float r = d->maxDist * scale * d->fireRadiusRatio;
        Vec4 boxMin = {centre.x - r, centre.y - r, centre.z - r, 1};
        Vec4 boxMax = {centre.x + r, centre.y + r, centre.z + r, 1};
        ComputeFireBox(boxMin, boxMax);
        ExplosionWorld().PostIgnition(boxMin, boxMax, centre, -1.0f);
    }
    stimulus.position = phantom.attached ? centre : PositionOf(*owner);
    stimulusTimer += ExplosionWorld().FrameTime();
    if (stimulusTimer >= kStimulusShare * stimulus.duration) {
        stimulusTimer = 0.0f;
        ExplosionWorld().PostStimulus(stimulus);
    }
    if (!(d->flags & CExplosionDesc::kNoFx) && d->fxExplosion) {
        ExplosionWorld().CreateFx(*d->fxExplosion, effect);
        if (effect.IsValid()) {
            // The bit keeps UpdateBlastWave working after the wave has ended, until the effect is
            // no longer active.
            state |= kEffectPlaying;
            effect.Start(0.0f);
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, centre.x, centre.y, centre.z, 1};
            effect.SetWorldMatrix(m);
        }
    }
    if (d->light && d->light->entity) {
        // Remembered when the owner did take the light, so ResetNow does not remove one that was
        // never carried.
        if (owner->CarryEntity(*d->light->entity, nullptr)) carriedLight_ = d->light->entity;
        d->light->SwitchOn();
        d->light->SetIntensity(d->baseLightIntensity);
        d->lightTimer = d->lightLifeTime;
    }
}

void CExplosion::LogHit(const CEntity& target, float d, float t, int32_t hitType, float damage,
                        float impulse) {
    // The shell touches a target in many steps, and the first hit alone is logged. The stored
    // pointers are compared, never followed.
    if (std::find(logged_.begin(), logged_.end(), &target) != logged_.end()) return;
    logged_.push_back(&target);
    ObjectLog().Message("Explosion %s: hit %s (d %.2f, t %.2f, type %d, damage %.1f, impulse %.1f)\n",
                        NameOf(owner), NameOf(&target), double(d), double(t), hitType, double(damage),
                        double(impulse));
}

// Hits an actor that has no body for the shell to touch. It runs on each update while the wave
// lasts, and the message goes out each time, but with damage only when the cooldowns take the
// actor as new.
void CExplosion::HitDirectly(CEntity& actor, const Vec4& centre) {
    const float R = GetMaxDist();
    const Vec4 p = PositionOf(actor);
    const float d = Length4(Vec4Sub(p, centre));
    const float t = EffectFactor(d, R, GetFullEffectRatio());
    const float damage = cooldowns.Add(HitCooldownId(&actor)) ? GetDamageValue() * t : 0.0f;
    const int32_t hitType = std::clamp(GetMinHitType(), 1, 6);
    CMsgEntHit hit(kHitTypeExplosion, hitType, 0, damage);
    if (GetFireGeneration()) hit.flags |= CMsgEntHit::kFire;
    hit.hitPoint = p;
    hit.flags |= CMsgEntHit::kNoPhysicalReaction;
    LogHit(actor, d, t, hitType, damage, 0.0f);
    hit.Send(owner, &actor);
}

// Reached again and again for one target while the shell passes over it. The push goes along each
// time. The damage comes when the cooldowns accept the target; other hits carry zero damage and
// kHitRepeated.
void CExplosion::SendBlastHit(const Vec4& contactPoint, const Vec4& impulse, oxPhysController* controller,
                              CEntity* target, uint64_t bodyId) {
    if (!target || !owner) return;
    const float R = GetMaxDist();
    const float d = Length4(Vec4Sub(PositionOf(*target), PositionOf(*owner)));
    const float t = EffectFactor(d, R, GetFullEffectRatio());
    const int32_t minType = GetMinHitType(), maxType = GetMaxHitType();
    int32_t hitType = minType;
    // The factor picks the type between the two bounds, rounded down: minimum 2, maximum 5 and t
    // 0.5 give 2 + int(1.5) = 3. When the bounds are not in rising order, a partial hit keeps the
    // minimum.
    if (t >= 1.0f)
        hitType = maxType;
    else if (minType < maxType)
        hitType = minType + static_cast<int32_t>(float(maxType - minType) * t);
    hitType = std::clamp(hitType, 1, 6);
    float damage = 0.0f;
    uint32_t options = CMsgEntHit::kIgnoreHitPoint;
    if (cooldowns.Add(HitCooldownId(target)))
        damage = GetDamageValue() * t;
    else
        options |= kHitRepeated;
    CMsgEntHit hit(kHitTypeExplosion, hitType, 0, damage);
    if (GetFireGeneration()) options |= CMsgEntHit::kFire;
    hit.flags |= options;
    hit.hitPoint = contactPoint;
    hit.impulse = {impulse.x, impulse.y, impulse.z, 0.0f};
    hit.hitBody = controller;
    hit.hitPartId = bodyId;
    LogHit(*target, d, t, hitType, damage, std::sqrt(Vec4Dot(impulse, impulse)));
    hit.Send(owner, target);
}

// Shrinks the box to what the blast can reach from its middle. Six rays run to the faces and eight
// to the corners, and the result is the smallest box around their ends. A side is cut back only if
// no ray gets farther: a wall at x 2 in a box reaching 5 sets that side to 2, while a thin post on
// the axis leaves it at 5.
void CExplosion::ComputeFireBox(Vec4& boxMin, Vec4& boxMax) {
    const Vec4 c = {(boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f, (boxMin.z + boxMax.z) * 0.5f,
                    1};
    const Vec4 h = {(boxMax.x - boxMin.x) * 0.5f, (boxMax.y - boxMin.y) * 0.5f, (boxMax.z - boxMin.z) * 0.5f,
                    0};
    const float diagonal = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
    // Starting from the centre keeps it in the box, and a box of no size comes back as that one
    // point.
    Vec4 lo = c, hi = c;
    auto cast = [&](Vec4 direction, float length) {
        if (!(length > 0.0f)) return;
        CPhysicsRay ray;
        ray.origin = c;
        ray.direction = direction;
        ray.length = length;
        ray.layer = kBlastRayLayer;
        Vec4 point;
        // A ray that meets nothing counts with its full length.
        if (!ExplosionWorld().CastRay(ray, point)) point = ray.End();
        lo = {std::min(lo.x, point.x), std::min(lo.y, point.y), std::min(lo.z, point.z), 1};
        hi = {std::max(hi.x, point.x), std::max(hi.y, point.y), std::max(hi.z, point.z), 1};
    };
    cast({1, 0, 0, 0}, h.x);
    cast({-1, 0, 0, 0}, h.x);
    cast({0, 1, 0, 0}, h.y);
    cast({0, -1, 0, 0}, h.y);
    cast({0, 0, 1, 0}, h.z);
    cast({0, 0, -1, 0}, h.z);
    if (diagonal > 0.0f)
        for (int i = 0; i < 8; ++i) {
            // The low bits of i choose the signs: 5 gives -x, +y, -z. Divided by the diagonal the
            // direction has length 1, so the ray ends at the corner.
            const Vec4 dir = {(i & 1 ? -h.x : h.x) / diagonal, (i & 2 ? -h.y : h.y) / diagonal,
                              (i & 4 ? -h.z : h.z) / diagonal, 0};
            cast(dir, diagonal);
        }
    boxMin = lo;
    boxMax = hi;
}

void CExplosion::DeactivateWave() {
    phantom.disabled = 1;
    kit::World* world = ExplosionWorld().PhysicsWorld();
    if (phantom.attached && phantom.IsInWorld(world)) phantom.RemoveFromWorld(world);
    // The effect bit is left alone, as the effect may outlast the wave.
    state &= ~kExploded;
}

void CExplosion::UpdateBlastWave() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Ahead of the state test, so the cooldowns also run on while no explosion is under way.
    cooldowns.Update();
    if (!(state & (kExploded | kEffectPlaying))) return;
    // The cook-off goes on after the wave while the effect plays. Bullets left when ResetNow runs
    // are dropped.
    if (burst.count > 0) burst.Update(owner);
    CExplosionDesc* d = Active();
    const float dt = ExplosionWorld().FrameTime();
    // The light dims evenly over the last lightFadeOutTime: with 0.1 of 0.4 left it has a quarter
    // of its base intensity. A fade time at or below the minimum is not used as a divisor, and
    // such a light keeps its intensity until ResetNow.
    if (d && d->light && d->light->entity && d->lightFadeOutTime > kMinFadeOut) {
        d->lightTimer -= dt;
        if (d->lightTimer <= 0.0f)
            d->light->SetIntensity(0.0f);
        else if (d->lightTimer <= d->lightFadeOutTime)
            d->light->SetIntensity(d->baseLightIntensity * (d->lightTimer / d->lightFadeOutTime));
    }
    if (phantom.remaining > 0.0f) {
        Vec4 C;
        if (phantom.attached)
            phantom.GetPosition(C);
        else
            C = owner ? PositionOf(*owner) : Vec4{0, 0, 0, 1};
        // The direct hits use the full-effect radius, not the whole reach: ratio 0.5 of 10
        // searches within 5.
        const float F = GetFullEffectRatio() * GetMaxDist();
        std::vector<CEntity*> actors;
        ExplosionWorld().CollectActors(C, F, actors);
        // Actors with a body are left to the shell's contacts.
        for (CEntity* actor : actors)
            if (actor && !actor->body) HitDirectly(*actor, C);
        // The clearing up below has to wait until the wave's time has run out.
        return;
    }
    if (state & kExploded) DeactivateWave();
    // The wave's end has cleared the exploded bit already: the reset must still run.
    if (!effect.IsActive()) ResetNow();
}

void CExplosion::Reset() {
    if (state & (kExploded | kEffectPlaying)) ResetNow();
}

void CExplosion::ResetNow() {
    cooldowns.Clear();
    DeactivateWave();
    // Read before the override goes, because the light to switch off belongs to the descriptor
    // that was in use.
    CExplosionDesc* used = Active();
    overrideDesc = nullptr;
    state = 0;
    burst.Clear();
    // Full again, so the next Explode posts its stimulus without waiting.
    stimulusTimer = stimulus.duration;
    if (effect.IsActive()) effect.Finish();
    if (used && used->light && used->light->entity) {
        used->light->SwitchOff();
        if (owner && carriedLight_) owner->UncarryEntity(*carriedLight_);
        carriedLight_ = nullptr;
    }
}

// Undoes Attach as well as Explode, and the destructor runs it again. The attached flag and the
// handle's validity keep the second run from releasing things twice.
void CExplosion::Stop() {
    Reset();
    scale = 1.0f;
    if (phantom.attached) {
        ExplosionWorld().UnregisterPhantom(phantom);
        kit::World* world = ExplosionWorld().PhysicsWorld();
        if (phantom.IsInWorld(world)) phantom.RemoveFromWorld(world);
        phantom.Deactivate();
        phantom.attached = 0;
    }
    if (effect.IsValid()) effect.Release();
}
