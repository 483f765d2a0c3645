/*
 * Builds a volume out of a phantom and turns what overlaps it into calls of the subclass's
 * On...Inside methods. Attach makes the phantom or takes the caller's, and for trigger kind 0 adds
 * a keyframed body and a listener that notes entering characters. In phase 2 Update copies the
 * phantom's overlaps and passes candidates through ClosestPoint, so overlapping the box is not
 * enough to be reported. Movement, layer and owner changes go to phantom and body alike, which
 * keeps the two together. Deactivate takes down what Attach built, and the destructor runs it.
 */
#include "engine/physics/controllers/effector.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_filter.h"
#include "engine/physics/liquid/liquid_surface.h"

// ---- Companion classes

void oxPhysControllerEffector::_VirtualShape::GetAabb(kit::Vector4& min, kit::Vector4& max) const {
    // Read from the effector on each call, so the box follows halfExtents and is centred on the
    // phantom's origin: 2, 1, 3 give corners -2, -1, -3 and 2, 1, 3.
    const float* h = effector_->halfExtents;
    min = {-h[0], -h[1], -h[2], 1};
    max = {h[0], h[1], h[2], 1};
}

// Writes one result per sphere, no-contact answers included, so `out` needs room for `count`
// entries. The tolerance and the pair state are not used.
void oxPhysControllerEffector::_VirtualShape::CollideSpheres(const kit::Vector4* spheres, int count, float,
                                                             kit::Vector4* out, void*) const {
    for (int i = 0; i < count; ++i)
        routine_(effector_, spheres[i], out[i]);
}

void oxPhysControllerEffector::_TriggerCharacter::CollidableAdded(kit::Phantom&, kit::WorldObject& object) {
    const oxPhysController* c = GetPhysControllerOfObject(&object);
    if (c && c->GetType() == kPhysKindCharacter) inside.push_back(&object);
}

void oxPhysControllerEffector::_TriggerCharacter::CollidableRemoved(kit::Phantom&, kit::WorldObject& object) {
    const oxPhysController* c = GetPhysControllerOfObject(&object);
    if (!c || c->GetType() != kPhysKindCharacter) return;
    // A character that Update has already reported is no longer in the list, so finding nothing is
    // normal here.
    auto it = std::find(inside.begin(), inside.end(), &object);
    if (it == inside.end()) return;
    *it = inside.back();
    // Overwriting with the last entry avoids shifting the rest; the list therefore keeps no order.
    inside.pop_back();
}

// ---- Effector

oxPhysControllerEffector::~oxPhysControllerEffector() {
    // A virtual call from a destructor stops at this class, so a subclass's own Deactivate does
    // not run here.
    Deactivate();
}

void oxPhysControllerEffector::DefaultSphereTest(oxPhysControllerEffector* effector, const kit::Vector4& s,
                                                 kit::Vector4& out) {
    const float R = effector->shapeParams[0];
    const float r = s.w;
    const float lengthSq = s.x * s.x + s.y * s.y + s.z * s.z;
    // A sphere no larger than the ball counts only when it lies wholly inside. With R 5 and r 1
    // the centre may be up to 4 away: at 3 the distance is 3 - 5 = -2, at 4.5 there is no contact
    // (20.25 > 16).
    if (lengthSq > (R - r) * (R - r)) {
        out = {0, 1, 0, kEffectorNoContact};
        return;
    }
    const float length = std::sqrt(lengthSq);
    // Too near the centre there is no usable direction and the division would blow up, so the
    // normal falls back to straight up.
    if (length <= 0.001f) {
        out = {0, 1, 0, length - R};
    } else {
        out = {s.x / length, s.y / length, s.z / length, length - R};
    }
}

bool oxPhysControllerEffector::Attach(const oxPhysEffectorAttachInfo& info, kit::World* world, bool addNow) {
    if (phantom_) return false;
    for (int i = 0; i < 4; ++i) {
        initialShapeParams[i] = shapeParams[i] = info.shapeParams[i];
        halfExtents[i] = info.halfExtents[i];
    }
    const kit::Transform at = PhysToKit(info.transform);
    // A routine wins over a supplied phantom, which is used only when no routine is given. It is
    // then shared: this object adds its own reference and Deactivate gives that one back.
    if (!info.routine && info.phantom) {
        phantomMode_ = 1;
        phantom_ = info.phantom;
        phantom_->AddReference();
    } else {
        phantomMode_ = 0;
        virtualShape_ = new _VirtualShape(this, info.routine ? info.routine : &DefaultSphereTest);
        virtualKitShape_ = kit::CreateUserShape(virtualShape_);
        phantom_ = kit::Phantom::CreateShape(virtualKitShape_, at, 0);
        // The property is created empty; SetOwnerProperty later edits the controller's address
        // into it.
        phantom_->SetProperty(kPhysPropertyController, 0);
    }
    // Any other kind leaves tracker_ and triggerBody_ null, and Update takes the null body as the
    // sign to report everything on each phase 2.
    if (info.triggerKind == 0) {
        // The trigger body never touches anything: it stands for the volume in the world and carries the
        // controller; entries are found from the phantom's overlaps.
        tracker_ = new _TriggerCharacter();
        phantom_->AddOverlapListener(tracker_);
        trigger_ = new oxPhysSilentShapeQueries({-halfExtents[0], -halfExtents[1], -halfExtents[2], 1},
                                                {halfExtents[0], halfExtents[1], halfExtents[2], 1});
        triggerKitShape_ = kit::CreateUserShape(trigger_);
        kit::BodyInfo body;
        body.shape = triggerKitShape_;
        body.transform = at;
        body.motionType = kit::kMotionKeyframed;
        body.quality = kit::kQualityKeyframed;
        // Starts the body in the phantom's layer; SetCollisionLayer later changes both.
        body.filterInfo = phantom_->GetFilterInfo();
        triggerBody_ = kit::Body::Create(body);
        if (triggerBody_) triggerBody_->SetProperty(kPhysPropertyController, 0);
    }
    if (addNow) AddToWorld(world);
    return true;
}

// The order matters: objects leave their world before their reference goes, the kit shapes are
// released before the query objects they call are deleted, and the listener is unhooked before its
// deletion because a shared phantom may live on. Pointers are nulled, so a second call finds
// nothing to do.
void oxPhysControllerEffector::Deactivate() {
    if (triggerBody_) {
        if (kit::World* w = triggerBody_->GetWorld()) w->RemoveBody(triggerBody_);
        triggerBody_->RemoveReference();
        triggerBody_ = nullptr;
    }
    if (triggerKitShape_) triggerKitShape_->RemoveReference();
    triggerKitShape_ = nullptr;
    delete trigger_;
    trigger_ = nullptr;
    if (tracker_ && phantom_) phantom_->RemoveOverlapListener(tracker_);
    delete tracker_;
    tracker_ = nullptr;
    if (phantom_) {
        // Only a phantom made here is taken out of its world; a supplied one stays where its owner
        // put it.
        if (phantomMode_ == 0)
            if (kit::World* w = phantom_->GetWorld()) w->RemovePhantom(phantom_);
        phantom_->RemoveReference();
        phantom_ = nullptr;
    }
    if (virtualKitShape_) virtualKitShape_->RemoveReference();
    virtualKitShape_ = nullptr;
    delete virtualShape_;
    virtualShape_ = nullptr;
    inside_.clear();
}

// Restores the shape parameters given to Attach, not halfExtents. inside_ is kept, so an object
// still overlapping afterwards is not a new entry.
void oxPhysControllerEffector::Reset(const Mat44& transform) {
    for (int i = 0; i < 4; ++i)
        shapeParams[i] = initialShapeParams[i];
    SetTransform(transform);
}

bool oxPhysControllerEffector::ClosestPoint(kit::WorldObject& collidable, kit::CdPoint& out) {
    if (!phantom_) return false;
    kit::ClosestCdPointCollector collector;
    PhysPhantomClosestPoints(*phantom_, collidable, 0.0f, collector, scratch_);
    // Without a hit `out` is left unwritten, so callers must check the result first.
    if (!collector.HasHit()) return false;
    out = collector.point;
    return true;
}

void oxPhysControllerEffector::ReportCollidable(kit::WorldObject& collidable) {
    kit::CdPoint hit;
    if (!ClosestPoint(collidable, hit)) return;
    const Vec4 point = PhysFromKit(hit.position, 1);
    const Vec4 normal = PhysFromKit(hit.normal, 0);
    if (collidable.GetKind() == kit::WorldObject::Kind::kBody) {
        // A body is reported only when a pure-dynamics controller owns it; the hash tells the
        // subclass which of that controller's bodies it is.
        oxPhysController* c = GetPureDynControllerOfObject(&collidable);
        if (!c) return;
        const uint64_t hash = static_cast<oxPhysControllerPureDyn*>(c)->GetBodyHash(&collidable);
        OnBodyInside(c, hash, point, normal, hit.distance);
        return;
    }
    oxPhysController* c = GetPhysControllerOfObject(&collidable);
    if (!c) return;
    if (c->GetType() == kPhysKindCharacter) {
        OnCharacterInside(c, point, normal, hit.distance);
    } else if (c->GetType() == kPhysKindLiquid) {
        OnLiquidInside(static_cast<oxPhysControllerLiquidSurface*>(c), point, normal, hit.distance);
    }
}

void oxPhysControllerEffector::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (phase == 2 && phantom_ && phantom_->GetWorld()) {
        // Works on a copy, so the callbacks below do not run while the phantom's own list is being
        // walked.
        overlapping_.assign(phantom_->GetOverlapping().begin(), phantom_->GetOverlapping().end());
        if (!triggerBody_) {
            for (kit::WorldObject* o : overlapping_)
                ReportCollidable(*o);
        } else {
            // Entries since the last update.
            for (kit::WorldObject* o : overlapping_)
                if (std::find(inside_.begin(), inside_.end(), o) == inside_.end()) ReportCollidable(*o);
            // inside_ now holds everything overlapping, reported or not. If it was A, B and the
            // phantom now overlaps B, C, only C was tested above.
            inside_.swap(overlapping_);
            // Characters: each reported once after entering, when it touches the volume.
            for (size_t i = 0; tracker_ && i < tracker_->inside.size();) {
                kit::WorldObject* o = tracker_->inside[i];
                oxPhysController* c = GetPhysControllerOfObject(o);
                kit::CdPoint hit;
                if (c && c->GetType() == kPhysKindCharacter && ClosestPoint(*o, hit)) {
                    OnCharacterInside(c, PhysFromKit(hit.position, 1), PhysFromKit(hit.normal, 0),
                                      hit.distance);
                    // The last entry moves into slot i, so i stays put to visit it next. A
                    // character that does not touch yet keeps its place and is tried again at the
                    // next phase 2.
                    tracker_->inside[i] = tracker_->inside.back();
                    tracker_->inside.pop_back();
                } else {
                    ++i;
                }
            }
        }
    }
    oxPhysController::Update(phase, step, extra);
}

// Anything already in a world is skipped, so repeated calls do not add it twice.
void oxPhysControllerEffector::AddToWorld(kit::World* world) {
    if (!world) return;
    if (triggerBody_ && !triggerBody_->GetWorld()) {
        world->AddBody(triggerBody_);
        triggerBody_->Activate();
    }
    if (phantom_ && !phantom_->GetWorld()) world->AddPhantom(phantom_);
}

// The argument is ignored: each object leaves whichever world holds it, a supplied phantom too.
// Clearing inside_ makes everything overlapping after a return count as an entry.
void oxPhysControllerEffector::RemoveFromWorld(kit::World*) {
    if (triggerBody_)
        if (kit::World* w = triggerBody_->GetWorld()) w->RemoveBody(triggerBody_);
    if (phantom_)
        if (kit::World* w = phantom_->GetWorld()) w->RemovePhantom(phantom_);
    inside_.clear();
}

// Answers for any world, not the one passed; the trigger body decides when there is one.
bool oxPhysControllerEffector::IsInWorld(const kit::World*) const {
    if (triggerBody_) return triggerBody_->GetWorld() != nullptr;
    return phantom_ && phantom_->GetWorld() != nullptr;
}

void oxPhysControllerEffector::SetPosition(const Vec4& position) {
    Mat44 m;
    GetTransform(m);
    m.r[3] = {position.x, position.y, position.z, 1};
    SetTransform(m);
}

void oxPhysControllerEffector::GetPosition(Vec4& out) const {
    Mat44 m;
    GetTransform(m);
    out = {m.r[3].x, m.r[3].y, m.r[3].z, 1};
}

void oxPhysControllerEffector::SetTransform(const Mat44& transform) {
    if (phantom_) phantom_->SetTransform(PhysToKit(transform));
    if (triggerBody_) triggerBody_->SetTransform(PhysToKit(transform));
}

void oxPhysControllerEffector::GetTransform(Mat44& out) const {
    out = phantom_ ? PhysFromKit(phantom_->GetTransform()) : kMat44Identity;
}

void oxPhysControllerEffector::SetCollisionLayer(uint32_t layer) {
    if (!phantom_ || layer == GetCollisionLayer()) return;
    if (triggerBody_) SetCollidableLayer(layer, *triggerBody_);
    // The layer is the low five bits and the rest of the filter info is kept: 0x1203 with layer 9
    // becomes 0x1209.
    phantom_->SetFilterInfo((phantom_->GetFilterInfo() & ~0x1Fu) | (layer & 0x1Fu));
    UpdateCollisionFilter();
}

uint32_t oxPhysControllerEffector::GetCollisionLayer() const {
    return phantom_ ? phantom_->GetFilterInfo() & 0x1Fu : 0;
}

void oxPhysControllerEffector::UpdateCollisionFilter() {
    if (triggerBody_)
        if (kit::World* w = triggerBody_->GetWorld())
            w->UpdateCollisionFilter(triggerBody_, kit::FilterUpdateMode::kFull);
    if (phantom_)
        if (kit::World* w = phantom_->GetWorld())
            w->UpdateCollisionFilter(phantom_, kit::FilterUpdateMode::kFull);
}

void oxPhysControllerEffector::SetOwnerProperty() {
    // Cast to the base before it becomes a number, so that reading it back as oxPhysController*
    // gives a valid pointer.
    const uint64_t self = reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(this));
    if (phantom_) phantom_->EditProperty(kPhysPropertyController, self);
    if (triggerBody_) triggerBody_->EditProperty(kPhysPropertyController, self);
}

uint64_t GetRigidBodyShapeUserData(const kit::Body* body) {
    const kit::Shape* shape = body ? body->GetShape() : nullptr;
    return shape ? shape->userData : 0;
}

uint64_t GetBodyShapeUserData(const oxPhysController* controller, uint64_t hash) {
    // The type check is what makes the cast below valid.
    if (!controller || !controller->IsType(kPhysKindRigid)) return 0;
    const auto* c = static_cast<const oxPhysControllerPureDyn*>(controller);
    // The hash matters only for a controller with a system; otherwise the root body answers
    // whatever the hash is.
    return GetRigidBodyShapeUserData(c->system ? c->BodyOf(hash) : c->rootBody);
}
