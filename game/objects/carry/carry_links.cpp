/*
 * Ties entities, placements and effect instances to a carrier. Attach, shared by the three kinds
 * of link, stores which anchor on the carrier is used, that anchor's matrix at the time as
 * Reference, and the child's matrix against it as Local. Each Update has Evaluate read the anchor
 * afresh, combine it with Local and Reference by the follow flags, and passes the result to
 * whatever is carried. Start comes first, Hide suspends the updates until Show, and Stop empties
 * the link; for entities, Start and Stop also exchange messages with both sides and change body
 * mode and collisions.
 */
#include "game/objects/carry/carry_links.h"

#include <cstring>

#include "engine/anim/anim_component.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/contract.h"
#include "engine/render/scene/display/display_model.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/fx_resource.h"
#include "game/objects/messages/entity_messages.h"

namespace {

// Raised around the carry messages: a handler that carries or drops in turn sees it above zero.
uint32_t s_carryMessageDepth = 0;
uint32_t s_carriedMessageDepth = 0;

// Scoped, so both depths fall again on leaving the block. A carry started by a handler adds its
// own level: depth 2 is a carry message sent during another.
struct CMessageNesting {
    CMessageNesting() { ++s_carryMessageDepth, ++s_carriedMessageDepth; }
    ~CMessageNesting() { --s_carryMessageDepth, --s_carriedMessageDepth; }
};

// A null entity and one without the actor bit both give null, so callers test the result alone.
const CActorEntity* AsActor(const CEntity* entity) {
    return entity && (entity->KindMask() & kEntityKindActor) ? static_cast<const CActorEntity*>(entity)
                                                             : nullptr;
}

// The bone index of the id in the actor's skeleton; an id the skeleton lacks is bone 0.
uint32_t BoneIndex(const CActorEntity& actor, uint32_t boneId) {
    if (!actor.skeletonBlock) return 0;
    const int32_t index = oxAnmSkeleton{actor.skeletonBlock}.FindBoneIndex(boneId);
    return index < 0 ? 0 : static_cast<uint32_t>(index);
}

// Takes the scale out of the three axes and leaves the translation: (0, 2, 0) becomes (0, 1, 0). A
// zero axis stays as it is, since it has no length to divide by.
void NormalizeAxes(Mat44& m) {
    for (int axis = 0; axis < 3; ++axis)
        if (Vec4DotXYZ(m.r[axis], m.r[axis]) > 0.0f) m.r[axis] = Vec4NormalizedCopy(m.r[axis]);
}

Mat44 WithTranslation(Mat44 m, const Vec4& position) {
    m.r[3] = position;
    m.r[3].w = 1.0f;
    return m;
}

// Null when there is no kind 0 controller and also when it is of another class; SetMode and
// ClearMode then fall back to the plain controller calls.
oxPhysControllerPureDyn* PureDynOf(const CEntity& entity) {
    return dynamic_cast<oxPhysControllerPureDyn*>(GetAttachedObjectIfKind0(entity));
}

// The whole controller keyframed while carried, and back to its loaded motion.
void SetMode(CEntity& carried, oxPhysControllerPureDyn* body) {
    if (body)
        body->SetBodyMode(kPhysMotionKeyframed, 0, 0);
    else if (oxPhysController* controller = GetAttachedObjectIfKind0(carried))
        controller->SetMotionType(kPhysMotionKeyframed);
}

void ClearMode(CEntity& carried, oxPhysControllerPureDyn* body) {
    if (body)
        body->ClearBodyMode(0, 0);
    else if (oxPhysController* controller = GetAttachedObjectIfKind0(carried))
        controller->RestoreMotionType();
}

oxGfxInstance* SubObject(const CActorEntity& actor, uint64_t id) {
    return actor.display && id ? FindSubInstance(actor.subInstances, id, actor.display) : nullptr;
}

// The current anchor of a link.
Mat44 Anchor(const CCarryLink& link, const CEntity& carrier, const Mat44* actorMatrix) {
    // Bone, sub-object and value are tried in that order; Attach stores at most one of them, and
    // with none the carrier's own matrix is the anchor.
    const CActorEntity* actor = AsActor(&carrier);
    Mat44 anchor;
    if (actor && link.BoneId) {
        // A bone matrix is relative to the actor, so the carrier's world matrix is applied second.
        // Normalising keeps a scaled bone or carrier from scaling what hangs on it.
        anchor = Mat44Mul(actor->GetBoneMatrix(BoneIndex(*actor, link.BoneId)), carrier.worldMatrix);
        NormalizeAxes(anchor);
    } else if (actor && link.SubObjectId) {
        GetSubObjectMatrix(*actor, anchor, link.SubObjectId);
    } else if (link.AnchorValue != kCarryNoAnchorValue) {
        carrier.GetLinkTransformAtValue(anchor, actorMatrix, link.AnchorValue);
    } else {
        carrier.GetWorldMatrix(anchor, 0);
    }
    return anchor;
}

}  // namespace

uint32_t CarryMessageDepth() {
    return s_carryMessageDepth;
}

// ---- The head ------------------------------------------------------------------------------------------

void CCarryLink::Attach(CEntity* carrier, CCarryLink& link, uint32_t flags, const Mat44* childWorld,
                        const Mat44* local, uint32_t boneId, uint64_t subObjectId, float anchorValue) {
    link.Carrier.Assign(carrier);
    link.CarryFlags = flags;
    link.State = 0;
    // The anchor fields go back to their empty values first, so a link used again keeps nothing of
    // its former anchor.
    link.BoneId = 0;
    link.SubObjectId = 0;
    link.AnchorValue = kCarryNoAnchorValue;
    link.Reference = kMat44Identity;
    if (carrier) {
        if (const CActorEntity* actor = AsActor(carrier)) {
            // Each test relies on the one before. With boneId 7 and subObjectId 9, an actor with a
            // skeleton keeps bone 7 alone; without a skeleton it keeps sub-object 9. A carrier
            // that is no actor keeps none of the three.
            if (actor->skeletonBlock) link.BoneId = boneId;
            if (link.BoneId == 0) link.SubObjectId = subObjectId;
            if (link.BoneId == 0 && link.SubObjectId == 0) link.AnchorValue = anchorValue;
        }
        carrier->GetWorldMatrix(link.Reference, 0);
        if (const CActorEntity* actor = AsActor(carrier); actor && link.BoneId) {
            link.Reference = Mat44Mul(actor->GetBoneMatrix(BoneIndex(*actor, link.BoneId)), link.Reference);
        } else if (actor && link.SubObjectId) {
            Mat44 relative;
            GetSubObjectRootRelativeMatrix(*actor, relative, link.SubObjectId);
            link.Reference = Mat44Mul(relative, link.Reference);
        } else if (link.AnchorValue != kCarryNoAnchorValue) {
            Mat44 animated;
            carrier->GetTransformAtValue(animated, link.AnchorValue);
            link.Reference = Mat44Mul(animated, link.Reference);
        }
    }
    // A given local matrix wins whatever the flags. Otherwise a link that is not relative puts the
    // child right on the anchor, and a relative one stores the offset for which Local times
    // Reference gives childWorld back: child at x = 5 and unrotated anchor at x = 3 give 2.
    // Without childWorld the child counts as standing at the world origin.
    if (local)
        link.Local = *local;
    else if (!(flags & kCarryRelative))
        link.Local = kMat44Identity;
    else if (childWorld)
        link.Local = Mat44Mul(*childWorld, Mat44InverseRigid(link.Reference));
    else
        link.Local = Mat44InverseRigid(link.Reference);
}

void CCarryLink::Evaluate(const CCarryLink& link, Mat44& outWorld, const Mat44* actorMatrix) {
    const CEntity* carrier = link.CarrierEntity();
    // Without a carrier Local is itself the world matrix. Attach agrees with this: Reference is
    // then identity, so a relative link's Local equals childWorld.
    if (!carrier) {
        outWorld = link.Local;
        return;
    }
    const Mat44 anchor = Anchor(link, *carrier, actorMatrix);
    const uint32_t flags = link.CarryFlags;
    const bool position = (flags & kCarryFollowPosition) != 0;
    const bool rotation = (flags & kCarryFollowRotation) != 0;
    if (position && rotation) {
        outWorld = Mat44Mul(link.Local, anchor);
    } else if (flags & kCarryRelative) {
        // The starting pose, Local times Reference, is moved by the followed part of the anchor's
        // change only. With neither follow flag the displacement stays identity and the child
        // keeps that pose.
        Mat44 displacement = kMat44Identity;
        if (position) {
            // An anchor that went from x = 3 to x = 8 shifts the child by 5, from x = 4 to x = 9,
            // with its orientation unchanged.
            const Vec4 delta = Vec4Sub(anchor.r[3], link.Reference.r[3]);
            displacement.r[3] = {delta.x, delta.y, delta.z, 1.0f};
        } else if (rotation) {
            // Putting the anchor back at Reference's position cancels its travel, which leaves a
            // pure turn about that point: the child swings round where the anchor was at the
            // start.
            displacement =
                Mat44Mul(Mat44InverseRigid(link.Reference), WithTranslation(anchor, link.Reference.r[3]));
        }
        outWorld = Mat44Mul(Mat44Mul(link.Local, link.Reference), displacement);
    } else {
        // Not relative: the fully anchored matrix loses whatever is not followed. Position alone
        // keeps the place with identity axes; rotation alone keeps the axes at the world origin.
        outWorld = Mat44Mul(link.Local, anchor);
        if (!position) outWorld.r[3] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (!rotation) outWorld = WithTranslation(kMat44Identity, outWorld.r[3]);
    }
}

// ---- Carried entities ----------------------------------------------------------------------------------

void CEntityCarryLink::Start(CEntityCarryLink& link, CEntity* carrier, CEntity* carried, uint32_t flags,
                             const Mat44* childWorld, const Mat44* local, uint32_t boneId,
                             uint64_t subObjectId, float anchorValue, uint64_t subPartId, bool placeNow) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!carried) return;
    Mat44 carriedWorld;
    // Read before any message goes out, so linkPart starts from where the entity stood even if a
    // handler moves it.
    carried->GetWorldMatrix(carriedWorld, 0);
    oxPhysControllerPureDyn* body = PureDynOf(*carried);
    // Unless the id is set, the body knows it and has a system, the entity is carried whole.
    const bool partFound = subPartId && body && body->BodyOf(subPartId) && body->system;
    Attach(carrier, link, flags, childWorld, local, boneId, subObjectId, anchorValue);
    link.carried.Assign(carried);
    // A keyframed body goes where it is put, so the simulation does not pull against the link.
    if (!(flags & kCarryKeepBodyMode)) SetMode(*carried, body);
    if (carrier && !(flags & kCarryKeepCollisions)) carrier->IgnoreCollisionWith(*carried, 0);
    {
        // The carried entity is told first, even without a carrier; the carrier hears second. Stop
        // tells them in the opposite order.
        CMessageNesting nesting;
        CMsgEntCarriedBegin carriedBegin;
        carriedBegin.attachId = subPartId;
        carriedBegin.carryFlags = flags;
        carriedBegin.Dispatch(carrier, carried);
        CMsgEntCarryBegin carryBegin;
        carryBegin.carryFlags = flags;
        if (carrier) carryBegin.Dispatch(carried, carrier);
    }
    // A carried part is linked from where it is in the world; `alternate` says it became the body's root.
    auto linkPart = [&](uint8_t alternate) {
        link.subPartId = subPartId;
        Mat44 part;
        body->GetBodyMatrix(subPartId, part);
        const Mat44 partWorld = Mat44Mul(part, carriedWorld);
        // Attached a second time because Local must now be measured from the part and not from the
        // whole entity.
        Attach(carrier, link, flags, &partWorld, local, boneId, subObjectId, anchorValue);
        body->partLinked = 1;
        body->linkedPartId = subPartId;
        body->alternate = alternate;
    };
    // The mode set on the whole body is taken back here and given to the part alone, so the other
    // parts return to their loaded motion while the held one follows the link.
    if (partFound && !(flags & kCarryPartAsRoot)) {
        linkPart(0);
        ClearMode(*carried, body);
        if (!(flags & kCarryKeepBodyMode)) body->SetBodyMode(kPhysMotionKeyframed, subPartId, 0);
    }
    // With kCarryPartAsRoot this placement still uses the link as first attached; the change of
    // root follows it.
    if (placeNow) Update(link);
    if (partFound && (flags & kCarryPartAsRoot)) {
        linkPart(1);
        // The mode set after this with arguments 0 and 1 is the one Stop clears with
        // ClearBodyMode(0, 1), so the two calls must stay a pair.
        body->SetRootBody(subPartId);
        if (!(flags & kCarryKeepBodyMode)) body->SetBodyMode(kPhysMotionKeyframed, 0, 1);
    }
}

void CEntityCarryLink::Stop(CEntityCarryLink& link) {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity* carrier = link.CarrierEntity();
    CEntity* carried = link.CarriedEntity();
    // The link is emptied before the end messages, so a handler that stops it again finds no
    // entities and returns early.
    link.Carrier.Reset();
    link.carried.Reset();
    link.State = 0;
    link.BoneId = 0;
    link.SubObjectId = 0;
    link.AnchorValue = kCarryNoAnchorValue;
    const uint64_t part = link.subPartId;
    link.subPartId = 0;
    if (!carrier || !carried) return;
    // Copied ahead of the messages, so the undoing goes by this carry's flags even if a handler
    // attaches the link anew.
    const uint32_t flags = link.CarryFlags;
    {
        CMessageNesting nesting;
        CMsgEntCarryEnd carryEnd;
        carryEnd.carryFlags = flags;
        carryEnd.Dispatch(carried, carrier);
        CMsgEntCarriedEnd carriedEnd;
        carriedEnd.attachId = part;
        carriedEnd.carryFlags = flags;
        carriedEnd.Dispatch(carrier, carried);
    }
    // Tests the same flag as Start, so collisions are restored only where they were ignored.
    if (!(flags & kCarryKeepCollisions)) carrier->RestoreCollisionWith(*carried, 0);
    oxPhysController* controller = GetAttachedObjectIfKind0(*carried);
    if (!controller) return;
    oxPhysControllerPureDyn* body = dynamic_cast<oxPhysControllerPureDyn*>(controller);
    if (!part || !body) {
        ClearMode(*carried, body);
        return;
    }
    body->partLinked = 0;
    if (flags & kCarryPartAsRoot) {
        // The part is still the reference body: its mode is cleared before the reference goes back.
        body->ClearBodyMode(0, 1);
        body->RestoreRootBody();
    } else {
        body->ClearBodyMode(part, 0);
    }
}

void CEntityCarryLink::Hide(CEntityCarryLink& link) {
    link.State |= kCarryHidden;
    // Update skips a hidden link and no longer refreshes linkedPartMatrix, so the part is unlinked
    // until Show links it again.
    if (CEntity* carried = link.CarriedEntity(); carried && link.subPartId)
        if (oxPhysControllerPureDyn* body = PureDynOf(*carried)) body->partLinked = 0;
}

void CEntityCarryLink::Show(CEntityCarryLink& link) {
    link.State &= ~kCarryHidden;
    if (CEntity* carried = link.CarriedEntity(); carried && link.subPartId)
        if (oxPhysControllerPureDyn* body = PureDynOf(*carried)) body->partLinked = 1;
}

void CEntityCarryLink::Update(CEntityCarryLink& link) {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity* carried = link.CarriedEntity();
    if (!carried || !link.CarrierEntity() || link.IsHidden()) return;
    oxPhysControllerPureDyn* body = link.subPartId ? PureDynOf(*carried) : nullptr;
    // The present matrix of the part, or of the whole entity, supplies what the two keep flags
    // preserve.
    Mat44 current;
    if (body)
        body->GetBodyWorldMatrix(current, link.subPartId);
    else
        carried->GetWorldMatrix(current, 0);
    Mat44 world;
    Evaluate(link, world, nullptr);
    if (link.CarryFlags & kCarryKeepOwnPosition) world.r[3] = current.r[3];
    // Runs after the position is settled: it takes the present axes but the position already in
    // world. With both keep flags the result is the present matrix.
    if (link.CarryFlags & kCarryKeepOwnOrientation) world = WithTranslation(current, world.r[3]);
    // When the entity refuses the matrix nothing is written, and it stays put for this update.
    if (!carried->AcceptsMatrix(world)) return;
    if (body) {
        // A linked part is not moved here: the body receives its target, and the entity's own
        // matrix is left alone.
        body->linkedPartMatrix = world;
        return;
    }
    if (link.CarryFlags & kCarryFromCarrier)
        if (const CEntity* carrier = link.CarrierEntity()) {
            // Turns the position into an offset from the carrier, 12 against 10 giving 2; the axes
            // are not made relative.
            const Vec4 p = carrier->worldMatrix.r[3];
            world.r[3] = {world.r[3].x - p.x, world.r[3].y - p.y, world.r[3].z - p.z, 1.0f};
        }
    carried->SetWorldMatrix(world, true);
}

// ---- Zones and paths -----------------------------------------------------------------------------------

void CPlacementCarryLink::Start(CPlacementCarryLink& link, CEntity* carrier, CCarriedPlacement* object,
                                uint32_t flags, const Mat44* childWorld, const Mat44* local, uint32_t boneId,
                                uint64_t subObjectId, float anchorValue) {
    ZORVA_ASSERT_MAIN_THREAD();
    Attach(carrier, link, flags, childWorld, local, boneId, subObjectId, anchorValue);
    // Must be set before Update, which does nothing without an object. Attach has cleared State,
    // so the link is visible and the object is placed at once.
    link.Object = object;
    Update(link);
}

void CPlacementCarryLink::Update(CPlacementCarryLink& link) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (link.IsHidden() || !link.Object) return;
    // A missing carrier does not stop this update, unlike an entity's: the object then gets Local.
    Evaluate(link, link.World, nullptr);
    link.Object->SetCarriedMatrix(link.World);
}

void CPlacementCarryLink::Stop(CPlacementCarryLink& link) {
    ZORVA_ASSERT_MAIN_THREAD();
    link.Object = nullptr;
    link.Carrier.Reset();
    link.State = 0;
    link.BoneId = 0;
    link.SubObjectId = 0;
    link.AnchorValue = kCarryNoAnchorValue;
}

// ---- Effect instances ----------------------------------------------------------------------------------

namespace {

// The instance matrix the link drives: the world matrix when world-driven, else the local one.
void PlaceInstance(CLinkedFxInstance& link, const Mat44& world) {
    float m[16];
    static_assert(sizeof(Mat44) == sizeof m, "a matrix is sixteen floats");
    std::memcpy(m, &world, sizeof m);
    if (link.State & kCarryWorldDriven)
        link.Handle.SetWorldMatrix(m);
    else
        link.Handle.SetLocalMatrix(m);
}

// Scales the axes but not the position, so the effect grows in place: at scale 2 the axis (1, 0,
// 0) becomes (2, 0, 0).
Mat44 ScaledPlacement(const CLinkedFxInstance& link) {
    Mat44 world;
    CCarryLink::Evaluate(link, world, nullptr);
    if (link.Scale != 1.0f)
        for (int axis = 0; axis < 3; ++axis)
            world.r[axis] = Vec4Scale(world.r[axis], link.Scale);
    return world;
}

}  // namespace

void SendFxMessage(const oxFxHandle& handle, oxFxMessageBase& message) {
    if (oxFxFx* instance = handle.Get()) {
        oxFxMessageBase* list[1] = {&message};
        instance->SendMessages(list, 1);
    }
}

bool CLinkedFxInstance::Start(CLinkedFxInstance& link, CEntity* carrier, const StartArgs& args) {
    ZORVA_ASSERT_MAIN_THREAD();
    Attach(carrier, link, args.flags, args.childWorld, args.local, args.boneId, args.subObjectId,
           args.anchorValue);
    // Attach resets State to 0, so these bits have to be set after it.
    if (args.worldDriven) link.State |= kCarryWorldDriven;
    if (args.releaseWhenDone) link.State |= kCarryReleaseWhenDone;
    link.Scale = args.scale;
    oxFxManager* manager = FxManager();
    // Without args.effect the handle is left alone, so an instance it already holds is the one
    // linked. A failed creation empties it, and Start returns false.
    if (args.effect && manager && !manager->CreateInstance(*args.effect, link.Handle)) link.Handle = {};
    oxFxFx* instance = link.Handle.Get();
    if (!instance) return false;
    // The effect library has no node type that follows a bone: the bone message has no receiver and is
    // not sent (an unaddressed message would set parameter 0 of every node).
    instance->vector[0] = args.paramA;
    instance->vector[1] = args.paramB;
    link.Handle.Start(0.0f);
    // Has to come before Hide, since Update passes over a hidden link; an effect that starts
    // hidden thus already has its matrix.
    Update(link);
    if (!args.placeNow) Hide(link);
    return true;
}

// False tells the caller the link is finished: its instance is gone or has ended and
// kCarryReleaseWhenDone is set. A hidden link reports true without looking at its instance.
bool CLinkedFxInstance::Update(CLinkedFxInstance& link) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (link.IsHidden()) return true;
    oxFxFx* instance = link.Handle.Get();
    if (!instance || (instance->flags & kFxEnded)) return !(link.State & kCarryReleaseWhenDone);
    Mat44 world = ScaledPlacement(link);
    if (CEntity* carrier = link.CarrierEntity()) {
        // The carrier adjusts a copy and can still read the original; if it writes nothing, the
        // placement stands.
        Mat44 adjusted = world;
        carrier->AdjustFxMatrix(adjusted, link.Handle, world, link.BoneId, link.SubObjectId,
                                link.AnchorValue);
        world = adjusted;
    }
    PlaceInstance(link, world);
    return true;
}

void CLinkedFxInstance::Hide(CLinkedFxInstance& link) {
    link.State |= kCarryHidden;
    // The hidden bit is set even when the handle is inactive. Pausing as well as hiding keeps the
    // effect from running on unseen.
    if (link.Handle.IsActive()) {
        link.Handle.PauseUpdate();
        link.Handle.Hide();
    }
}

void CLinkedFxInstance::Show(CLinkedFxInstance& link) {
    link.State &= ~kCarryHidden;
    if (link.Handle.IsActive()) {
        link.Handle.ResumeUpdate();
        link.Handle.Show();
    }
}

void CLinkedFxInstance::Stop(CLinkedFxInstance& link) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Finish needs the handle while it still leads to the instance, so Release comes after it.
    if (link.Handle.IsValid()) link.Handle.Finish();
    link.Handle.Release();
    link.State = 0;
    link.Carrier.Reset();
    link.BoneId = 0;
    link.SubObjectId = 0;
    link.AnchorValue = kCarryNoAnchorValue;
}

// ---- Actor helpers -------------------------------------------------------------------------------------

void GetActorBoneWorldMatrix(const CActorEntity& actor, uint32_t boneId, Mat44& out) {
    Mat44 frame = actor.worldMatrix;
    // Where a kind 2 controller exists its transform replaces worldMatrix as the frame of the
    // bone.
    if (const oxPhysController* character = GetAttachedObjectIfKind2(actor)) character->GetTransform(frame);
    out = Mat44Mul(actor.GetBoneMatrix(BoneIndex(actor, boneId)), frame);
}

void SetSubObjectVisible(const CActorEntity& actor, bool show, uint64_t id) {
    if (oxGfxInstance* sub = SubObject(actor, id))
        DisplayScene().PostInstanceMessage(show ? kSceneOpShow : kSceneOpHide, sub);
}

void GetSubObjectMatrix(const CActorEntity& actor, Mat44& out, uint64_t id) {
    const oxGfxInstance* sub = SubObject(actor, id);
    // An unknown id falls back to the actor's matrix, so a link anchored to it follows the actor
    // itself.
    if (!sub) {
        out = actor.worldMatrix;
        return;
    }
    out = sub->node ? GetNodeMatrix(*sub->node, 1) : kMat44Identity;
}

void GetSubObjectRootRelativeMatrix(const CActorEntity& actor, Mat44& out, uint64_t id) {
    const oxGfxInstance* sub = SubObject(actor, id);
    if (!sub || !sub->node) {
        out = kMat44Identity;
        return;
    }
    // Root at x = 10 and sub-object at x = 12, both unrotated, give 2. Attach multiplies this by
    // the carrier's matrix to get Reference; the identity returned for an unknown id leaves
    // Reference at the carrier.
    const Mat44 root = actor.display->root ? GetNodeMatrix(*actor.display->root, 1) : kMat44Identity;
    out = Mat44Mul(GetNodeMatrix(*sub->node, 1), Mat44InverseRigid(root));
}

int32_t FindSubObjectIndex(const CActorEntity& actor, uint64_t id) {
    const CSubInstanceTable& table = actor.subInstances;
    const CKeyRecord64* found = FindRecordByKey64(table.entries, table.count, id);
    // The distance from the start of the table is the index: a match in the third record gives 2.
    return found ? static_cast<int32_t>(found - table.entries) : -1;
}
