/*
 * Decides, update by update, whether a scenario trigger fires. MakeTriggerCondition builds the
 * class for a type number, Read fills it from the XMB node, and Resolve turns stored ids into
 * pointers, which Unresolve drops while the ids stay. The base Update handles arming, delays and
 * activation limits and calls the subclass's Evaluate only when these allow it, so a subclass
 * holds just its own test and the state that test compares against. Questions about the hero,
 * shape intersections and fire go through the replaceable TriggerWorld.
 */
#include "game/world/scenario/trigger_condition.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/world/scenario/trigger_scenaric.h"
#include "game/world/zones/zone.h"

namespace {

CTriggerWorld s_defaultWorld;
// Never null: it starts at the default world and SetTriggerWorld falls back to that, so
// TriggerWorld can return a reference at any time.
CTriggerWorld* s_world = &s_defaultWorld;

// Id 0 stands for no entity and gives null without a search, as does a null bank. Callers store
// the null and test for it when they evaluate.
CEntity* FindEntity(CResourceBank* bank, uint64_t id) {
    return bank && id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
}

bool Contains(const std::vector<CEntity*>& list, const CEntity* entity) {
    return std::find(list.begin(), list.end(), entity) != list.end();
}

// Accepts indexes this with userType, so the order is tied to the values in the data. Index 3 is
// the kind that the zone test answers from TriggerWorld().Hero() instead of scanning the actors.
constexpr uint32_t kUserTypeCodes[4] = {MakeClassCode("_ENT"), MakeClassCode("_ACT"), MakeClassCode("ACHR"),
                                        MakeClassCode("AHRO")};

// The clients of the actor manager's list 0 in list order, copied once for all the zone conditions that
// scan them each frame (walking the list is a chain of dependent loads; an array is not), and again
// whenever the list changes. Their positions are read live. Main thread only, as the triggers.
const std::vector<CEntity*>& ListedActors() {
    static std::vector<CEntity*> actors;
    // The all-ones start value differs from any count reached in practice, so the first call
    // copies the list.
    static uint64_t copiedAt = ~uint64_t(0);
    const uint64_t changes = g_ActorManager.ClientListChanges(0);
    if (changes != copiedAt) {
        actors.clear();
        for (const PooledListNode* node = g_ActorManager.ClientList(0).head; node; node = node->next)
            actors.push_back(static_cast<CEntity*>(static_cast<CManagerClient*>(node->object)));
        copiedAt = changes;
    }
    return actors;
}

// Where a zone volume lies in the world: its world-to-local matrix (after the zone's attached transform,
// when it has one) inverted, the axes normalised; their lengths go to scale. False for a singular matrix,
// which places the volume nowhere.
bool VolumePlacement(const ZoneVolume& volume, const Mat44* attached, Mat44& placement, float scale[3]) {
    // If this matrix halves lengths along x, the x axis of its inverse has length 2: scale[0]
    // becomes 2 and the axis itself is brought back to length 1.
    const Mat44 toLocal = attached ? Mat44Mul(*attached, volume.matrixInv) : volume.matrixInv;
    if (!Mat44Inverse(toLocal, placement)) return false;
    for (int i = 0; i < 3; ++i) {
        Vec4& axis = placement.r[i];
        const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        scale[i] = length;
        // A zero axis is left as it is rather than divided by its length.
        if (length > 0.0f) axis = {axis.x / length, axis.y / length, axis.z / length, 0.0f};
    }
    return true;
}

// The kit shape of a zone volume at world size (its sizes are in the volume's local units); null when a
// size it needs is not a positive number or its matrix is singular.
kit::Shape* MakeVolumeShape(const ZoneVolume& volume) {
    Mat44 placement;
    float scale[3];
    // No attached transform is passed, because the shape is made once at the volume's own size.
    // CastVolume applies the attached transform each time it places the shape.
    if (!VolumePlacement(volume, nullptr, placement, scale)) return nullptr;
    // NaN fails the first comparison and infinity the second.
    auto positive = [](float v) { return v > 0.0f && std::isfinite(v); };
    if (volume.IsBox()) {
        // Sizes are full extents and the box takes halves: a width of 4 with an x scale of 2 gives
        // 0.5 * 4 * 2 = 4.
        const Vec4 half = {0.5f * volume.width * scale[0], 0.5f * volume.height * scale[1],
                           0.5f * volume.length * scale[2], 0.0f};
        if (!positive(half.x) || !positive(half.y) || !positive(half.z)) return nullptr;
        return kit::CreateBox({half.x, half.y, half.z, 0.0f}, 0.0f);
    }
    // A round volume takes its radius from the x scale alone, so it is treated as evenly scaled
    // across its section.
    const float radius = volume.radius * scale[0];
    if (!positive(radius)) return nullptr;
    if (volume.IsSphere()) return kit::CreateSphere(radius);
    // The length separates the two end centres along local y. A length of 2 at scale 1 puts them
    // at -1 and 1, and the round ends reach one radius further.
    const float h = 0.5f * volume.length * scale[1];
    if (!positive(h)) return nullptr;
    return kit::CreateCapsule({0.0f, -h, 0.0f, 0.0f}, {0.0f, h, 0.0f, 0.0f}, radius);
}

void ReadEntityRefs(const oxXMBNode& node, const char* key, std::vector<CTriggerEntityRef>& out) {
    const oxXMBNode array = node.GetChildByName(key);
    out.clear();
    for (int32_t i = 0; i < array.GetArraySize(); ++i) {
        const oxXMBNode element = array.GetArrayItem(i);
        // The entity pointer stays null until Resolve looks the id up.
        out.push_back({ReadPropertyU64(element, "Entity"), ReadPropertyU64(element, "BodyRef"), nullptr});
    }
}

// Types 0, 1, 3, 5, 7, 11 and 12: the kinds with nothing beyond a reference or two.
class CTriggerConditionAlways final : public CTriggerCondition {
  public:
    bool Evaluate() override { return true; }
};
class CTriggerConditionNever final : public CTriggerCondition {
  public:
    bool Evaluate() override { return false; }
};

// Reads and resolves one or two entity ids.
class CEntityPairCondition : public CTriggerCondition {
  public:
    // The key pointers are kept, not the text, so they must outlive the condition, as string
    // literals do. A null key marks an unused half, whose id stays 0 and whose entity therefore
    // stays null.
    CEntityPairCondition(const char* firstKey, const char* secondKey) : keys_{firstKey, secondKey} {}
    void Read(CResourceBank* bank, const oxXMBNode& node) override {
        CTriggerCondition::Read(bank, node);
        for (int i = 0; i < 2; ++i)
            ids[i] = keys_[i] ? ReadPropertyU64(node, keys_[i]) : 0;
    }
    void Resolve(CResourceBank* bank) override {
        for (int i = 0; i < 2; ++i)
            entities[i] = FindEntity(bank, ids[i]);
    }
    void Unresolve() override { entities[0] = entities[1] = nullptr; }

    uint64_t ids[2] = {0, 0};
    CEntity* entities[2] = {nullptr, nullptr};

  private:
    const char* keys_[2];
};

class CTriggerConditionActorInCameraView final : public CEntityPairCondition {
  public:
    CTriggerConditionActorInCameraView() : CEntityPairCondition("Actor", "Camera") {}
    bool Evaluate() override {
        CEntity* actor = entities[0];
        CEntity* camera = entities[1];
        // The kind check has to come before the cast to CCamera below, since the id in the data
        // may name any entity.
        if (!actor || !camera || !camera->IsKindOf(CCamera::s_ClassDesc.code)) return false;
        return g_CameraManager.IsEntityInCameraView(*actor, &camera->worldMatrix,
                                                    static_cast<CCamera*>(camera)->fov);
    }
};

// What it should test is not settled: it reads and resolves its two actors and never fires.
class CTriggerConditionActorViewing final : public CEntityPairCondition {
  public:
    CTriggerConditionActorViewing() : CEntityPairCondition("ActorViewing", "ActorViewed") {}
    bool Evaluate() override { return false; }
};

class CTriggerConditionActorInZone final : public CEntityPairCondition {
  public:
    CTriggerConditionActorInZone() : CEntityPairCondition("Actor", nullptr) {}
    void Read(CResourceBank* bank, const oxXMBNode& node) override {
        CEntityPairCondition::Read(bank, node);
        zoneId = ReadPropertyU64(node, "Zone");
    }
    void Resolve(CResourceBank* bank) override {
        CEntityPairCondition::Resolve(bank);
        zone = bank && zoneId ? FindZone(bank, zoneId) : nullptr;
    }
    void Unresolve() override {
        CEntityPairCondition::Unresolve();
        zone = nullptr;
    }
    // True in every evaluation while the actor's position is inside, not just on entry. Repeats
    // are held back only by the base's delay and activation limit.
    bool Evaluate() override {
        return entities[0] && zone && zone->ContainsPoint(entities[0]->worldMatrix.r[3]);
    }

    uint64_t zoneId = 0;
    CZone* zone = nullptr;
};

class CTriggerConditionCamera final : public CEntityPairCondition {
  public:
    CTriggerConditionCamera() : CEntityPairCondition("Camera", nullptr) {}
    bool Evaluate() override {
        CEntity* camera = entities[0];
        return camera && camera->IsKindOf(CCamera::s_ClassDesc.code) &&
               g_CameraManager.IsCameraCurrent(static_cast<CCamera*>(camera));
    }
};

class CTriggerConditionShape final : public CTriggerCondition {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override {
        CTriggerCondition::Read(bank, node);
        shapeId = ReadPropertyU64(node, "ShapeIntersection");
        onOcclusion = ReadPropertyBool(node, "TriggsOnOcclusion", 1);
    }
    void Resolve(CResourceBank* bank) override {
        shape = TriggerWorld().FindShapeIntersection(bank, shapeId);
        previous = 0;
    }
    void Unresolve() override { shape = nullptr; }
    void Reset() override {
        CTriggerCondition::Reset();
        previous = 0;
    }
    bool Evaluate() override {
        if (!shape) return false;
        const uint8_t flag = TriggerWorld().ShapeIntersects(shape) ? 1 : 0;
        // Fires on a change only. For intersection flags 0, 1, 1, 0 the occlusion case fires on
        // the second evaluation and the other case on the fourth. As previous starts at 0, a shape
        // already crossed at the start counts as newly occluded.
        const bool answer = onOcclusion ? (flag && !previous) : (!flag && previous);
        previous = flag;
        return answer;
    }

    uint64_t shapeId = 0;
    uint8_t onOcclusion = 1;
    const void* shape = nullptr;
    uint8_t previous = 0;
};

class CTriggerConditionCharactersDead final : public CTriggerCondition {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override {
        CTriggerCondition::Read(bank, node);
        const oxXMBNode array = node.GetChildByName("CharactersArray");
        ids.clear();
        for (int32_t i = 0; i < array.GetArraySize(); ++i)
            ids.push_back(array.GetArrayItem(i).GetUInt64());
        // Sized here to match ids, because Resolve and Unresolve write into the existing slots and
        // never grow the list.
        characters.assign(ids.size(), nullptr);
    }
    void Resolve(CResourceBank* bank) override {
        for (size_t i = 0; i < ids.size(); ++i)
            characters[i] = FindEntity(bank, ids[i]);
    }
    void Unresolve() override { std::fill(characters.begin(), characters.end(), nullptr); }
    // An id that resolved to no entity counts as dead, so an empty list, or one where nothing was
    // found, is true at once.
    bool Evaluate() override {
        for (CEntity* character : characters)
            if (character && !IsDead(*character)) return false;
        return true;
    }
    // The dead flag decides first. Without it, an entity that is no actor, or an actor with no
    // life record, also counts as dead, so it cannot hold the condition back forever.
    static bool IsDead(CEntity& entity) {
        if (entity.stateFlags & kEntityDead) return true;
        if (!entity.IsKindOf(CActorEntity::s_ClassDesc.code)) return true;  // no life component
        const CActorLife* life = static_cast<CActorEntity&>(entity).life;
        return !life || life->health <= 0.0f;
    }

    std::vector<uint64_t> ids;
    std::vector<CEntity*> characters;
};

}  // namespace

// Null brings the default world back. The pointer is kept without ownership, so the world must
// stay alive until another one replaces it.
void SetTriggerWorld(CTriggerWorld* world) {
    s_world = world ? world : &s_defaultWorld;
}
CTriggerWorld& TriggerWorld() {
    return *s_world;
}

// ---- Base -----------------------------------------------------------------------------------------------

void CTriggerCondition::Read(CResourceBank* bank, const oxXMBNode& node) {
    (void)bank;
    delayTime = XmbReadFloat(node, "DelayTime", 0.0f);
    activationDelayTime = XmbReadFloat(node, "ActivationDelayTime", 0.0f);
    // 0 means no limit. The runtime state below is then set as Reset sets it, so a freshly read
    // condition starts armed with no pulse waiting.
    maxActivations = uint32_t(XmbReadInt(node, "MaxNumActivations", 0));
    count = 0;
    lastActivationTime = 0.0f;
    armed = 1;
    std::fill(std::begin(timers), std::end(timers), 0.0f);
}

// Settings from Read stay. Zeroing the timers also drops delayed pulses that have not come out
// yet.
void CTriggerCondition::Reset() {
    count = 0;
    lastActivationTime = 0.0f;
    armed = 1;
    std::fill(std::begin(timers), std::end(timers), 0.0f);
}

// The activation count and the running timers are kept: a pulse already on its way still comes out
// after disarming, and a condition that has used up its limit gets past it by Reset, which zeroes
// count.
void CTriggerCondition::SetArmed(bool on) {
    armed = on ? 1 : 0;
    lastActivationTime = 0.0f;
}

void CTriggerCondition::Update() {
    // Fired lasts for one update only, so whoever reads it must do so before the next one.
    fired = 0;
    if (activationDelayTime > 0.0f) {
        const float dt = GameFrameTime();
        // Each positive entry is one delayed activation counting down, and 0 marks a free slot.
        // This runs before the armed check so that pulses started earlier still come out, and
        // before new timers start so that a new one is not shortened by the current frame. Two
        // that end in the same frame give a single fired flag.
        for (float& timer : timers) {
            if (timer <= 0.0f) continue;
            timer -= dt;
            if (timer <= 0.0f) {
                fired = 1;
                timer = 0.0f;
            }
        }
    }
    if (!armed) return;
    const float now = GameAbsoluteTime();
    // The wait applies only after a first activation: with a delay of 2 and an activation at time
    // 10, Evaluate is not called again before 12. A subclass's remembered state therefore stands
    // still meanwhile, and a change made during the wait is noticed afterwards.
    if (delayTime > 0.0f && count > 0 && now - lastActivationTime < delayTime) return;
    if (!Evaluate()) return;
    if (delayTime > 0.0f) lastActivationTime = now;
    ++count;
    // With a limit of 3 the third success disarms the condition, but that success still gives its
    // pulse below.
    if (maxActivations != 0 && count >= maxActivations) armed = 0;
    if (activationDelayTime > 0.0f) {
        // Takes the first free slot. With all slots running, the activation has been counted but
        // starts no further pulse.
        for (float& timer : timers)
            if (timer == 0.0f) {
                timer = activationDelayTime;
                break;
            }
    } else {
        fired = 1;
    }
}

// The result is bare: Read has to fill it and Resolve has to bind it before its first Update. A
// number with no class gives null, which callers must test.
std::unique_ptr<CTriggerCondition> MakeTriggerCondition(int32_t type) {
    switch (type) {
        case kConditionAlways:
            return std::make_unique<CTriggerConditionAlways>();
        case kConditionNever:
            return std::make_unique<CTriggerConditionNever>();
        case kConditionActorInCameraView:
            return std::make_unique<CTriggerConditionActorInCameraView>();
        case kConditionActorViewing:
            return std::make_unique<CTriggerConditionActorViewing>();
        case kConditionMessage:
            return std::make_unique<CTriggerConditionMessage>();
        case kConditionActorInZone:
            return std::make_unique<CTriggerConditionActorInZone>();
        case kConditionZoneFire:
            return std::make_unique<CTriggerConditionZoneFire>();
        case kConditionCamera:
            return std::make_unique<CTriggerConditionCamera>();
        case kConditionZone:
            return std::make_unique<CTriggerConditionZone>();
        case kConditionInnerZone:
            return std::make_unique<CTriggerConditionInnerZone>();
        case kConditionBreak:
            return std::make_unique<CTriggerConditionBreak>();
        case kConditionShape:
            return std::make_unique<CTriggerConditionShape>();
        case kConditionCharactersDead:
            return std::make_unique<CTriggerConditionCharactersDead>();
        case kConditionHeroContext:
            return std::make_unique<CTriggerConditionHeroContext>();
        default:
            return nullptr;
    }
}

void CTriggerConditionItem::Read(CResourceBank* bank, const oxXMBNode& element) {
    const oxXMBNode trigger = element.GetChildByName("Trigger");
    const oxXMBNode variant = trigger.GetChildByName("if");
    // The number is kept even when no condition class exists for it, so a valid type does not
    // imply a condition.
    type = variant.GetChildCount() > 0 ? variant.GetChild(0).GetInt32() : -1;
    condition = MakeTriggerCondition(type);
    if (condition) condition->Read(bank, trigger.GetChildByName("then"));
}

// ---- Type 4 ---------------------------------------------------------------------------------------------

void CTriggerConditionMessage::Read(CResourceBank* bank, const oxXMBNode& node) {
    CTriggerCondition::Read(bank, node);
    messageId = XmbReadInt(node, "MessageId", -1);
    pending = 0;
}
void CTriggerConditionMessage::Reset() {
    CTriggerCondition::Reset();
    pending = 0;
}
// Takes the latch: messages that arrive between two evaluations, however many, give one
// activation. One that arrives while Update is holding evaluation back stays pending until
// Evaluate runs or Reset clears it.
bool CTriggerConditionMessage::Evaluate() {
    if (!pending) return false;
    pending = 0;
    return true;
}
void CTriggerConditionMessage::OnMessageId(int32_t number) {
    if (number == messageId) pending = 1;
}

// ---- Types 8 and 9 --------------------------------------------------------------------------------------

bool CTriggerEntityRef::Position(Vec4& out) const {
    if (!entity) return false;
    // With no body reference the entity's own origin is used. A reference that leads to no rigid
    // body makes the whole call fail; it does not fall back to the origin.
    if (bodyRef == 0) {
        out = entity->worldMatrix.r[3];
        return true;
    }
    if (!entity->body) return false;
    CPhysicsHitOwner owner;
    ResolvePhysBodyByHash(entity->body, bodyRef, owner, nullptr);
    if (!owner.rigidBody) return false;
    const kit::Vector4 p = owner.rigidBody->GetPosition();
    out = {p.x, p.y, p.z, 1.0f};
    return true;
}

void CTriggerConditionZone::Read(CResourceBank* bank, const oxXMBNode& node) {
    CTriggerCondition::Read(bank, node);
    userType = XmbReadInt(node, "UserType", 1);
    ReadEntityRefs(node, "ForbiddenEntities", forbidden);
    ReadEntityRefs(node, "ForcedEntities", forced);
    userFlags = ReadXmbInt(node, "UserFlags", 0);
    zoneId = ReadPropertyU64(node, "Zone");
    activationType = XmbReadInt(node, "ActivationType", 0);
    useVolumeCast = ReadPropertyBool(node, "UseVolumeCast", 0);
    forceOwnerOffAtTerm = ReadPropertyBool(node, "ForceOwnerOffAtTerm", 0);
}

// Drops every entity pointer gathered by evaluation, while the settings and the resolved
// references stay.
void CTriggerConditionZone::ClearRuntime() {
    found_.clear();
    receivers.clear();
    inside.clear();
    exited.clear();
}

void CTriggerConditionZone::Resolve(CResourceBank* bank) {
    for (auto* refs : {&forbidden, &forced})
        for (CTriggerEntityRef& ref : *refs)
            ref.entity = FindEntity(bank, ref.entityId);
    zone = bank && zoneId ? FindZone(bank, zoneId) : nullptr;
    // Comes after the zone lookup, since the shapes are made from the zone's volumes.
    BuildVolumeCast();
}

void CTriggerConditionZone::BuildVolumeCast() {
    // Lets go of earlier shapes first, so a repeated Resolve neither leaks them nor appends to
    // them.
    ReleaseVolumeCast();
    if (!useVolumeCast || !zone) return;
    // Each volume is cast as its own shape: a zone of unlike volumes is then seen as its point test sees it.
    for (uint32_t i = 0; i < zone->inclusiveCount + zone->exclusiveCount; ++i) {
        const ZoneVolume& volume =
            i < zone->inclusiveCount ? zone->inclusive[i] : zone->exclusive[i - zone->inclusiveCount];
        kit::Shape* shape = MakeVolumeShape(volume);
        if (!shape)
            ObjectLog().Error(
                "Trigger zone %016llx: volume %u has no size or place to cast and is not cast\n",
                static_cast<unsigned long long>(zoneId), i);
        // A null is stored too: the index is what ties a shape to its volume, inclusive volumes
        // first and exclusive ones after them. With 2 inclusive volumes, entry 2 is the first
        // exclusive one.
        volumeShapes.push_back(shape);
    }
}

void CTriggerConditionZone::ReleaseVolumeCast() {
    // The query lets go of its shape before the references are released, so it is not left
    // pointing at a freed one.
    volumeCast.SetShape(nullptr);
    for (kit::Shape* shape : volumeShapes)
        if (shape) shape->RemoveReference();
    volumeShapes.clear();
}

void CTriggerConditionZone::Unresolve() {
    // Has to come first, while the owner can still be told about entities that are inside.
    ForceOwnerOff();
    for (auto* refs : {&forbidden, &forced})
        for (CTriggerEntityRef& ref : *refs)
            ref.entity = nullptr;
    zone = nullptr;
    ReleaseVolumeCast();
}

// Works on the list that the point test has begun. An inclusive volume adds the accepted entities
// it touches, once each; an exclusive volume removes whatever it touches, even an entity whose
// origin passed the point test.
void CTriggerConditionZone::CastVolume(const ZoneVolume& volume, kit::Shape* shape, bool add,
                                       std::vector<CEntity*>& found) {
    Mat44 placement;
    float scale[3];
    // Placed anew on each call, so a volume attached to something moving is cast where it is now.
    if (!shape || !VolumePlacement(volume, zone->AttachedTransform(), placement, scale)) return;
    volumeCast.SetShape(shape);
    // Cast in place: the bodies the shape meets where it stands are the start contacts.
    volumeCast.SetTransform(placement);
    volumeCast.length = 0.0f;
    if (!volumeCast.Run(nullptr, CPhysicsCastQuery::kSort)) return;
    for (int32_t i = 0; i < volumeCast.HitCount(); ++i) {
        const oxPhysController* controller = volumeCast.GetHit(i)->owner.controller;
        auto* entity = static_cast<CEntity*>(controller ? controller->ownerEntity : nullptr);
        // Bodies without a controller, or whose controller has no owner, cannot be receivers.
        if (!entity) continue;
        if (!add)
            found.erase(std::remove(found.begin(), found.end(), entity), found.end());
        else if (Accepts(*entity) && !Contains(found, entity))
            found.push_back(entity);
    }
}

void CTriggerConditionZone::Term() {
    ForceOwnerOff();
}

void CTriggerConditionZone::ForceOwnerOff() {
    // Sent only when something is still inside. The camera mode never fills the inside list, so it
    // sends nothing.
    if (!forceOwnerOffAtTerm || inside.empty() || !owner) return;
    CMsgTriggerScenaricEvent off(0);
    off.Send(owner, owner);
}

void CTriggerConditionZone::Update() {
    // Cleared here and not in Evaluate, because the base may return without evaluating, and the
    // receivers of an earlier frame would then remain.
    receivers.clear();
    CTriggerCondition::Update();
}

void CTriggerConditionZone::SetArmed(bool on) {
    // Compared before the base call overwrites armed. A real change forgets who was inside, so an
    // entity standing in the zone counts as entering again after rearming; setting the same state
    // twice keeps the lists.
    if (armed != (on ? 1 : 0)) {
        inside.clear();
        exited.clear();
        cameraWasInside = 0;
    }
    CTriggerCondition::SetArmed(on);
}

bool CTriggerConditionZone::Accepts(CEntity& entity) const {
    // A forced list is the whole answer: neither the user type nor the forbidden list is looked at
    // when it has entries.
    if (!forced.empty()) {
        for (const CTriggerEntityRef& ref : forced)
            if (ref.entity == &entity) return true;
        return false;
    }
    if (userType < 0 || userType > 3 || !entity.IsKindOf(kUserTypeCodes[userType])) return false;
    for (const CTriggerEntityRef& ref : forbidden)
        if (ref.entity == &entity) return false;
    return true;
}

bool CTriggerConditionZone::Evaluate() {
    if (!zone) return false;
    // Bit 0 tests the current camera's position instead of entities, and this path leaves the
    // receivers empty.
    if (userFlags & 1) {
        if (!g_CameraManager.CurrentCamera()) return false;
        const bool in = zone->ContainsPoint(g_CameraManager.view.r[3]) != nullptr;
        bool answer = false;
        if (in) {
            // Activation type 0 is entry, 1 is exit and 2 is every evaluation inside. For out, in,
            // in, out, type 0 fires on the second, type 2 on the second and third, and type 1 on
            // the fourth.
            answer = activationType == 2 || (activationType == 0 && !cameraWasInside);
            cameraWasInside = 1;
        } else {
            answer = activationType == 1 && cameraWasInside;
            cameraWasInside = 0;
        }
        return answer;
    }
    // A member is reused so that its storage survives from frame to frame instead of being
    // allocated again.
    std::vector<CEntity*>& found = found_;
    found.clear();
    if (forced.empty()) {
        if (userType == 3) {
            CEntity* hero = TriggerWorld().Hero();
            if (hero && zone->ContainsPoint(hero->worldMatrix.r[3])) found.push_back(hero);
        } else if (zone->IsActive()) {
            // Every actor each frame, for every zone trigger: the zone's box, held here, turns nearly all
            // of them away before the full test (an inactive zone holds none).
            Vec4 min, max;
            const bool boxed = zone->PointBox(min, max);
            for (CEntity* actor : ListedActors()) {
                if (!actor) continue;
                const Vec4& p = actor->worldMatrix.r[3];
                if (boxed &&
                    (p.x < min.x || p.x > max.x || p.z < min.z || p.z > max.z || p.y < min.y || p.y > max.y))
                    continue;
                // Kind and forbidden list are not checked yet; the loop over found does that for
                // the few that pass the position test.
                if (zone->ContainsPoint(p)) found.push_back(actor);
            }
        }
    } else {
        for (const CTriggerEntityRef& ref : forced) {
            Vec4 position;
            // Two references may name the same entity through different bodies. One body inside is
            // enough, and the entity is listed once.
            if (ref.Position(position) && zone->ContainsPoint(position) && !Contains(found, ref.entity))
                found.push_back(ref.entity);
        }
    }
    // The shapes were made for the volumes the zone had at Resolve.
    if (!volumeShapes.empty() && zone->IsActive() &&
        volumeShapes.size() == size_t(zone->inclusiveCount) + zone->exclusiveCount) {
        // All inclusive volumes run before any exclusive one, so an exclusion also removes what a
        // later inclusive volume would have added.
        for (uint32_t i = 0; i < zone->inclusiveCount; ++i)
            CastVolume(zone->inclusive[i], volumeShapes[i], true, found);
        for (uint32_t i = 0; i < zone->exclusiveCount; ++i)
            CastVolume(zone->exclusive[i], volumeShapes[zone->inclusiveCount + i], false, found);
    }
    exited.clear();
    // With A and B inside and now B and C found, A goes to exited, B stays and C is new. Type 0
    // then gives C as receiver, type 2 gives B and C, and type 1 gives A.
    for (CEntity* entity : inside)
        if (!Contains(found, entity)) exited.push_back(entity);
    inside.erase(
        std::remove_if(inside.begin(), inside.end(), [&](CEntity* e) { return Contains(exited, e); }),
        inside.end());
    bool answer = false;
    for (CEntity* entity : found) {
        if (!Accepts(*entity)) continue;
        const bool wasInside = Contains(inside, entity);
        if (activationType == 2 || (activationType == 0 && !wasInside)) {
            receivers.push_back(entity);
            answer = true;
        }
        // Recorded for every activation type, as the exit case needs to know who had been inside.
        if (!wasInside) inside.push_back(entity);
    }
    if (activationType == 1)
        for (CEntity* entity : exited)
            if (Accepts(*entity)) {
                receivers.push_back(entity);
                answer = true;
            }
    return answer;
}

void CTriggerConditionInnerZone::Read(CResourceBank* bank, const oxXMBNode& node) {
    CTriggerConditionZone::Read(bank, node);
    innerZoneId = ReadPropertyU64(node, "InnerZone");
}
// The base binds the outer zone, the entity references and the cast shapes; an inner id of 0
// leaves only innerZone null.
void CTriggerConditionInnerZone::Resolve(CResourceBank* bank) {
    CTriggerConditionZone::Resolve(bank);
    innerZone = bank && innerZoneId ? FindZone(bank, innerZoneId) : nullptr;
}
void CTriggerConditionInnerZone::Unresolve() {
    CTriggerConditionZone::Unresolve();
    innerZone = nullptr;
}

// ---- Type 10 --------------------------------------------------------------------------------------------

void CTriggerConditionBreak::Read(CResourceBank* bank, const oxXMBNode& node) {
    CTriggerCondition::Read(bank, node);
    entityId = ReadPropertyU64(node, "EntityToListen");
    const oxXMBNode name = node.GetChildByName("ConstraintName");
    // Only a single string value is read as the name; an array or another type counts as an empty
    // one.
    const char* text = name.GetType() == kXmbString && !name.IsArray() && name.HasValue()
                           ? reinterpret_cast<const char*>(name.GetValue())
                           : "";
    constraintHash = HashStringUpper64(text, int32_t(std::strlen(text)));
    onlyAtBreak = ReadPropertyBool(node, "OnlyTriggsAtBreak", 1);
    minMagnitude = XmbReadFloat(node, "MinBreakMagnitude", 0.0f);
}
void CTriggerConditionBreak::Resolve(CResourceBank* bank) {
    entity = FindEntity(bank, entityId);
    // A break noted for an earlier entity must not count for the new one. Listening does not begin
    // here but in Arm, which needs the entity found above.
    ClearBreakState();
}
void CTriggerConditionBreak::Arm() {
    // Without a physics controller the condition never fires.
    StopListening();
    if (!entity || !entity->body) return;
    // The controller is remembered only if it accepted the listener, so StopListening has nothing
    // to undo otherwise.
    if (entity->body->AddListener(&listener)) controller = entity->body;
}
void CTriggerConditionBreak::StopListening() {
    // Asks first, since the controller may no longer have the listener.
    if (controller && controller->HasListener(&listener)) controller->RemoveListener(&listener);
    controller = nullptr;
}
void CTriggerConditionBreak::Unresolve() {
    StopListening();
    entity = nullptr;
}
void CTriggerConditionBreak::Reset() {
    CTriggerCondition::Reset();
    ClearBreakState();
}
void CTriggerConditionBreak::ClearBreakState() {
    broken = previousBroken = 0;
    magnitude = 0.0f;
}
// The controller may hold several constraints, so the report is matched by looking up the named
// one and comparing it with the broken one. Others are ignored. The break is only noted here;
// Evaluate turns it into an activation.
void CTriggerConditionBreak::OnConstraintBroken(const oxPhysConstraintBreakInfo& info) {
    auto* pure = dynamic_cast<oxPhysControllerPureDyn*>(controller);
    int32_t index;
    if (!pure || !pure->system || !info.constraint ||
        !pure->system->FindConstraintByHash(constraintHash, index) ||
        pure->system->GetConstraint(index) != info.constraint)
        return;
    broken = 1;
    magnitude = info.impulse;
}
bool CTriggerConditionBreak::Evaluate() {
    // A constraint put back together since it broke ends the break.
    if (broken) {
        auto* pure = dynamic_cast<oxPhysControllerPureDyn*>(controller);
        if (pure && !pure->IsConstraintBroken(constraintHash)) broken = 0;
    }
    const uint8_t state = broken;
    bool answer;
    // A minimum of 0 or less accepts any break. With a minimum of 50, an impulse of 80 passes and
    // one of 30 does not.
    const bool strongEnough = minMagnitude <= 0.0f || magnitude >= minMagnitude;
    if (!onlyAtBreak)
        answer = state && strongEnough;
    else
        answer = state && !previousBroken && strongEnough;
    // Remembered even for a break that was too weak, so with onlyAtBreak each break is judged
    // once. The constraint has to be seen whole again before another break can fire.
    previousBroken = state;
    return answer;
}

// ---- Type 6 ---------------------------------------------------------------------------------------------

void CTriggerConditionZoneFire::Read(CResourceBank* bank, const oxXMBNode& node) {
    CTriggerCondition::Read(bank, node);
    zoneId = ReadPropertyU64(node, "Zone");
}
void CTriggerConditionZoneFire::Resolve(CResourceBank* bank) {
    zone = bank && zoneId ? FindZone(bank, zoneId) : nullptr;
    slots[0] = slots[1] = Slot{};
    // Must follow the zone lookup, because Reset copies the zone's box.
    Reset();
}
void CTriggerConditionZoneFire::Unresolve() {
    zone = nullptr;
}
void CTriggerConditionZoneFire::Reset() {
    CTriggerCondition::Reset();
    slots[0] = slots[1] = Slot{};
    if (zone) {
        // The queries use this copy, taken at Reset, and not the zone's box at the time of each
        // evaluation.
        boxMin = zone->boxMin;
        boxMax = zone->boxMax;
    }
}
// Fire queries are answered later, so the result belongs to a query sent in an earlier evaluation,
// and the first evaluation is always false. One goes out in slot 0; if it has no answer by the
// next evaluation, a second goes out in slot 1, and at most two wait at once.
bool CTriggerConditionZoneFire::Evaluate() {
    if (!zone) return false;
    CTriggerWorld& world = TriggerWorld();
    bool result = false, answeredA = false;
    bool hit = false;
    if (slots[0].ticket >= 0 && world.FetchFireBoxQuery(slots[0].ticket, hit)) {
        result = hit;
        slots[0] = Slot{};
        answeredA = true;
    }
    // Only one answer is taken per evaluation. If slot 0 has answered, slot 1 keeps its ticket for
    // the next one, so its result does not overwrite the first.
    if (slots[1].ticket >= 0 && !answeredA && world.FetchFireBoxQuery(slots[1].ticket, hit)) {
        result = hit;
        slots[1] = Slot{};
    }
    // Runs after fetching, so an answer that arrives at the age limit is still used. A ticket past
    // the limit is given up, which keeps unanswered queries from blocking both slots.
    for (Slot& slot : slots)
        if (slot.ticket >= 0 && ++slot.age > kMaxTicketAge) slot = Slot{};
    Slot* free = slots[0].ticket < 0 ? &slots[0] : (slots[1].ticket < 0 ? &slots[1] : nullptr);
    if (free) {
        // A negative ticket marks a free slot, so if none is granted the slot is simply tried
        // again next time.
        free->ticket = world.SubmitFireBoxQuery(boxMin, boxMax);
        free->age = 0;
    }
    return result;
}

// ---- Type 13 --------------------------------------------------------------------------------------------

void CTriggerConditionHeroContext::Read(CResourceBank* bank, const oxXMBNode& node) {
    CTriggerCondition::Read(bank, node);
    // Starts from a fresh context so that nothing from an earlier Read remains.
    context = CCameraContextCondition{};
    context.Read(node.GetChildByName("HeroContext"));
    whenInvalid = ReadPropertyBool(node, "TriggsWhenInvalid", 0);
}
void CTriggerConditionHeroContext::Resolve(CResourceBank*) {
    // Makes the next evaluation ignore previousValid, which may still hold a value from before.
    first = 1;
}
void CTriggerConditionHeroContext::Reset() {
    CTriggerCondition::Reset();
    first = 1;
}
bool CTriggerConditionHeroContext::Evaluate() {
    const bool valid = CameraContextBecomesValid(context);
    // Fires on a change, or at the first evaluation if the state wanted already holds. For valid,
    // valid, invalid, valid, the normal case fires on the first and fourth; with whenInvalid it
    // can fire only on the third, if CameraContextBecomesInvalid agrees.
    bool answer;
    if (!whenInvalid)
        answer = valid && (!previousValid || first);
    else
        answer = CameraContextBecomesInvalid(context) && (previousValid || first);
    // Stored whatever the answer was, so the next evaluation compares with this one and not with
    // the last that fired.
    previousValid = valid ? 1 : 0;
    first = 0;
    return answer;
}
