// The moves of characters into, out of and between hold positions: the link action records a place carries
// (its entry point, its stand exit, its links to other places), the test a move passes before it starts,
// and the entries the places of a set offer the hero every frame.
#include <cmath>
#include <cstring>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/npc/hotpoints/link_actions.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/entities/entity.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/vehicles/holdpositions/hold_link_command.h"
#include "game/vehicles/holdpositions/hold_position.h"

namespace {

// The stand exit's ground: a ray from a metre above the exit, ten long, on the ground layer, seeing what
// the hero's queries see.
constexpr float kExitGroundProbe = 10.0f;
constexpr uint32_t kExitGroundLayer = 3;
// FindStandExit joins this with the layer number into one filter word: 0x10000 | 3 = 0x10003.
constexpr uint32_t kExitHeroQueryFlag = 0x10000;
constexpr size_t kLinkPlaceTable = static_cast<size_t>(TypeTableIndex("HoldPosition"));

// The first item of an array (a plain value as it is); 0 without one.
uint32_t FirstFlagWord(const oxXMBNode& node) {
    if (!node.HasValue()) return 0;
    if (!node.IsArray()) return node.GetUInt32();
    return node.GetArraySize() > 0 ? node.GetArrayItem(0).GetUInt32() : 0;
}

// A record of an array node is read from its first item; a node that is no array is read as it is.
oxXMBNode FirstRecordItem(const oxXMBNode& node) {
    if (!node.IsArray()) return node;
    return node.GetArraySize() > 0 ? node.GetArrayItem(0) : oxXMBNode();
}

// FindChild catches a missing key and the size test an empty array; a present node that is no
// array counts as a record. LoadHoldPositionLinks asks this first, so a place without the record
// keeps a null pointer instead of an object full of defaults.
bool HasRecord(const oxXMBNode& parent, const char* key) {
    const oxXMBNode node = parent.GetChildByName(key);
    return parent.FindChild(key) >= 0 && (!node.IsArray() || node.GetArraySize() > 0);
}

Mat44 RotationAt(const Quat& rotation, const Vec4& position) {
    Mat44 m = Mat44FromQuat(rotation);
    // The position's own w is dropped: row 3 is the translation and needs w = 1 for matrix
    // products to carry it along.
    m.r[3] = {position.x, position.y, position.z, 1.0f};
    return m;
}

CEntity* LinkHero() {
    // The hero comes through a hook; until one is set there is no hero, and the callers must cope
    // with null.
    return CLinkAction::s_Hero ? CLinkAction::s_Hero() : nullptr;
}

// The place a link leads into, as the link's start test asks it of the character.
class CPlaceTarget final : public ILinkTarget {
  public:
    CPlaceTarget(const CHoldPosition& place, int32_t kindIndex, CEntity* owner, int32_t* reason)
        : place_(place), kindIndex_(kindIndex), owner_(owner), reason_(reason) {}
    bool Accepts(CEntity* character) const override {
        return place_.CanBeUsedBy(character, kindIndex_, owner_, reason_);
    }

  private:
    // Held by reference, and the reason as the caller's pointer: the object must not outlive the
    // call it is built for. LinkStartTest keeps it on its stack for that one call.
    const CHoldPosition& place_;
    int32_t kindIndex_;
    CEntity* owner_;
    int32_t* reason_;
};

// The link's start test toward `target` (null: no place to test).
bool LinkStartTest(const CHoldLinkAction& link, int32_t kindIndex, CEntity* character, CEntity* owner,
                   const CHoldPosition* target, int32_t* reason) {
    CLinkRef ref;
    ref.condition = &link.validity;
    // Without an owner the frame stays as CLinkRef's constructor left it.
    if (owner) ref.frame = owner->worldMatrix;
    // With no place to ask, a null target goes in, so CanBeUsedBy is not consulted and the link's
    // own condition is what gets tested.
    if (!target) return CLinkAction::Start(ref, kindIndex, character, false, nullptr, owner, reason, true);
    const CPlaceTarget accepts(*target, kindIndex, owner, reason);
    return CLinkAction::Start(ref, kindIndex, character, false, &accepts, owner, reason, true);
}

float SquaredDistance(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// ---- The link action record ------------------------------------------------------------------------------

void CHoldLinkAction::Load(CResourceBank* owner, const oxXMBNode& node) {
    validity = CLinkCondition();
    CLinkCondition::Read(validity, owner, node.GetChildByName("Validity"));
    props = FirstFlagWord(node.GetChildByName("Props"));
    // Takes the link's node itself, not its "Command" child: Read goes down the two "Command"
    // levels on its own.
    command.Read(node);
    ReadAnimWithGraphId(transition, node, "TransitionAnim", "TransitionAnimIdForGraph");
    ReadAnimWithGraphId(transitionWithDoor, node, "TransitionAnimWithDoor",
                        "TransitionAnimWithDoorIdForGraph");
    ReadAnimWithGraphId(transitionTry, node, "TransitionAnimTry", "TransitionAnimTryIdForGraph");
    ReadAnimWithGraphId(transitionUnlock, node, "TransitionAnimUnlock", "TransitionAnimUnlockIdForGraph");
    offset.Read(node.GetChildByName("OffsetWld"));
    offsetWithDoor.Read(node.GetChildByName("OffsetWldWithDoor"));
    offsetTry.Read(node.GetChildByName("OffsetWldTry"));
    offsetUnlock.Read(node.GetChildByName("OffsetWldUnlock"));
    npcTransitions.clear();
    const oxXMBNode npcs = node.GetChildByName("NPCsTransitionAnims");
    const int32_t count = npcs.IsArray() ? npcs.GetArraySize() : 0;
    npcTransitions.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        npcTransitions[static_cast<size_t>(i)].Read(npcs.GetArrayItem(i));
    // Load keeps ids only. linkTo and camera stay null until Resolve looks them up in the bank, so
    // a link must not be followed between the two calls.
    linkToId = ReadPropertyU64(node, "LinkTo");
    cameraId = ReadPropertyU64(node, "Camera");
    openablePartIndex = XmbReadInt(node, "OpenablePartIndex", -1);
    bank = owner;
    linkTo = nullptr;
    camera = nullptr;
    // 0 is what a place's possible links keep. CHoldPositionEntry::Resolve sets 1 for an entry and
    // BindHoldPositionLinks sets 2 for the stand exit, so a new Load needs a new bind to get the
    // kind back.
    linkKind = 0;
    user = nullptr;
}

// Empties the lists and forgets the bank, but leaves linkTo, camera and user alone; nulling those
// is the work of Unresolve.
void CHoldLinkAction::Clear() {
    npcTransitions.clear();
    validity.requiredIntact.clear();
    validity.requiredBroken.clear();
    validity.glassToCheck.clear();
    bank = nullptr;
}

void CHoldLinkAction::Resolve(CResourceBank* owner) {
    for (CAnimRef* ref : {&transition, &transitionWithDoor, &transitionTry, &transitionUnlock})
        ref->Load(owner);
    for (CCategoryAnim& entry : npcTransitions)
        entry.Load(owner);
    // Id 0 means the link names no place. The cast also gives null when the object found is not a
    // hold position, so linkTo can be null even with an id.
    linkTo =
        linkToId
            ? dynamic_cast<CHoldPosition*>(CResourceBank::FindTypeObject(owner, kLinkPlaceTable, linkToId))
            : nullptr;
    camera = cameraId ? BehaviorWorld().FindEntity(owner, cameraId) : nullptr;
    // A link that says neither seat nor stand counts as a seat, the same default Bind gives a
    // place. Props of 0 become kHoldPropsSeat; a link with the stand bit is left as it is.
    if (!(props & (kHoldPropsSeat | kHoldPropsStand))) props |= kHoldPropsSeat;
    user = nullptr;
}

void CHoldLinkAction::Unresolve() {
    user = nullptr;  // the link's use ends with its place's
    for (CAnimRef* ref : {&transition, &transitionWithDoor, &transitionTry, &transitionUnlock})
        ref->Release();
    for (CCategoryAnim& entry : npcTransitions)
        entry.Unload();
    // linkToId and cameraId are kept, so a later Resolve can find both objects again.
    linkTo = nullptr;
    camera = nullptr;
}

// The offset is stored in world space, against the placement in the owner's rotation and position
// fields. Undoing that placement makes it relative to the owner, and the world matrix then carries
// it to where the owner is now. Without rotation, an offset at x = 12 and a stored owner at x = 10
// give 2; with the world matrix at x = 50 the result is 52.
Mat44 CHoldLinkAction::OffsetFrame(const CEntity* owner) const {
    const Mat44 local = RotationAt(Vec4AsQuat(offset.rotation), offset.position);
    if (!owner) return local;
    const Mat44 atData = RotationAt(owner->rotation, owner->position);
    return Mat44Mul(Mat44Mul(local, Mat44InverseRigid(atData)), owner->worldMatrix);
}

void CHoldPositionEntry::Load(CResourceBank* bank, const oxXMBNode& node) {
    // Destroys the offer of an earlier load first; overwriting the bare pointer below would lose
    // it.
    Clear();
    action = CreateHeroActionOffer(bank, nullptr, FirstRecordItem(node.GetChildByName("Action")));
    link.Load(bank, FirstRecordItem(node.GetChildByName("Link")));
}

void CHoldPositionEntry::Clear() {
    DestroyHeroActionOffer(action);
    // Keeps a second Clear, or the one at the start of Load, from destroying the same offer twice.
    action = nullptr;
    link.Clear();
}

void CHoldPositionEntry::Resolve(CResourceBank* bank) {
    if (action) action->Resolve(bank);
    link.Resolve(bank);
    // Comes after Load, which sets the kind back to 0.
    link.linkKind = 1;
}

void CHoldPositionEntry::Unresolve() {
    if (action) action->Unresolve();
    link.Unresolve();
}

// ---- A place's link records -------------------------------------------------------------------------------

void LoadHoldPositionLinks(CHoldPosition& place, CResourceBank* bank, const oxXMBNode& node) {
    // Reset before the test, so a reload from data without an entry point does not keep the old
    // one.
    place.entryPoint.reset();
    if (HasRecord(node, "EntryPoint")) {
        place.entryPoint = std::make_unique<CHoldPositionEntry>();
        place.entryPoint->Load(bank, FirstRecordItem(node.GetChildByName("EntryPoint")));
    }
    place.exitToStand.reset();
    if (HasRecord(node, "ExitToStand")) {
        place.exitToStand = std::make_unique<CHoldLinkAction>();
        place.exitToStand->Load(bank, FirstRecordItem(node.GetChildByName("ExitToStand")));
    }
    place.possibleLinks.clear();
    const oxXMBNode links = node.GetChildByName("PossibleLinks");
    for (int32_t i = 0; links.IsArray() && i < links.GetArraySize(); ++i) {
        // Each link has its own allocation, so its address stays the same while the vector grows.
        place.possibleLinks.push_back(std::make_unique<CHoldLinkAction>());
        place.possibleLinks.back()->Load(bank, links.GetArrayItem(i));
    }
}

void ClearHoldPositionLinks(CHoldPosition& place) {
    place.entryPoint.reset();
    place.exitToStand.reset();
    place.possibleLinks.clear();
}

void BindHoldPositionLinks(CHoldPosition& place, CResourceBank* bank) {
    if (place.entryPoint) place.entryPoint->Resolve(bank);
    if (place.exitToStand) {
        place.exitToStand->Resolve(bank);
        place.exitToStand->linkKind = 2;
    }
    for (auto& link : place.possibleLinks)
        link->Resolve(bank);
}

void UnbindHoldPositionLinks(CHoldPosition& place) {
    if (place.entryPoint) place.entryPoint->Unresolve();
    if (place.exitToStand) place.exitToStand->Unresolve();
    for (auto& link : place.possibleLinks)
        link->Unresolve();
}

// ---- Trying a link ----------------------------------------------------------------------------------------

bool CHoldPosition::TryLinkAction(int32_t kindIndex, CHoldLinkAction& link, CEntity* character,
                                  const CHoldInput* input, bool away, CEntity* owner, int32_t* reason,
                                  const CHoldPosition* target, const Vec4& direction) const {
    ZORVA_ASSERT_MAIN_THREAD();
    // Null input counts as a stick at rest with no button down. A command with condition 2 and
    // stick code 1 then fails, as y = 0 is below 0.6, while codes 0 and 0 still pass.
    const CHoldInput nothingHeld;
    // The command goes first: when it does not hold, the start test is not run and the reason is
    // kHoldCommand. Otherwise the reason is left to the start test.
    if (!CommandHolds(link.command, *this, target, direction, input ? *input : nothingHeld, away)) {
        if (reason) *reason = kHoldCommand;
        return false;
    }
    return LinkStartTest(link, kindIndex, character, owner, target, reason);
}

bool CHoldPosition::TryExitToStand(int32_t kindIndex, CEntity* character, const CHoldInput* input,
                                   CEntity* owner, int32_t* reason) const {
    ZORVA_ASSERT_MAIN_THREAD();
    // With a zero direction and the away flag false, conditions 0, 1 and 3 cannot hold, since 0
    // along the way to a place is below 0.7. An exit to stand therefore passes only with condition
    // 2, stick and button.
    const Vec4 none = {0.0f, 0.0f, 0.0f, 0.0f};
    if (exitToStand && TryLinkAction(kindIndex, *exitToStand, character, input, false, owner, reason,
                                     exitToStand->linkTo, none))
        return true;
    // Fills in a code only where no more exact one was written. The caller must set *reason to 0
    // beforehand, or an old value stays.
    if (reason && *reason == 0) *reason = kHoldNoCharacter;
    return false;
}

bool CHoldPosition::FindStandExit(CEntity* owner, Mat44& out, int32_t* reason) const {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!exitToStand) {
        if (reason) *reason = kHoldNoRoom;
        return false;
    }
    const Mat44 frame = exitToStand->OffsetFrame(owner);
    // The frame's third axis is its forward; dropping y keeps the character upright even when the
    // owner is tilted.
    Vec4 forward = {frame.r[2].x, 0.0f, frame.r[2].z, 0.0f};
    const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    // An axis pointing almost straight up or down leaves next to nothing on the ground plane, and
    // dividing by that length would blow up; the exit then faces +z.
    forward = length > 1e-4f ? Vec4{forward.x / length, 0.0f, forward.z / length, 0.0f}
                             : Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    const Vec4 at = frame.r[3];
    CPhysicsRay ray;
    // Starting a metre up still finds ground slightly above the exit. For an exit at y = 5 the ray
    // runs from 6 down to -4.
    ray.origin = {at.x, at.y + 1.0f, at.z, 1.0f};
    ray.direction = {0.0f, -1.0f, 0.0f, 0.0f};
    ray.length = kExitGroundProbe;
    ray.layer = kExitGroundLayer;
    ray.filterInfo = kExitHeroQueryFlag | kExitGroundLayer;
    CQueryResult hit;
    // No ground in reach means no exit, and `out` is left untouched.
    if (!ray.Cast(&hit, nullptr)) {
        if (reason) *reason = kHoldNoRoom;
        return false;
    }
    out = kMat44Identity;
    // Up crossed with forward gives the side axis: forward (0, 0, 1) gives (1, 0, 0), and forward
    // (1, 0, 0) gives (0, 0, -1).
    out.r[0] = {forward.z, 0.0f, -forward.x, 0.0f};
    out.r[2] = forward;
    out.r[3] = {at.x, hit.position.y, at.z, 1.0f};
    return true;
}

bool CHoldPosition::EntryAllowsHero(CEntity* hero, CEntity* owner, int32_t* reason) const {
    // These early failures leave *reason as it was. The entry's command is not tested here either,
    // unlike in TryLinkAction.
    if (!entryPoint || !hero || !owner) return false;
    // An entry that names no other place leads into this one.
    const CHoldPosition* target = entryPoint->link.linkTo ? entryPoint->link.linkTo : this;
    return LinkStartTest(entryPoint->link, 0, hero, owner, target, reason);
}

bool CHoldPosition::OfferEntries(CEntity* owner) const {
    ZORVA_ASSERT_MAIN_THREAD();
    // The flag and pointer tests come before the start test, so a disabled offer costs next to
    // nothing per frame.
    if (!entryPoint || !entryPoint->action || !entryPoint->action->IsEnabled()) return false;
    if (!EntryAllowsHero(LinkHero(), owner, nullptr)) return false;
    entryPoint->action->UpdateOffer(owner);
    return true;
}

// ---- The set's entries ------------------------------------------------------------------------------------

CHoldHeroHooks CHoldPositionSet::s_HeroHooks;

void CHoldPositionSet::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity* hero = LinkHero();
    // A hero who already holds a place of this set is offered none of its entries. Otherwise each
    // place is asked in turn, and several may offer in the same frame.
    if (!owner || !hero || PlaceUsedBy(hero)) return;
    for (const CHoldPosition* place : places)
        if (place) place->OfferEntries(owner);
}

bool CHoldPositionSet::CanHeroEnter() const {
    CEntity* hero = LinkHero();
    for (const CHoldPosition* place : places)
        if (place && place->EntryAllowsHero(hero, owner, nullptr)) return true;
    return false;
}

CHoldLinkAction* CHoldPositionSet::FindEntryLinkAction(const CHeroActionOffer* entry) const {
    if (!entry) return nullptr;
    // Matches by the offer's address. The link returned lives inside the place's entry point and
    // goes away when the place's links are loaded again or cleared.
    for (CHoldPosition* place : places)
        if (place && place->entryPoint && place->entryPoint->action == entry) return &place->entryPoint->link;
    return nullptr;
}

CHoldPosition* CHoldPositionSet::ChooseHeroEntry(CEntity* hero) const {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!hero || !owner) return nullptr;
    CHoldPosition* chosen = nullptr;
    float best = 0.0f;
    for (CHoldPosition* place : places) {
        if (!place || !place->EntryAllowsHero(hero, owner, nullptr)) continue;
        // entryPoint is not null here, because EntryAllowsHero has just passed. The place the
        // entry leads into is measured and returned, which may not be the one that carries the
        // entry.
        CHoldPosition* target = place->entryPoint->link.linkTo ? place->entryPoint->link.linkTo : place;
        const float d = SquaredDistance(target->GetWorldPos(owner), hero->worldMatrix.r[3]);
        // The null test lets the first candidate in, as best starts at 0. The strict comparison
        // keeps the earlier place on a tie: squared distances 9, 4, 4 choose the second.
        if (!chosen || d < best) {
            chosen = target;
            best = d;
        }
    }
    return chosen;
}

CHoldPosition* CHoldPositionSet::PlaceUsedBy(const CEntity* character) const {
    if (!character) return nullptr;
    for (CHoldPosition* place : places)
        if (place && place->inUse && place->occupant == character) return place;
    return nullptr;
}
