/*
 * Ties the simulated particle chain to an entity's life cycle. Load reads the data into lists held
 * in the bank's arena. Init turns ids into pointers, lays the chain along the path and hands the
 * controller to the physics manager. Enable ties the two links, and Manage then works from
 * wherever the simulation has left the chain. Term undoes what Init bound and ClearRuntime drops
 * what Load read, so the two pairs nest. The controller is given the addresses of the entity's
 * params and constraints, which therefore have to stay in place while it uses them.
 */
#include "game/ropes/phys_rope.h"

#include <cmath>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/scene/scene.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/finders.h"
#include "game/world/scene/anim_path.h"
#include "game/world/scene/scene_manager.h"

CEntityClassDesc CPhysRope::s_ClassDesc = EntityClassDescOf<CPhysRope>(MakeClassCode("EPOR"), &g_ActorManager,
                                                                       0x10, &CInventoryObject::s_ClassDesc);

void RegisterPhysRopeClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A plain flag without a lock is enough because the assertion above keeps callers on one
    // thread. Later calls return before the descriptor is registered a second time.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CPhysRope::s_ClassDesc);
}

namespace {

// A list of `count` records from the bank's arena, each built in place (empty when there is no room).
template <typename T, typename List>
void AllocList(CResourceBank* bank, int32_t count, List& list) {
    // The list is emptied before anything can fail, so a count of zero or less, or a full arena,
    // leaves a list whose loops run zero times. Nothing destroys the items later: ClearRuntime
    // only overwrites the list, so a record type used here must not own anything that needs its
    // destructor.
    list.capacity = list.count = 0;
    list.items = nullptr;
    // A negative count has to stop here: cast to size_t, -1 would become an enormous size.
    if (count <= 0) return;
    void* room = ArenaAllocAligned(bank, sizeof(T) * size_t(count), alignof(T));
    if (!room) return;
    list.items = static_cast<T*>(room);
    for (int32_t i = 0; i < count; ++i)
        new (&list.items[i]) T();
    // The count is set only once each item is built, so a non-zero count means the items can be
    // read.
    list.capacity = list.count = count;
}

}  // namespace

// The defaults carry meaning. A dead section of -1 lies outside 0 to 1, which PlaceLinks takes as
// none, and a pivot of 1 is the far end of the path. The linkedActor pointer is not touched here,
// since Init looks it up from the id.
void CRopeLinkDesc::ReadProperties(const oxXMBNode& node) {
    linkedActorId = ReadPropertyU64(node, "LinkedActor");
    linkedBodyHash = ReadPropertyU64(node, "LinkedBodyHashcode");
    pivotRatio = XmbReadFloat(node, "PivotAsRatioOnPath", 1.0f);
    angularRestriction = XmbReadInt(node, "AngularDOFRestriction", 0);
    massOverload = XmbReadFloat(node, "MassOverload", -1.0f);
    deadSectionControl = XmbReadFloat(node, "DeadSectionControl", -1.0f);
    collidingWithRope = ReadPropertyBool(node, "CollidingWithRope", 0) != 0;
}

CPhysRope::~CPhysRope() {
    // Actions and zone entries in the bank's arena were cleared by ClearRuntime while the bank lived; only
    // those taken from the heap are destroyed here.
    for (CRopeCatchAction** slot : {&catchAction, &holdPosAction, &jumpCatchAction}) {
        // ClearRuntime leaves the three slots null, so this finds something only when the rope is
        // destroyed without it. The slot is tested before the action behind it is read.
        if (*slot && (*slot)->onHeap) {
            (*slot)->Clear();
            (*slot)->~CRopeCatchAction();
            ::operator delete(*slot, std::align_val_t(alignof(CRopeCatchAction)));
        }
        *slot = nullptr;
    }
    // ClearRuntime makes the same call, so the controller has to accept being released twice.
    controller.ReleaseResources();
}

void CPhysRope::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    // Starting again from defaults keeps values of an earlier load from surviving in the new one.
    params = CRopeSimulationParams{};
    params.ReadProperties(node);
    shapeId = ReadPropertyU64(node, "Shape");
    drawToSecondLink = false;
    renderSectionRadius = XmbReadFloat(node, "RenderSectionRadius", 0.05f);
    sectionSideCount = XmbReadInt(node, "SectionSideCount", 3);
    tilingU = XmbReadFloat(node, "TilingU", 1.0f);
    tilingV = XmbReadFloat(node, "TilingV", 1.0f);
    mipMapBias = XmbReadFloat(node, "MipMapBias", 0.0f);
    splineTension = XmbReadFloat(node, "SplineTension", 0.0f);
    splineContinuity = XmbReadFloat(node, "SplineContinuity", 0.0f);
    splineBias = XmbReadFloat(node, "SplineBias", 0.0f);
    ReadResourceRefList(material, owner, node.GetChildByName("Material"));
    const oxXMBNode linkArray = node.GetChildByName("Links");
    // The lists come from the owner's arena and so live as long as that bank. If there is no room,
    // the count is 0 and the rope simply has no links.
    AllocList<CRopeLinkDesc>(owner, linkArray.GetArraySize(), links);
    for (int32_t i = 0; i < links.count; ++i)
        links.items[i].ReadProperties(linkArray.GetArrayItem(i));
    // Runtime links exist for the first two descriptors only.
    if (links.count > 2) {
        ObjectLog().Error("Rope %s: %d links in its data: those past the second are ignored\n",
                          actorName ? actorName : "?", links.count);
        // Only the count is cut; the records stay in the arena. With 5 links in the data, the
        // message above reports 5 and then two remain, which keeps later loops within the
        // controller's two links.
        links.count = 2;
    }
    const oxXMBNode constraintArray = node.GetChildByName("Constraints");
    AllocList<CRopeConstraintDesc>(owner, constraintArray.GetArraySize(), constraints);
    for (int32_t i = 0; i < constraints.count; ++i)
        constraints.items[i].ReadProperties(constraintArray.GetArrayItem(i));
    // Taken from the list and not from the node, so it is 0 when the arena had no room. It has to
    // come after params.ReadProperties, which works on the same structure.
    params.constraintCount = constraints.count;
    const oxXMBNode setups = node.GetChildByName("HeroRopeSetup");
    // Only the first setup is used. Without one, this load makes no catch actions.
    if (setups.GetArraySize() > 0) {
        const oxXMBNode setup = setups.GetArrayItem(0);
        // Returns null when no action could be created, which is why Init, Term and Manage test
        // each action before using it.
        auto make = [owner, &setup, this](const char* key) {
            CRopeCatchAction* action = CRopeCatchAction::Create(owner);
            if (action) action->Read(owner, this, setup.GetChildByName(key));
            return action;
        };
        catchAction = make("catch_setup");
        holdPosAction = make("holdpos_setup");
        jumpCatchAction = make("jump_rope_to_rope_catch_setup");
        const oxXMBNode sections = setup.GetChildByName("uncatchable_rope_sections");
        const int32_t n = sections.GetArraySize();
        uncatchable = CRopeUncatchableList{};
        if (n > 0) {
            void* room = ArenaAllocAligned(owner, sizeof(CRopeUncatchableSection) * size_t(n),
                                           alignof(CRopeUncatchableSection));
            if (room) {
                uncatchable.items = static_cast<CRopeUncatchableSection*>(room);
                // The count is set only when there is room, so a count above zero comes with valid
                // items.
                uncatchable.count = n;
                for (int32_t i = 0; i < n; ++i) {
                    const oxXMBNode item = sections.GetArrayItem(i);
                    uncatchable.items[i] = {XmbReadFloat(item, "first_bound", 0.0f),
                                            XmbReadFloat(item, "second_bound", 0.0f)};
                }
            }
        }
        heroSetup.Read(owner, setup);
    }
}

void CPhysRope::ClearCatchActions() {
    for (CRopeCatchAction** slot : {&catchAction, &holdPosAction, &jumpCatchAction}) {
        CRopeCatchAction* action = *slot;
        if (!action) continue;
        action->Clear();
        // The flag is read before the destructor runs, because the action may not be touched
        // afterwards. The delete passes the type's alignment, as an aligned allocation has to be
        // freed by the matching aligned form.
        const bool heap = action->onHeap;
        action->~CRopeCatchAction();
        // Arena memory stays with the bank, which gives its arena back as a whole.
        if (heap) ::operator delete(action, std::align_val_t(alignof(CRopeCatchAction)));
        *slot = nullptr;
    }
}

void CPhysRope::ClearRuntime() {
    ClearCatchActions();
    uncatchable = CRopeUncatchableList{};
    heroSetup.Clear();
    // Init gave the controller the address of the constraint list, so the controller lets go
    // before that list is emptied below. The base class is cleared last.
    controller.ReleaseResources();
    ClearResourceRefList(material);
    constraints = CRopeConstraintList{};
    links = CRopeLinkDescList{};
    CInventoryObject::ClearRuntime();
}

void CPhysRope::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A missing path and an object of another type both end as null here, since dynamic_cast
    // passes null through. An id of 0 skips the search.
    shape = shapeId ? dynamic_cast<const CAnimPath*>(FindPath(bank, shapeId)) : nullptr;
    // An actor that can't be found leaves a null pointer, and PlaceLinks then pins that link to a
    // world point as if none had been named.
    for (int32_t i = 0; i < links.count; ++i)
        links.items[i].linkedActor =
            links.items[i].linkedActorId
                ? dynamic_cast<CEntity*>(FindEntity(bank, links.items[i].linkedActorId))
                : nullptr;
    const char* who = actorName ? actorName : "?";
    // The chain is laid only if the controller starts, the path was found and the parameters are
    // valid. Otherwise Init still goes on, so later methods test chainHead before they use the
    // chain.
    if (controller.Init(&params, &constraints, bank)) {
        if (!shape)
            ObjectLog().Error("Rope %s: its Shape path 0x%016llX is in none of its banks: no chain is laid\n",
                              who, static_cast<unsigned long long>(shapeId));
        else if (params.valid)
            controller.BuildAlongPath(shape);
    }
    ResolveRefListBasicKinds(material, bank);
    CreateRenderInstance(g_GfxSceneManager ? g_SceneManager.main3DScene : nullptr);
    for (CRopeCatchAction* action : {catchAction, holdPosAction, jumpCatchAction})
        if (action) action->Resolve(bank);
    heroSetup.Resolve(bank);
    CInventoryObject::Init();
    SetBody(&controller);
    // The owner is set before the physics manager learns of the controller, so the manager never
    // sees it without its entity.
    controller.ownerEntity = this;
    g_PhysicsManager.RegisterObject(controller);
    heroActionsEnabled = true;
    params.heroRelative = false;
    controller.flags |= 4;
    ObjectLog().Message("Rope %s: %d/%d particles, length %.3f, %d links, %d constraints\n", who,
                        controller.ChainCount(), params.poolSize, double(params.computedLength), links.count,
                        constraints.count);
    // Zero stands for no line written yet, so the first Manage with logging on writes one at once.
    nextLogTime_ = 0.0f;
}

// Undoes Init and leaves the data from Load, including the ids, so that Init can resolve them
// again. The controller leaves the physics manager before it is detached and before the entity
// gives it up as its body.
void CPhysRope::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CRopeCatchAction* action : {catchAction, holdPosAction, jumpCatchAction})
        if (action) action->Unresolve();
    heroSetup.Unresolve();
    g_PhysicsManager.UnregisterObject(controller);
    controller.Detach();
    SetBody(nullptr);
    for (int32_t i = links.count; i-- > 0;)
        links.items[i].linkedActor = nullptr;
    // With no path, PlaceLinks and ResetBodyPlacement return without doing anything.
    shape = nullptr;
    ReleaseRenderInstance();
    UnbindRefListBasicKinds(material);
    CInventoryObject::Term();
}

// Needs a path; PlaceLinks checks for one before it calls. The ratio is one of time, not of
// length, and the two differ where the speed along the path varies: if half the duration covers 2
// of 10 units, ratio 0.5 gives a length ratio of 0.2.
Vec4 CPhysRope::PathPointAtRatio(float ratio, float* lengthRatio) const {
    float duration = shape->totalDuration;
    float total = shape->totalLength;
    // A ping-pong path counts there and back as one run. With a duration of 4, ratio 0.75 asks for
    // time 6 of 8, where other wrap modes ask for 3 of 4.
    if (shape->wrapMode == CAnimPath::kPingPong) {
        duration *= 2.0f;
        total *= 2.0f;
    }
    const float time = shape->WrapPositionTime(ratio * duration);
    Vec4 point = shape->TransformPoint(shape->SampleSplinePosition(time));
    point.w = 1.0f;
    // A path of no length can't be divided by, so the ratio asked for is handed back.
    if (lengthRatio) *lengthRatio = total > 0.0f ? shape->DistanceAtTrackTime(time) / total : ratio;
    return point;
}

void CPhysRope::PlaceLinks() {
    // Links are laid on the path: a rope without one has no chain to tie.
    if (!shape || !controller.chainHead) return;
    for (int32_t i = 0; i < links.count && i < 2; ++i) {
        const CRopeLinkDesc& desc = links.items[i];
        float lengthRatio = 0.0f;
        const Vec4 point = PathPointAtRatio(desc.pivotRatio, &lengthRatio);
        // The body is null when no actor was found or the actor has none. The hash, restriction
        // and mass then change together, so the link becomes a pinned world point and never a
        // half-described body.
        oxPhysController* body = desc.linkedActor ? desc.linkedActor->body : nullptr;
        controller.SetupLinkAtWorldPoint(controller.links[i], body ? desc.linkedBodyHash : 0, body, point,
                                         lengthRatio, body ? desc.angularRestriction : 0,
                                         body ? desc.massOverload : kRopePinnedMass);
    }
    // Dead sections: a second point of the rope near a link held fixed in the link body's frame.
    for (int32_t i = 0; i < links.count && i < 2; ++i) {
        const CRopeLinkDesc& desc = links.items[i];
        // Written as a negated range test so that NaN is turned away along with the default of -1.
        if (!(desc.deadSectionControl >= 0.0f && desc.deadSectionControl <= 1.0f)) continue;
        CRopeLink& link = controller.links[i];
        // A link that has its own hold point already gets no second one, as Enable and Reset both
        // come through here.
        if (!link.attached || link.holdOwn) continue;
        if (!link.controller) {
            // A world point holds the rope already: it has no frame of its own to hold a second point in.
            ObjectLog().Error("Rope %s: link %d has a dead section but no body: no dead section is held\n",
                              actorName ? actorName : "?", i);
            continue;
        }
        float lengthRatio = 0.0f;
        const Vec4 point = PathPointAtRatio(desc.deadSectionControl, &lengthRatio);
        // Held in the body's frame, the point moves and turns with the body.
        const Vec4 local = CRopePhysController::WorldToBodyLocal(link.controller, link.bodyHash, point);
        if (!controller.AddHoldPoint(link, local, lengthRatio))
            ObjectLog().Error("Rope %s: no free particle for link %d's dead section\n",
                              actorName ? actorName : "?", i);
    }
}

void CPhysRope::DetachRopeLink(const char* entityName, uint64_t bodyHash) {
    controller.ReleaseLinksByBodyName(entityName, bodyHash);
}

void CPhysRope::Enable() {
    CEntity::Enable();
    // The links and the collision layer are settled before the controller is enabled, so it starts
    // with both in place.
    PlaceLinks();
    // A rope one of whose links asks for it collides on layer 4, which meets the moving bodies too.
    bool colliding = false;
    for (int32_t i = 0; i < links.count; ++i)
        colliding = colliding || links.items[i].collidingWithRope;
    if (colliding) controller.SetCollisionLayer(kRopeCollidingLayer);
    controller.Enable();
}

// Both links are released by index, however many descriptors there are. Enable ties them again
// from the descriptors, which are kept.
void CPhysRope::Disable() {
    controller.links[0].Release();
    controller.links[1].Release();
    controller.Disable();
    CInventoryObject::Disable();
}

void CPhysRope::Reset() {
    // Undoes an OnMsgAHPA that had switched the catch actions off. The links are tied last, after
    // the base class has done its own reset.
    heroActionsEnabled = true;
    params.heroRelative = false;
    CInventoryObject::Reset();
    PlaceLinks();
}

void CPhysRope::ResetBodyPlacement() {
    if (!shape || !controller.chainHead) return;
    kit::World* w = oxPhysController::ManagerWorld();
    // The chain has to be in the world while it is reset. The check avoids adding it twice, and it
    // is taken out at the end even if it was in before.
    if (w && !controller.IsInWorld(w)) controller.AddToWorld(w);
    Mat44 start = kMat44Identity;
    start.r[3] = shape->TransformPoint(shape->SampleSplinePosition(0.0f));
    start.r[3].w = 1.0f;
    controller.Reset(start);
    controller.RemoveFromWorld(w);
}

void CPhysRope::ComputeBounds(Vec4& min, Vec4& max) const {
    // Starting from an inverted box, the first particle sets all six sides. With an origin x of
    // 10, a particle x of 2 and a radius of 0.1, the box spans 11.9 to 12.1 in x. fmin and fmax
    // return the other operand for a NaN, so a bad coordinate does not spread into the box.
    min = {kRopeFloatMax, kRopeFloatMax, kRopeFloatMax, 1.0f};
    max = {-kRopeFloatMax, -kRopeFloatMax, -kRopeFloatMax, 1.0f};
    const Vec4 o = GetRenderOrigin();
    const float r = params.sectionRadius;
    for (const CRopeParticle* p = controller.chainHead; p; p = p->next) {
        const Vec4 at = Vec4AddXYZ(o, p->position);
        min = {std::fmin(min.x, at.x - r), std::fmin(min.y, at.y - r), std::fmin(min.z, at.z - r), 1.0f};
        max = {std::fmax(max.x, at.x + r), std::fmax(max.y, at.y + r), std::fmax(max.z, at.z + r), 1.0f};
    }
}

void CPhysRope::Manage() {
    CInventoryObject::Manage();
    const CRopeParticle* head = controller.chainHead;
    const CRopeParticle* tail = controller.chainTail;
    if (!head || !tail) return;
    // The entity follows the middle of its chain.
    const float length = RopeChainLength(head, tail);
    const CRopeParticle *p = nullptr, *q = nullptr;
    float f = 0.0f;
    // A chain of one particle has no segment to search, so the entity stays where it is. With
    // segments of 1 and 3, the middle lies 2 along, a third of the way through the second segment.
    if (head != tail) {
        RopeChainFindSegment(head, tail, 0.5f, length, p, q, f);
        // Particle positions are relative to the controller's origin, so it is added to get a
        // world point.
        Vec4 mid = Vec4AddXYZ(controller.origin, {p->position.x + (q->position.x - p->position.x) * f,
                                                  p->position.y + (q->position.y - p->position.y) * f,
                                                  p->position.z + (q->position.z - p->position.z) * f, 0});
        mid.w = 1.0f;
        SetPosition(mid, false);
    }
    // At most one action is updated in a frame, and none after OnMsgAHPA has switched them off.
    if (heroActionsEnabled && g_Hero)
        if (CRopeCatchAction* action = ChooseCatchAction()) action->Update(this, nullptr);
    SubmitRenderInstance();
    if (!g_GameConfig.Physics.LogRopes) return;
    const float now = GameAbsoluteTime();
    if (now < nextLogTime_) return;
    // On a grid of 0.25 s from the first line, so that the lines' times are known to within a frame.
    nextLogTime_ = nextLogTime_ == 0.0f || now > nextLogTime_ + 0.25f ? now + 0.25f : nextLogTime_ + 0.25f;
    const Vec4 tip = controller.WorldPosition(*tail);
    ObjectLog().Message("Rope %s: tip (%.3f, %.3f, %.3f), length %.3f, asleep %d, jobs %d\n",
                        actorName ? actorName : "?", double(tip.x), double(tip.y), double(tip.z),
                        double(length), int(controller.asleep),
                        int(g_PhysicsManager.registry.lastRopeJobCount));
    for (int32_t i = 0; i < 2; ++i) {
        const CRopeLink& link = controller.links[i];
        if (!link.holdAttached) continue;
        const Vec4 held = controller.WorldPosition(*link.holdAttached);
        ObjectLog().Message("Rope %s: hold %d at (%.3f, %.3f, %.3f), ratio %.3f\n",
                            actorName ? actorName : "?", i, double(held.x), double(held.y), double(held.z),
                            double(link.holdRatio));
    }
}

Vec4 CPhysRope::GetPointAtRatio(const CRopePhysController& rope, float ratio) {
    const Vec4 at = RopeChainPointAtRatio(rope.chainHead, rope.chainTail, ratio, -1.0f);
    return {at.x + rope.origin.x, at.y + rope.origin.y, at.z + rope.origin.z, 1.0f};
}

namespace {
// Null until a query is set. Setting null removes it, and a newer query replaces the one before.
HeroRopeReleaseQuery s_heroRopeRelease = nullptr;
}  // namespace

void SetHeroRopeReleaseQuery(HeroRopeReleaseQuery query) {
    s_heroRopeRelease = query;
}

bool HeroHasLetGoOfRope(CPhysRope& asking, bool heroOnGround) {
    return s_heroRopeRelease && s_heroRopeRelease(asking, heroOnGround);
}

CRopeCatchAction* CPhysRope::ChooseCatchAction() {
    const auto* hero = dynamic_cast<const VoskarEntity*>(g_Hero);
    // A hero of another entity type gets no action, and Manage accepts the null.
    if (!hero) return nullptr;
    // Contexts 13 (on the ground) and 18 (holding his position): positive while in, negative while out.
    constexpr int32_t kOnGround = 13, kHoldingPosition = 18;
    // A timer of exactly 0 counts as off the ground, because -0.0 and 0.0 compare equal: 0.3 is on
    // the ground, while 0 and -0.5 are off it.
    const bool offGround = -0.0f >= hero->stateTimers[kOnGround];
    // The hero's rope controller keeps the flag that says he has let go of a rope.
    const bool released = HeroHasLetGoOfRope(*this, !offGround);
    // This test comes first, so a hero who has just let go of a rope gets the jump catch even
    // while he stands on the ground or holds his position.
    if (released || offGround) return jumpCatchAction;
    if (hero->stateTimers[kHoldingPosition] > 0.0f) return holdPosAction;
    return catchAction;
}

// Only the flag changes here; Manage reads it on its next run. Other ids change nothing but still
// return 1.
int32_t CPhysRope::OnMsgAHPA(CEntity*, CMsgAHPA& message) {
    if (message.actionId == 0) heroActionsEnabled = false;
    if (message.actionId == 1) heroActionsEnabled = true;
    return 1;
}
