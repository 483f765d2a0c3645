/*
 * Turns contacts and broken links into wear, cracks and at last one shatter of the pane. An impact
 * comes in through DispatchEvent or straight at OnPieceImpact, lowers life, and either marks one
 * piece or calls StartShatter, which only records the hit. Update then does the work in two steps:
 * phase 1 breaks the links, phase 2 pushes the pieces and sorts them into debris. The flags
 * broken, hitPending and shatterPending carry this state between calls, and broken blocks further
 * damage until Start or Reset clears it. Start has to run first, since it sizes the flag table,
 * measures the pane and finds the anchored pieces.
 */
#include "game/props/glass/glass_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"

namespace {
constexpr float kAngularPushScale = 0.005f;
constexpr float kRestContactMargin = 0.05f;

// Compares the boxes axis by axis and lets them be up to margin apart. With margin 0.05, a box
// whose bottom is at y 1.00 still touches one whose top is at 0.96, because 0.95 <= 0.96; a top at
// 0.94 is too low.
bool Overlap(const Aabb& a, const Aabb& b, float margin) {
    return a.min.x - margin <= b.max.x && b.min.x - margin <= a.max.x && a.min.y - margin <= b.max.y &&
           b.min.y - margin <= a.max.y && a.min.z - margin <= b.max.z && b.min.z - margin <= a.max.z;
}

// The inverse of a body's effective mass at a point along a direction (0 for fixed and keyframed bodies).
float InverseEffectiveMass(const kit::Body& body, const Vec4& point, const Vec4& direction) {
    // Zero stands for infinite mass: in ImpactFromContact such a body adds nothing to the sum, and
    // the other body alone sets the impulse.
    if (body.IsFixedOrKeyframed()) return 0.0f;
    kit::Vector4 rows[3];
    body.GetInverseInertiaWorld(rows);
    // The lever arm from the centre of mass, crossed with the direction. The inverse inertia turns
    // it into the spin a unit impulse causes, so a hit off centre meets less effective mass than
    // one through the centre.
    const Vec4 rn = Vec3Cross(Vec4SubXYZ(point, PhysFromKit(body.GetCenterOfMassWorld(), 1)), direction);
    const Vec4 i{rows[0].x * rn.x + rows[0].y * rn.y + rows[0].z * rn.z,
                 rows[1].x * rn.x + rows[1].y * rn.y + rows[1].z * rn.z,
                 rows[2].x * rn.x + rows[2].y * rn.y + rows[2].z * rn.z, 0};
    return body.GetInverseMass() + Vec4DotXYZ(rn, i);
}

// Guards the writes in PushPiece, where a NaN or infinite component would otherwise go into the
// body's motion. w is not looked at.
bool Valid(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace

// ---- Listener and debris remover

void CGlassBreakListener::OnConstraintBroken(const oxPhysConstraintBreakInfo& info) {
    (void)info;
    // OnLinkBroken does not read its event, so an empty one is enough to share its path.
    OnLinkBroken(oxPhysLinkEvent{});
}

void CGlassBreakListener::OnLinkBroken(const oxPhysLinkEvent& event) {
    (void)event;
    // Once the pane is broken, link events are ignored, so links that go during the shatter cannot
    // start a second one or overwrite the recorded hit.
    if (!controller || controller->broken) return;
    Vec4 position{0, 0, 0, 1};
    controller->GetPosition(position);
    // No striking body is known here, so the push points down with power 0. PushPiece raises that
    // power to effectorMinPower.
    controller->StartShatter(position, Vec4{0, -1, 0, 0}, 0.0f);
}

// Looks for a body of another controller close to the resting piece and keeps the piece if there
// is one. The remover stays registered, so a kept piece is tested again the next time it comes to
// rest. A piece without a bounding box cannot be tested and is removed.
void CGlassDebrisRemover::OnDeactivated(kit::Body& body) {
    kit::World* world = body.GetWorld();
    if (!controller || !world) return;
    Aabb box;
    if (PhysObjectBoundingBox(body, box)) {
        for (kit::Body* other : world->GetBodies()) {
            if (other == &body) continue;
            const oxPhysController* owner = GetPhysControllerOfObject(other);
            // Bodies without a controller and the pane's own pieces do not count as support, so
            // debris lying on them is still removed.
            if (!owner || owner == controller) continue;
            Aabb otherBox;
            if (PhysObjectBoundingBox(*other, otherBox) && Overlap(box, otherBox, kRestContactMargin)) return;
        }
    }
    controller->RemoveDebris(body);
}

// ---- Controller

CGlassController::CGlassController(CEntity* ownerEntity, CGlassParams& glass)
    : listener(std::make_unique<CGlassBreakListener>()),
      debrisRemover(std::make_unique<CGlassDebrisRemover>(this)),
      owner(ownerEntity),
      params(glass),
      life(glass.totalLife) {}

// Bodies were given the remover as a plain pointer, so it has to be unregistered here, before the
// member debrisRemover is destroyed.
CGlassController::~CGlassController() {
    ForgetRemover();
}

const char* CGlassController::OwnerName() const {
    return owner && owner->name ? owner->name : "?";
}

// An index outside the table reads as no flags, which also covers the time before Start has sized
// it.
uint32_t CGlassController::PieceFlags(int32_t piece) const {
    return piece >= 0 && static_cast<size_t>(piece) < glassFlags_.size()
               ? glassFlags_[static_cast<size_t>(piece)]
               : 0u;
}

// Flags are only added here; clearing happens in Start, Detach and Reset. A table shorter than the
// piece count is grown first, so the write stays in range.
void CGlassController::SetPieceFlag(int32_t piece, uint32_t flag) {
    if (piece < 0 || piece >= PieceCount()) return;
    if (glassFlags_.size() < static_cast<size_t>(PieceCount()))
        glassFlags_.resize(static_cast<size_t>(PieceCount()));
    glassFlags_[static_cast<size_t>(piece)] |= flag;
}

// If several pieces carry the same body, the first one with a shape is returned.
int32_t CGlassController::PieceOfBody(const kit::Body* body) const {
    if (!body) return -1;
    for (int32_t i = 0; i < PieceCount(); ++i)
        if (GetPieceBody(i) == body && Piece(i).shape) return i;
    return -1;
}

// Can run again on the same controller: the HasListener test prevents a second registration, and
// state, life and flags begin anew.
void CGlassController::Start() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (listener) {
        if (!HasListener(listener.get())) static_cast<void>(AddListener(listener.get()));
        listener->controller = this;
    }
    // IsInWorld answers from inWorld alone, and Reset uses it to choose between adding and
    // removing the pane.
    inWorld = (flags & kPhysOutOfWorld) == 0;
    crackPending = broken = hitPending = shatterPending = fallSoundPlayed = false;
    life = params.totalLife;
    glassFlags_.assign(static_cast<size_t>(PieceCount()), 0u);
    // The pane's size: the diagonal of the box round its pieces as they lie at the start.
    bool any = false;
    Aabb pane{};
    for (int32_t i = 0; i < PieceCount(); ++i) {
        const kit::Body* body = GetPieceBody(i);
        Aabb box;
        if (!body || !Piece(i).shape || !PhysObjectBoundingBox(*body, box)) continue;
        // The first box replaces the zeroed pane. Otherwise the origin would be counted in, and a
        // pane far from it would measure too large.
        if (!any) pane = box;
        pane.min = {std::min(pane.min.x, box.min.x), std::min(pane.min.y, box.min.y),
                    std::min(pane.min.z, box.min.z), 0};
        pane.max = {std::max(pane.max.x, box.max.x), std::max(pane.max.y, box.max.y),
                    std::max(pane.max.z, box.max.z), 0};
        any = true;
    }
    // A pane 3 wide and 4 high with almost no depth gives about 5. If no piece has a box, hit.size
    // keeps its earlier value. PushPiece uses half of it as the range of the push curve.
    if (any) hit.size = std::sqrt(Vec4DotXYZ(Vec4SubXYZ(pane.max, pane.min), Vec4SubXYZ(pane.max, pane.min)));
    // Pieces held by an ordinary joint to a body without a shape are anchored.
    if (oxPhysData* data = Data()) {
        // Has to follow the clearing of glassFlags_ above. The anchored flag is set only here,
        // which is why Detach and Reset mask out the other flags and leave this one.
        for (const oxPhysDataIndexEntry& e : data->constraints.index) {
            if (e.record >= data->constraints.records.size()) continue;
            if (!IsOrdinaryJoint(data->constraints.records[e.record])) continue;
            // A side that is no piece is the world: it holds the other side as a shapeless body would.
            const int32_t a = e.pieceA, b = e.pieceB;
            const bool aShapeless = a >= PieceCount() || !Piece(a).shape;
            const bool bShapeless = b >= PieceCount() || !Piece(b).shape;
            if (aShapeless && b < PieceCount())
                SetPieceFlag(b, kGlassPieceAnchored);
            else if (bShapeless && a < PieceCount())
                SetPieceFlag(a, kGlassPieceAnchored);
        }
    }
}

// Wears life by the part of the impulse that resistance lets through. With the default settings,
// an impulse of 12 has the square 144, above minImpulseSq 100, and costs 0.7 * 12 = 8.4: life goes
// from 50 to 41.6 and the piece cracks. A second hit of that strength on the same piece shatters
// the pane, whatever life is left.
void CGlassController::OnPieceImpact(int32_t piece, const Vec4& impulse, const Vec4* point,
                                     const kit::Body* other) {
    if (broken) return;
    const float ss = Vec4Dot(impulse, impulse);
    // The negated test also drops a NaN impulse. As minImpulseSq is a square, s is above zero from
    // here on and can be divided by.
    if (!(ss > params.minImpulseSq)) return;
    const float s = std::sqrt(ss);
    life = std::max(life - (1.0f - params.resistance) * s, 0.0f);
    Vec4 direction = Vec4Scale(impulse, 1.0f / s);
    if (other && point) {
        // The debris flies the way the striking body moves at the point, not along the impulse.
        // The impulse's direction is kept when that body is still there.
        const Vec4 v = PhysFromKit(other->GetPointVelocity(PhysToKit(*point)), 0);
        const float vv = Vec4DotXYZ(v, v);
        if (vv > 0.0f) direction = Vec4Scale(v, 1.0f / std::sqrt(vv));
    }
    if (life == 0.0f || (PieceFlags(piece) & kGlassPieceCracked)) {
        life = 0.0f;
        StartShatter(point ? *point : GetPieceTransform(piece).r[3], direction, s);
        return;
    }
    if (CrackPiece(piece))
        g_oxPhys.Message("Glass %s: cracked piece %016llx, life %.1f\n", OwnerName(),
                         static_cast<unsigned long long>(PieceKey(piece)), static_cast<double>(life));
}

// The base judges the event first, and only a contact it accepts becomes an impact. For that kind,
// data must point to an oxPhysCollisionInfo. The base's answer is returned unchanged.
bool CGlassController::DispatchEvent(uint32_t kind, void* data) {
    const bool accepted = CEntityPhysController::DispatchEvent(kind, data);
    if (accepted && kind == kPhysEventContactAccepted && data && !broken)
        ImpactFromContact(*static_cast<const oxPhysCollisionInfo*>(data));
    return accepted;
}

// Measures to a piece's origin, not its surface, and compares squares since only the order
// matters. On a tie the lower index stays; -1 means no piece with a shape is left.
int32_t CGlassController::NearestPiece(const Vec4& point) const {
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < PieceCount(); ++i) {
        if (!Piece(i).shape || (PieceFlags(i) & kGlassPieceRemoved)) continue;
        const Vec4 d = Vec4SubXYZ(point, GetPieceTransform(i).r[3]);
        const float dd = Vec4DotXYZ(d, d);
        if (best < 0 || dd < bestDistance) {
            best = i;
            bestDistance = dd;
        }
    }
    return best;
}

void CGlassController::ImpactFromContact(const oxPhysCollisionInfo& info) {
    if (!info.object || info.object->GetKind() != kit::WorldObject::Kind::kBody) return;
    const auto* body = static_cast<const kit::Body*>(info.object);
    const kit::Body* other = info.other && info.other->GetKind() == kit::WorldObject::Kind::kBody
                                 ? static_cast<const kit::Body*>(info.other)
                                 : nullptr;
    const Vec4 p = info.position;
    const int32_t piece = NearestPiece(p);
    if (piece < 0) return;
    // The impulse that stops the other body's approach along the normal.
    const Vec4 n{info.normal.x, info.normal.y, info.normal.z, 0};
    // The other body's velocity relative to the pane at the contact point. Without another body it
    // is the pane's own motion reversed.
    Vec4 relative = Vec4Scale(PhysFromKit(body->GetPointVelocity(PhysToKit(p)), 0), -1.0f);
    if (other) relative = Vec4AddXYZ(relative, PhysFromKit(other->GetPointVelocity(PhysToKit(p)), 0));
    const float along = Vec4DotXYZ(relative, n);
    // Only an approach counts: the other body moving along the normal, which points into the pane. (Which
    // side of a thin pane's centre the point lies on says nothing.)
    if (!(along > 0.0f)) return;
    // The impulse is the approach speed over the summed inverse masses. A fixed pane hit at speed
    // 6 through the centre of a body of mass 2 gives 6 / 0.5 = 12. If neither body can move the
    // sum is 0, and there is nothing to divide by.
    const float inverse =
        InverseEffectiveMass(*body, p, n) + (other ? InverseEffectiveMass(*other, p, n) : 0.0f);
    if (!(inverse > 0.0f)) return;
    OnPieceImpact(piece, Vec4Scale(n, along / inverse), &p, other);
}

// Only records the hit and closes the pane to further damage, so no link is broken from inside a
// contact or link event; Update does that in its next phase 1. The fade's clock starts now, at the
// hit.
void CGlassController::StartShatter(const Vec4& point, const Vec4& direction, float power) {
    if (broken) return;
    hit.point = point;
    hit.direction = direction;
    hit.power = power;
    hit.minPower = params.effectorMinPower;
    hit.maxPower = params.effectorMaxPower;
    hitPending = true;
    shatterPending = false;
    broken = true;
    params.StartFade(GameAbsoluteTime());
}

// Neither life nor the links change here; the flag makes the next strong enough hit on this piece
// shatter the pane. A piece that is already cracked is accepted again and also returns true.
bool CGlassController::CrackPiece(int32_t piece) {
    if (broken || piece < 0 || piece >= PieceCount()) return false;
    if (PieceFlags(piece) & kGlassPieceRemoved) return false;
    SetPieceFlag(piece, kGlassPieceCracked);
    crackPending = true;
    return true;
}

bool CGlassController::CrackPieceByHash(uint64_t hash) {
    const int32_t piece = FindPieceIndex(hash);
    if (piece < 0 || !CrackPiece(piece)) return false;
    g_oxPhys.Message("Glass %s: cracked piece %016llx, life %.1f\n", OwnerName(),
                     static_cast<unsigned long long>(hash), static_cast<double>(life));
    return true;
}

void CGlassController::PushPiece(kit::Body& body, const CGlassHit& hit) {
    const float p = std::clamp(hit.power, hit.minPower, hit.maxPower);
    const Vec4 position = PhysFromKit(body.GetPosition(), 1);
    const float d = Vec4LengthXYZW(Vec4Sub(position, hit.point));
    float pushed = 0.0f;
    const IGlassCurves* curves = GlassCurves();
    // While the curves are not ready, pushed stays 0: the piece is woken but gets no new motion.
    if (curves && curves->Ready()) {
        const float m = hit.minPower * 0.5f;
        const float half = hit.size * 0.5f;
        const float x = half > 0.0f ? std::clamp(d, 0.0f, half) / half : 0.0f;
        const float f = curves->PushCurve(x);
        // With bounds 1 and 10 and power 12, p is 10 and m is 0.5. On a pane of size 3, a piece
        // 0.75 from the hit has x = 0.5; a straight curve gives f = 0.5 and a push of 0.5 + 9.5 *
        // 0.5 = 5.25. A zero or NaN f gives m, and 1 or more gives p.
        pushed = !(f > 0.0f) ? m : (f >= 1.0f ? p : m + (p - m) * f);
    }
    const Vec4 centre = PhysFromKit(body.GetCenterOfMassWorld(), 1);
    // The axis about which a push at the hit point would turn the piece. It is normalised, so the
    // distance affects the spin only through pushed. A centre on the line of the hit gives a zero
    // axis and no spin.
    Vec4 axis = Vec3Cross(hit.direction, Vec4SubXYZ(centre, hit.point));
    axis.w = 0;
    const float aa = Vec4DotXYZ(axis, axis);
    axis = aa > 0.0f ? Vec4Scale(axis, 1.0f / std::sqrt(aa)) : Vec4{0, 0, 0, 0};
    kit::Vector4 rows[3];
    body.GetInverseInertiaWorld(rows);
    const Vec4 t = Vec4Scale(axis, pushed * kAngularPushScale);
    const Vec4 angular = PhysFromKit(body.GetAngularVelocity(), 0);
    const Vec4 w{angular.x + rows[0].x * t.x + rows[0].y * t.y + rows[0].z * t.z,
                 angular.y + rows[1].x * t.x + rows[1].y * t.y + rows[1].z * t.z,
                 angular.z + rows[2].x * t.x + rows[2].y * t.y + rows[2].z * t.z, 0};
    if (Valid(w)) {
        body.Activate();
        body.SetAngularVelocity(PhysToKit(w));
    }
    const Vec4 impulse = Vec4Scale(Vec4{hit.direction.x, hit.direction.y, hit.direction.z, 0}, pushed);
    if (Valid(impulse)) {
        body.Activate();
        body.ApplyLinearImpulse(PhysToKit(impulse));
    }
}

void CGlassController::ClassifyDebris(int32_t piece, CGlassDebrisRemover* remover) {
    kit::Body* body = GetPieceBody(piece);
    if (!body || !body->GetWorld() || !Piece(piece).shape) return;
    // In fade mode the pieces go to one layer whatever their size and get no remover, as
    // UpdateFade handles their disappearance.
    if (params.fadeOut) {
        SetPieceLayer(kGlassLayerFaded, PieceKey(piece), 0);
        return;
    }
    Aabb box;
    float b = 0.0f;
    if (PhysObjectBoundingBox(*body, box))
        b = Vec4DotXYZ(Vec4SubXYZ(box.max, box.min), Vec4SubXYZ(box.max, box.min));
    // Squared diagonal against squared threshold. With 0.0025, a flat piece 0.03 by 0.03 gives
    // 0.0018 and is small; one 0.04 by 0.04 gives 0.0032 and is big. A piece without a box keeps b
    // at 0 and counts as small.
    const bool small = b <= params.bigDebrisThresholdSq;
    const uint32_t layer = small ? (params.debrisCollideWithDyn ? kGlassLayerSmallWithDyn : kGlassLayerSmall)
                                 : (params.debrisCollideWithDyn ? kGlassLayerBigWithDyn : kGlassLayerBig);
    const bool remove = small ? params.removeSmallDebris : params.removeBigDebris;
    SetPieceLayer(layer, PieceKey(piece), 0);
    g_oxPhys.Message("Glass %s: piece %016llx is %s debris on layer %u\n", OwnerName(),
                     static_cast<unsigned long long>(PieceKey(piece)), small ? "small" : "big", layer);
    if (remove && remover) {
        // The test keeps the remover from being registered twice on one body, and removerBodies_
        // records where it has to come off later.
        if (!body->HasActivationListener(remover)) {
            body->AddActivationListener(remover);
            removerBodies_.push_back(body);
        }
        // The remover acts only when a body goes to rest, so a body already asleep is woken to
        // bring that event about.
        body->Activate();
    }
}

// The flag outlasts the removal: AddToWorld uses it to keep the piece out, and NearestPiece and
// CrackPiece skip the piece.
void CGlassController::RemoveDebris(kit::Body& body) {
    const int32_t piece = PieceOfBody(&body);
    if (piece < 0) return;
    if (kit::World* world = body.GetWorld()) world->RemoveBody(&body);
    SetPieceFlag(piece, kGlassPieceRemoved);
}

kit::World* CGlassController::PaneWorld() const {
    for (int32_t i = 0; i < PieceCount(); ++i)
        if (const kit::Body* body = GetPieceBody(i); body && body->GetWorld()) return body->GetWorld();
    return ManagerWorld();
}

void CGlassController::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    CEntityPhysController::Update(phase, step, extra);
    // Links are broken in phase 1 so that the pushes of phase 2 act on loose pieces. A hit
    // recorded after phase 1 waits for the next one, since phase 2 looks at shatterPending only.
    if (phase == 1 && hitPending && extra == 0) {
        SetAllLinksBroken(PaneWorld(), true);
        shatterPending = true;
        hitPending = false;
    } else if (phase == 2) {
        crackPending = false;
        if (shatterPending) {
            int32_t pieces = 0;
            for (int32_t i = 0; i < PieceCount(); ++i) {
                if (!Piece(i).shape) continue;
                ++pieces;
                if (kit::Body* body = GetPieceBody(i)) PushPiece(*body, hit);
                ClassifyDebris(i, debrisRemover.get());
            }
            // Has to follow the loop above: ClassifyDebris has just put these pieces on a layer of
            // its choice, and the later call must win.
            for (int32_t i = 0; i < PieceCount(); ++i)
                if (PieceFlags(i) & kGlassPieceAnchored) {
                    SetPieceLayer(kGlassLayerFaded, PieceKey(i), 0);
                    g_oxPhys.Message("Glass %s: piece %016llx stays anchored on layer %u\n", OwnerName(),
                                     static_cast<unsigned long long>(PieceKey(i)), kGlassLayerFaded);
                }
            shatterPending = false;
            g_oxPhys.Message("Glass %s: shattered, power %.1f, pieces %d\n", OwnerName(),
                             static_cast<double>(hit.power), pieces);
        }
    }
}

// The listed bodies must still exist when this runs, as they are asked whether they carry the
// remover.
void CGlassController::ForgetRemover() {
    for (kit::Body* body : removerBodies_)
        if (body && debrisRemover && body->HasActivationListener(debrisRemover.get()))
            body->RemoveActivationListener(debrisRemover.get());
    removerBodies_.clear();
}

void CGlassController::Detach() {
    if (listener && HasListener(listener.get())) RemoveListener(listener.get());
    for (uint32_t& f : glassFlags_)
        f &= kGlassPieceAnchored;
    ForgetRemover();
    CEntityPhysController::Detach();
}

// The removed flags are cleared before AddToWorld, which would otherwise take those pieces out
// again. The anchored flags and the measured size are kept, so Start need not run again.
void CGlassController::Reset(const Mat44& transform) {
    for (uint32_t& f : glassFlags_)
        f &= kGlassPieceAnchored;
    ForgetRemover();
    if (kit::World* world = ManagerWorld()) {
        if (inWorld)
            AddToWorld(world);
        else
            RemoveFromWorld(world);
    }
    crackPending = broken = hitPending = shatterPending = fallSoundPlayed = false;
    life = params.totalLife;
    CEntityPhysController::Reset(transform);
}

// Pieces marked removed are taken out again after the base has run, so debris that is already gone
// does not return with the pane.
void CGlassController::AddToWorld(kit::World* world) {
    CEntityPhysController::AddToWorld(world);
    for (int32_t i = 0; i < PieceCount(); ++i) {
        kit::Body* body = GetPieceBody(i);
        if (body && (PieceFlags(i) & kGlassPieceRemoved) && body->GetWorld() == world)
            world->RemoveBody(body);
    }
    inWorld = true;
}

void CGlassController::RemoveFromWorld(kit::World* world) {
    CEntityPhysController::RemoveFromWorld(world);
    inWorld = false;
}
