/*
 * Moves a character as a kit proxy whose shape is one of several phantoms. Create fills the shape
 * slots and makes or borrows a proxy and a listener; in phase 0 Update hands the requested
 * velocities to the proxy, integrates it and reads back what came out. The position lives in the
 * proxy and the rotation in orientation_, and GetTransform joins them with the active slot's
 * offset_. SwitchShape swaps phantoms while keeping the character in place, and Detach ends the
 * links between all of these.
 */
#include "engine/physics/controllers/phys_character.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/kit/kit_convert.h"

namespace {

constexpr int32_t kCastIterations = 10;
constexpr float kTurnComponent = 0.00001f;
constexpr float kTurnLength = 0.0001f;
constexpr float kFreeDistance = 0.01f;
constexpr uint32_t kLayerBits = 0x1F;

// A property holding 0 counts as no controller, since Detach writes 0 and leaves the property in
// place.
bool CarriesController(const kit::WorldObject* object) {
    return object && object->HasProperty(kPhysPropertyController) &&
           object->GetProperty(kPhysPropertyController) != 0;
}

}  // namespace

// ---- Proxy -----------------------------------------------------------------------------------------------

oxPhysCharacterProxy::oxPhysCharacterProxy(const kit::CharacterProxyInfo& info, oxPhysControllerCharacter* o)
    : kit::CharacterProxy(info), owner(o) {}

bool oxPhysCharacterProxy::FilterContact(const kit::CdPoint& point) const {
    const kit::WorldObject* other = point.object;
    // A keyframed character passes through whatever has a controller and collides with all else,
    // without asking AcceptContact.
    if (owner && (owner->GetFlags() & oxPhysControllerCharacter::kFlagKeyframed))
        return !CarriesController(other);
    oxPhysController* c = other ? GetPhysControllerOfObject(other) : nullptr;
    const bool phantom = other && other->GetKind() == kit::WorldObject::Kind::kPhantom;
    // Phantoms count only when they are another character's volume.
    if (phantom && (!c || c == owner || c->GetType() != kPhysKindCharacter)) return false;
    // An effector's phantom was already refused above; this also drops its trigger body, which
    // carries the same controller.
    if (c && c->GetType() == kPhysKindEffector) return false;
    return AcceptContact(point);
}

// The kit moves the position; the turn is applied afterwards through the owner, because the
// rotation is kept there and not in the proxy.
void oxPhysCharacterProxy::Integrate(const Vec4& gravity, const oxPhysStepInfo& step,
                                     int32_t castIterations) {
    (void)gravity;  // the proxy moves by the velocity it is given; the game adds gravity to it
    // The filter and the turn need the controller: a bare proxy is not integrated.
    if (!owner) return;
    SetMaxCastIterations(castIterations);
    kit::CharacterProxy::Integrate(step.stepTime);
    Vec4 w = angularVelocity_;
    w.w = 0;
    const float length = std::sqrt(Vec4DotXYZ(w, w));
    const bool turning =
        std::fabs(w.x) > kTurnComponent || std::fabs(w.y) > kTurnComponent || std::fabs(w.z) > kTurnComponent;
    // Very slow turns are dropped, which also keeps the division by length below away from zero.
    if (!turning || length <= kTurnLength) return;
    // The angle is rate times step time: a length of 3 over a step of 0.02 turns by 0.06.
    const Mat44 turn = Mat44FromAxisAngle(Vec4Scale(w, 1.0f / length), length * step.stepTime);
    Mat44 t;
    owner->GetTransform(t);
    owner->SetTransform(Mat44Mul(turn, t));
}

// ---- Controller ------------------------------------------------------------------------------------------

oxPhysControllerCharacter::~oxPhysControllerCharacter() {
    Detach();
}

// Refuses while a phantom is active, so Detach must come before a second Create. Slots may be
// empty except the one at `index`.
bool oxPhysControllerCharacter::Create(kit::Phantom* const phantoms[kShapeSlots], int32_t index,
                                       const oxPhysCharacterCreateInfo& info) {
    if (active_ || !phantoms || index < 0 || index >= kShapeSlots || !phantoms[index]) return false;
    const Mat44 entityInverse = Mat44InverseRigid(info.transform);
    for (int i = 0; i < kShapeSlots; ++i) {
        oxPhysCharacterShapeSlot& slot = slots_[i];
        slot.phantom = phantoms[i];
        slot.offset = kMat44Identity;
        if (!slot.phantom) continue;
        // The phantom's frame in the entity's, kept to its turn about Y.
        const Mat44 r = Mat44Mul(PhysFromKit(slot.phantom->GetTransform()), entityInverse);
        // Rounding can push the element just past 1, where acos gives NaN, hence the clamp.
        float angle = std::acos(std::clamp(r.r[2].z, -1.0f, 1.0f));
        if (r.r[2].x > 0) angle = -angle;
        const float c = std::cos(angle), s = std::sin(angle);
        Mat44 y = kMat44Identity;
        y.r[0] = {c, 0, -s, 0};
        y.r[2] = {s, 0, c, 0};
        y.r[3] = r.r[3];
        slot.offset = Mat44InverseRigid(y);
        slot.offset.r[3].w = 1.0f;
        if (slot.phantom->HasProperty(kPhysPropertyController))
            slot.phantom->EditProperty(kPhysPropertyController, reinterpret_cast<uint64_t>(this));
    }
    activeIndex_ = initialIndex_ = index;
    active_ = slots_[index].phantom;
    offset_ = slots_[index].offset;
    orientation_ = info.transform;
    if (ownsListener_) delete listener_;
    // A listener from the caller is only linked to this controller and is never deleted here;
    // ownsListener_ records which case holds for Detach.
    if (info.listener) {
        listener_ = info.listener;
        listener_->owner = this;
        ownsListener_ = false;
    } else {
        listener_ = new oxPhysCharacterListener(this);
        ownsListener_ = true;
    }
    if (ownsProxy_ && proxy_) proxy_->RemoveReference();
    // A borrowed proxy is used as the caller set it up: the mass and friction in `info` are not
    // applied to it, nor is the listener added here.
    if (info.proxy) {
        proxy_ = info.proxy;
        proxy_->owner = this;
        ownsProxy_ = false;
        return true;
    }
    kit::CharacterProxyInfo cinfo;
    FillProxyCinfo(cinfo, active_, info);
    proxy_ = new oxPhysCharacterProxy(cinfo, this);
    proxy_->AddListener(listener_);
    ownsProxy_ = true;
    return true;
}

bool oxPhysControllerCharacter::CreateWithPhantom(kit::Phantom* phantom,
                                                  const oxPhysCharacterCreateInfo& info) {
    if (active_) return false;
    // The remaining slots become null, so SwitchShape refuses every index but 0. A null phantom
    // makes Create fail.
    kit::Phantom* phantoms[kShapeSlots] = {phantom};
    return Create(phantoms, 0, info);
}

void oxPhysControllerCharacter::FillProxyCinfo(kit::CharacterProxyInfo& out, kit::Phantom* phantom,
                                               const oxPhysCharacterCreateInfo& info) const {
    // The proxy starts where the phantom stands, not at the position in info.transform.
    const kit::Vector4 p = phantom ? phantom->GetTransform().rows[3] : kit::Vector4{0, 0, 0, 1};
    out.position = {p.x, p.y, p.z, 1};
    out.characterMass = info.characterMass;
    out.dynamicFriction = info.dynamicFriction;
    out.staticFriction = info.staticFriction;
    out.userPlanes = 4;
    out.up = {0, 1, 0, 0};
    out.shapePhantom = phantom;
}

void oxPhysControllerCharacter::Detach() {
    if (!active_) return;
    // Clears the controller in every slot, not just the active one, so lookups from a phantom stop
    // leading here. The phantoms are neither released nor taken out of their world by this
    // function.
    for (oxPhysCharacterShapeSlot& slot : slots_)
        if (slot.phantom && slot.phantom->HasProperty(kPhysPropertyController))
            slot.phantom->EditProperty(kPhysPropertyController, 0);
    // The proxy goes before the listener: a borrowed proxy lives on and must have let go of the
    // listener before that is deleted.
    if (proxy_) {
        if (ownsProxy_) {
            proxy_->RemoveReference();
        } else {
            proxy_->RemoveListener(listener_);
            proxy_->owner = nullptr;
        }
        proxy_ = nullptr;
    }
    if (listener_) {
        if (ownsListener_)
            delete listener_;
        else
            listener_->owner = nullptr;
        listener_ = nullptr;
    }
    ownsProxy_ = ownsListener_ = false;
    active_ = nullptr;
}

void oxPhysControllerCharacter::Reset(const Mat44& transform) {
    SetTransform(transform);
    // Requests are zeroed along with the results; otherwise the next phase 0 would set the old
    // velocity again.
    requestedLinear_ = linear_ = requestedAngular_ = angular_ = kVec4Zero;
    if (proxy_) {
        proxy_->SetLinearVelocity({0, 0, 0, 0});
        proxy_->SetAngularVelocity(kVec4Zero);
    }
}

void oxPhysControllerCharacter::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (phase == 0 && proxy_ && active_ && active_->GetWorld()) {
        // The request is set anew each step and the outcome goes to linear_ only. A character
        // asking for 5 against a wall may end with 0, yet asks for 5 again next step.
        proxy_->SetLinearVelocity(PhysToKit(requestedLinear_));
        proxy_->SetAngularVelocity(requestedAngular_);
        const Vec4 gravity =
            (flags_ & kFlagNoGravity) ? kVec4Zero : PhysFromKit(active_->GetWorld()->GetGravity(), 0);
        proxy_->Integrate(gravity, step, kCastIterations);
        linear_ = PhysFromKit(proxy_->GetLinearVelocity(), 0);
        angular_ = proxy_->GetAngularVelocity();
        angular_.w = 0;
    }
    oxPhysController::Update(phase, step, extra);
}

// Copies the proxy's velocities into the results without touching the requests, so the next Update
// still starts from those.
void oxPhysControllerCharacter::ReadBackVelocities() {
    if (!proxy_) return;
    linear_ = PhysFromKit(proxy_->GetLinearVelocity(), 0);
    angular_ = proxy_->GetAngularVelocity();
    angular_.w = 0;
}

// Only the active shape's phantom enters the world; SwitchShape brings in another when it is
// needed.
void oxPhysControllerCharacter::AddToWorld(kit::World* world) {
    if (world && active_ && !active_->GetWorld()) world->AddPhantom(active_);
}

// Unlike the effector's version this respects the argument: a phantom in another world is left
// there.
void oxPhysControllerCharacter::RemoveFromWorld(kit::World* world) {
    if (world && active_ && active_->GetWorld() == world) world->RemovePhantom(active_);
}

bool oxPhysControllerCharacter::IsInWorld(const kit::World* world) const {
    return active_ && active_->GetWorld() == world;
}

void oxPhysControllerCharacter::SetPosition(const Vec4& position) {
    if (!proxy_) return;
    // The proxy sits at the entity's position less the offset, which GetTransform puts back. With
    // an offset 1 up, asking for height 5 places the proxy at 4, and an upright character reads 5
    // again.
    proxy_->SetPosition(
        {position.x - offset_.r[3].x, position.y - offset_.r[3].y, position.z - offset_.r[3].z, 1});
}

void oxPhysControllerCharacter::GetPosition(Vec4& out) const {
    Mat44 t;
    GetTransform(t);
    out = t.r[3];
}

void oxPhysControllerCharacter::SetTransform(const Mat44& transform) {
    // Keeps the whole matrix, but while there is a proxy GetTransform replaces the position row
    // with the proxy's.
    orientation_ = transform;
    SetPosition(transform.r[3]);
}

void oxPhysControllerCharacter::GetTransform(Mat44& out) const {
    Mat44 t = orientation_;
    if (proxy_) {
        const kit::Vector4 p = proxy_->GetPosition();
        t.r[3].x = p.x;
        t.r[3].y = p.y;
        t.r[3].z = p.z;
    }
    out = Mat44Mul(offset_, t);
}

float oxPhysControllerCharacter::GetMass() const {
    return proxy_ ? proxy_->GetInfo().characterMass : 0.0f;
}

void oxPhysControllerCharacter::SetCollisionLayer(uint32_t layer) {
    if (!active_ || layer == GetCollisionLayer()) return;
    active_->SetFilterInfo((active_->GetFilterInfo() & ~kLayerBits) | (layer & kLayerBits));
    UpdateCollisionFilter();
}

uint32_t oxPhysControllerCharacter::GetCollisionLayer() const {
    // With no phantom the answer is all ones, which no real layer (0 to 31) can equal.
    return active_ ? active_->GetFilterInfo() & kLayerBits : 0xFFFFFFFFu;
}

// The only effect is the flag FilterContact reads; every kind other than keyframed clears it.
void oxPhysControllerCharacter::SetMotionType(uint32_t kind) {
    if (kind == kPhysMotionKeyframed)
        flags_ |= kFlagKeyframed;
    else
        flags_ &= ~kFlagKeyframed;
}

void oxPhysControllerCharacter::UpdateCollisionFilter() {
    if (active_ && active_->GetWorld())
        active_->GetWorld()->UpdateCollisionFilter(active_, kit::FilterUpdateMode::kFull);
}

bool oxPhysControllerCharacter::SwitchShape(kit::World* world, int32_t index, bool test) {
    if (index < 0 || index >= kShapeSlots || !slots_[index].phantom || !proxy_ || !world) return false;
    // Read before the swap, because the position depends on offset_, which the swap changes.
    Vec4 p, v, w;
    GetPosition(p);
    GetLinearVelocity(v);
    GetAngularVelocity(w);
    const int32_t oldIndex = activeIndex_;
    kit::Phantom* oldPhantom = active_;
    auto use = [&](int32_t slot, kit::Phantom* from) {
        if (from && from->GetWorld() == world) world->RemovePhantom(from);
        active_ = slots_[slot].phantom;
        activeIndex_ = slot;
        proxy_->SetShapePhantom(active_);
        world->AddPhantom(active_);
        // The offset must change before SetPosition, which subtracts it. At height 5, going from
        // an offset of 1 to 0.5 moves the proxy from 4 to 4.5 and leaves the entity where it was.
        offset_ = slots_[slot].offset;
        SetPosition(p);
        SetLinearVelocity(v);
        SetAngularVelocity(w);
    };
    use(index, oldPhantom);
    // The test runs after the swap because it queries the phantom's own world, and a phantom in no
    // world counts as free. On failure the same steps run backwards with the old slot.
    if (test && !IsShapeFree(active_)) {
        use(oldIndex, active_);
        return false;
    }
    return true;
}

bool oxPhysControllerCharacter::IsShapeFree(kit::Phantom* phantom) {
    kit::World* world = phantom ? phantom->GetWorld() : nullptr;
    if (!world) return true;
    kit::AllCdPointCollector points;
    world->GetClosestPoints(*phantom, kFreeDistance, points);
    for (const kit::CdPoint& point : points.points)
        if (point.object != phantom && point.distance < kFreeDistance) return false;
    return true;
}

oxPhysControllerCharacter* oxPhysControllerCharacter::GetCharacterControllerOfCollidable(
    const kit::WorldObject* object) {
    oxPhysController* c = object ? GetPhysControllerOfObject(object) : nullptr;
    // Other controllers give null, so callers can pass any object, null included.
    return c && c->IsType(kPhysKindCharacter) ? static_cast<oxPhysControllerCharacter*>(c) : nullptr;
}
