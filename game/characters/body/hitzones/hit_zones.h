// A character ragdoll's hit zones and striking bones. Each "BonesInfos" entry names a body of the ragdoll
// by its bone and says how much of a hit it takes; gameplay turns any zone into a striking bone (a fist, a
// foot, a held weapon) by giving it striking data, which moves its body to the strikers' collision layer.
// Contacts between a striking bone and another character's zone become pending hits of the striker, one per
// victim every 0.5 s. The contact rules run on the thread that steps the physics world while the
// character's update reads the same tables, so the pending hits, the touch record and the cool-down table
// (one set per ragdoll) are kept under the ragdoll's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/messages/hit_info.h"

class CEntity;
class oxXMBNode;

// Collision layers of a ragdoll's bodies.
inline constexpr uint32_t kRagdollDefaultLayer = 3;
inline constexpr uint32_t kRagdollStrikerLayer = 11;
inline constexpr uint32_t kRagdollFreeFallLayer = 12;  // mode 6 without forced ragdoll collision
// The ragdoll mode whose bodies leave the characters' layer.
inline constexpr int32_t kRagdollModeFreeFall = 6;
// Collision quality levels.
inline constexpr uint32_t kCollisionQualityNormal = 1;
inline constexpr uint32_t kCollisionQualityHigh = 2;
// The strike kind whose damage takes a zone's bullet factor.
inline constexpr int32_t kStrikeKindBullet = 4;
// A body whose filter word has this bit makes no hit and has no box.
inline constexpr uint32_t kPhysFilterNoHit = 0x20000;

// One "BonesInfos" entry. The striking data is laid out as a hit description: amount, kind, strength,
// direction (in the striker's space; w -1 when cleared), hit flags and a last value the hit carries on. A
// cleared zone holds a default hit description (all 0, direction w -1, last value -1).
class CHitZone {
  public:
    virtual ~CHitZone() = default;
    // "physBone" (0), "Damage_Factor_Bullet" (1), "Damage_Factor_Default" (1), "Flags" (first element, 0).
    virtual void Read(const oxXMBNode& node);
    virtual void OnRelease() {}
    virtual void OnInit(CEntity* character) { (void)character; }
    virtual void OnTerm() {}

    bool IsStriking() const { return strike.damageValue > 0.0f; }
    // The damage of a strike of this amount and kind on this zone.
    float DamageFrom(float amount, int32_t kind) const {
        return amount * (kind == kStrikeKindBullet ? bulletFactor : defaultFactor);
    }

    uint64_t physBone = 0;
    CDamageDesc strike;
    float bulletFactor = 1.0f;
    float defaultFactor = 1.0f;
    uint32_t flags = 0;  // bit 0: not in the second hit-zone box
};

class CHitZoneList {
  public:
    // One zone per element of the node's array, each read from its element.
    void Read(const oxXMBNode& node);
    // Each zone's term hook, last to first.
    void Term();
    // Each zone's init hook in order.
    void InitAll(CEntity* character);
    // Each zone's release hook from last to first, then the list emptied.
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(zones.size()); }

    std::vector<CHitZone> zones;
};

// The ragdoll's description record ("Desc"): "increasedInertiaFactor" (1.2) and the bone chains
// ("bonesChains", the entity ids of its elements; empty by default).
struct CRagDollDesc {
    void Read(const oxXMBNode& node);
    void Release() { boneChains.clear(); }

    float inertiaFactor = 1.2f;
    std::vector<uint64_t> boneChains;
};

// What the hit zones ask of the ragdoll that carries them.
class IHitZoneRagdoll {
  public:
    virtual ~IHitZoneRagdoll() = default;
    // The ragdoll's bodies, by key (0: the root body).
    virtual oxPhysControllerPureDyn& HitZoneBodies() = 0;
    virtual int32_t RagdollMode() const = 0;
    virtual bool ForcesRagdollCollision() const = 0;
    virtual uint32_t DefaultCollisionLayer() const = 0;
    // The bone id of the body of that key: by default the key itself, as the ragdoll's data names its
    // bodies after their bones.
    virtual uint64_t BoneIdOfBody(uint64_t key) const { return key; }
    // Whether the ragdoll's bodies are tied to bones (the box of a bone needs it).
    virtual bool HasBoneMapping() const { return true; }
    virtual Mat44 CharacterWorldMatrix() const = 0;
    // Where the body of that key stands on the character's pose, as a move from where it lies (its transform
    // then this one), while no physics step moves it (an animated ragdoll out of the world); false when it
    // lies where it stands.
    virtual bool PosedBodyOffset(uint64_t key, Mat44& out) {
        (void)key;
        (void)out;
        return false;
    }
};

// One side of a contact as the contact rules see it.
struct CHitContactSide {
    CEntity* owner = nullptr;
    uint64_t key = 0;                        // the body's key (its bone id)
    oxPhysController* controller = nullptr;  // the body's controller
    uint32_t filterWord = 0;
    Vec4 velocity = {0, 0, 0, 0};  // the body's linear velocity
    uint32_t material = 0;         // the body's contact material
};

struct CHitContact {
    CHitContactSide victim;
    CHitContactSide striker;
    Vec4 point = {0, 0, 0, 1};
    Vec4 normal = {0, 0, 0, 0};
    uint32_t pointId = 0;  // the kit's id of the contact point
};

// A striker swinging an object it holds: its strike kind, the unit direction between two of its bones
// (world space) and its world matrix.
struct CHeldStrike {
    uint32_t kind = 0;
    Vec4 boneDirection = {0, 0, 0, 0};
    Mat44 world = kMat44Identity;
};
// Whether the striker strikes with an object it holds, and how; the hero's side installs it (null: none).
using HeldStrikeQuery = bool (*)(const CEntity* striker, CHeldStrike& out);
void SetHeldStrikeQuery(HeldStrikeQuery query);
// The direction of a held object's blow: kind 0x400 the striker's forward axis once his matrix is turned
// 45 degrees about its own z, 0x800 and 0x1000 the bone direction turned +45 and -45 degrees about y, any
// other kind the bone direction.
Vec4 HeldStrikeDirection(const CHeldStrike& held);

// The push of a hit: the striking data's direction turned into world space by the striker's matrix when it
// is longer than 0.00001, else the striking body's velocity; a striker holding an object gives the
// direction of its blow instead; times the strength x 10.
Vec4 ComputeHitImpulse(const CDamageDesc& strike, const Mat44& strikerWorld, const Vec4& strikingVelocity,
                       const CEntity* striker = nullptr);

// The upward push a moving vehicle gives every body of a character's ragdoll it touches: (0, 0.0375 x
// min(speed, 4), 0), none at speed 0 or below.
Vec4 VehicleTouchImpulse(float speed);
// Whether the vehicle rule lifts the character: never "Humanz03", whose touch counts as handled, nor a
// character whose root body is not simulated, nor a creature ("AVMA", "ARTZ").
enum class EVehicleTouch { kHandled, kRefused, kLifted };
EVehicleTouch ClassifyVehicleTouch(const char* characterName, uint32_t rootMotionKind, bool isCreature);

// The hit zones, striking data, pending hits and cool-downs of one character's ragdoll.
class CRagDollHitZones {
  public:
    explicit CRagDollHitZones(IHitZoneRagdoll& ragdoll) : ragdoll_(ragdoll) {}

    // The zone of the ragdoll's body of that key; null for key 0, a key naming no body or a bone no zone has.
    CHitZone* FindZone(uint64_t bodyKey);
    // The zone of that body gets the striking data (and its layer follows); ClearStrike takes it back.
    void SetStrike(uint64_t bodyKey, const CDamageDesc& data);
    void ClearStrike(uint64_t bodyKey);
    // Every zone cleared and re-layered, and the cool-down table emptied.
    void ClearAllStrikes();
    // A zone that does not strike stays on the ragdoll's layer (12 in free fall unless ragdoll collision is
    // forced), a striking one moves to layer 11 with high collision quality.
    void ApplyZoneLayer(const CHitZone& zone);
    void ApplyAllZoneLayers();
    // Box A around every zone's body, box B around those without flag bit 0, in the character's space:
    // each an oriented box with the character's rotation. A box with no zone keeps FLT_MAX / -FLT_MAX.
    void ComputeHitZoneBoxes(Obb& boxA, Obb& boxB);
    // The box of a body. Without `byBone`, without the ragdoll's bone mapping or with a selector other than
    // 0: the body's box as its controller gives it. Otherwise (key 0: the root body) the box covers every
    // body tied to the same bone, each body's shape (a list's children one by one) in the controller's
    // frame, which `matrix` receives; bodies and children that make no hit are left out.
    void GetBoneBox(uint64_t key, uint32_t selector, Vec4& min, Vec4& max, Mat44& matrix, bool byBone);

    // The character rule: the striker's zone (this ragdoll's) touched the victim's. True when the rule
    // reports a hit (also when the victim is cooling down and the striking body is on the strikers'
    // layer). A hit is kept as a pending hit of this ragdoll; with none free it is dropped.
    bool StrikeCharacter(CRagDollHitZones& victim, const CHitContact& contact);
    // The posed strike, for bodies no physics step moves (an animated ragdoll's, out of the world): no
    // contact reports their touch, so each striking zone of this ragdoll meets each zone of the victim's box
    // against box, both where the characters' poses hold them (world boxes round the bodies' bounds), and
    // the first overlap of each striking zone goes through the character rule as that touch would, its
    // point the middle of the overlap, the striking body moving from its own box toward the victim's. While
    // the victim cools down nothing is met. True when a hit was kept.
    bool StrikeByPose(CRagDollHitZones& victim, CEntity* striker, CEntity* struck);
    // The box a zone's body makes in the world where the pose holds it (false: no body or no shape).
    bool PosedZoneBox(const CHitZone& zone, Vec4& min, Vec4& max);
    bool HasStrikingZone() const;

    // The actor strike: this ragdoll's zone touched an actor (the contact's victim side). While the actor
    // cools down no new hit, reported as a hit when the striking body is on the strikers' layer; else the
    // actor enters the cool-downs and a striking zone hits it with its strike amount.
    bool StrikeActor(const CHitContact& contact);
    // The body-part strike: an actor's moving part, with its hit description and the cool-down table of its
    // hit receiver, touched this ragdoll's zone (the contact's striker side). The damage is the part's
    // amount through the zone's factor of the part's kind; the push turns with the actor's matrix.
    bool StrikeBodyPart(const CHitContact& contact, const CDamageDesc& part, CHitCooldownTable& partCooldowns,
                        const Mat44& actorWorld);

    // From any thread: a hit of this ragdoll's, refused (false) while hits are off, while the id (non-zero)
    // cools down or when the eight records are full; else the id enters the cool-downs.
    bool QueueHit(const CHitSlot& hit, uint64_t cooldownId);
    // The touch record: set once (the character kept) until the next dispatch; false when already set.
    bool SetTouch(CEntity* character);
    CHitSlot Touch() const;
    // Hits off: nothing is queued (before the ragdoll's Init and Reset).
    void EnableHits(bool enabled);
    // Every pending hit, the touch and the cool-downs cleared.
    void ClearHits();

    // Under the lock: the cool-downs lose the frame time.
    void UpdateHits();
    // The pending hits and the touch are taken under the lock and sent outside it.
    void DispatchHits();
    // Under the lock: a copy of the pending hits, for the character's update and the tests.
    std::vector<CHitSlot> PendingHits() const;
    bool IsCoolingDown(const CEntity* victim) const;

    CHitZoneList zones;

  private:
    // Under the lock: a free record filled with the hit; with all eight taken the hit is dropped.
    void RecordHit(const CHitContact& contact, const CDamageDesc& strike, float damage, const Vec4& impulse,
                   const CHitZone* zone);
    // The layer test of a striker whose victim is cooling down.
    bool OnStrikersLayer(uint64_t key);

    IHitZoneRagdoll& ragdoll_;
    // One set of hit tables per ragdoll: eight pending hits and the touch record (the dispatcher's
    // pending request), and the 64-entry cool-down table.
    mutable std::mutex lock_;
    CHitCooldownTable cooldowns_;
    CHitDispatcher hits_;
    CHitDispatcher outgoing_;
    bool enabled_ = true;
};
