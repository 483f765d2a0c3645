/*
 * Turns physics contacts into hit messages and impact effects. OnBodyContact finds the part that
 * touched, picks a damage description from its speed, passes the pair through the cool-down table
 * and records the hit in a dispatcher slot. Dispatch later empties the slots: it checks the hit
 * groups, sends a message to each side and asks the installed hit world to play the impact. The
 * receiver also switches body parts between their own motion type and a dynamic one, keeping the
 * former type in partStates, where -1 means nothing is saved.
 */
#include "game/objects/messages/hit_info.h"

#include <cstring>
#include <new>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/platform/contract.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

CHitWorld s_noHitWorld;
// Never null: it starts at the default world and SetHitWorld puts that back for null, so HitWorld
// can dereference it without a test.
CHitWorld* s_hitWorld = &s_noHitWorld;

// Row: the striker's group; column: the struck entity's.
constexpr uint8_t kGroupAllows[4][4] = {
    {0, 1, 1, 0},
    {1, 0, 1, 0},
    {1, 1, 0, 0},
    {0, 0, 1, 0},
};

// Replaces the struck side's contact code just before the impact plays, so it affects the effect
// and not the messages already sent.
constexpr uint32_t kHeroHeldContactCode = 13;

// Ignores w, which lets callers keep other data there, such as the length of an impulse.
float Length3(const Vec4& v) {
    return SqrtF(Vec4DotXYZ(v, v));
}

// The contact data rides in the messages' first vector item: the two key words and the damage scale as
// stored; the hit-zone pointer has its own field.
Vec4 ContactWords(const CHitContactData& contact) {
    Vec4 v = {0, 0, contact.damageScale, 0};
    // Copies the bits and does not convert the number, so a receiver gets the key word back by
    // copying the bits out again. A cast to float would round large keys.
    std::memcpy(&v.x, &contact.words[0], sizeof(float));
    std::memcpy(&v.y, &contact.words[1], sizeof(float));
    return v;
}

}  // namespace

void SetHitWorld(CHitWorld* world) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The pointer is kept, not the object, so the caller must keep its world alive until another
    // one is installed.
    s_hitWorld = world ? world : &s_noHitWorld;
}

CHitWorld& HitWorld() {
    return *s_hitWorld;
}

bool HitGroupsAllow(int32_t strikerGroup, int32_t struckGroup) {
    // A negative group on either side means no restriction and has to be tested before the table
    // is indexed.
    if (strikerGroup < 0 || struckGroup < 0) return true;
    if (strikerGroup > 3 || struckGroup > 3) return false;
    // The table is not symmetric: group 3 may strike group 2, but group 2 may not strike group 3.
    // The zero diagonal stops hits within one group.
    return kGroupAllows[strikerGroup][struckGroup] != 0;
}

void ReadDamageDesc(CDamageDesc& desc, const oxXMBNode& node) {
    desc.Read(node);
}

void ReleaseHitResourceRefs(CHitInfoPair& pair) {
    compat::CriticalSection& lock = ResourceLock();
    lock.Enter();
    for (CHitInfo& side : pair.sides) {
        // Sides that hold no material are skipped, and clearing the flag makes a second call on
        // the same pair harmless.
        if (!side.materialHeld) continue;
        side.material.ResetLocked();
        side.materialHeld = 0;
    }
    lock.Leave();
}

// ---- Cool-downs --------------------------------------------------------------------------------------

void CHitCooldownTable::Clear() {
    for (Entry& e : entries_)
        e = {};
}

bool CHitCooldownTable::Add(uint64_t id) {
    // Id 0 marks a free entry and so cannot be stored. An id already present keeps its running
    // timer, so repeated contacts do not prolong the cool-down.
    if (id == 0 || Contains(id)) return false;
    for (Entry& e : entries_) {
        if (e.id != 0) continue;
        e = {kCooldown, id};
        return true;
    }
    return false;
}

bool CHitCooldownTable::Contains(uint64_t id) const {
    // Without this test id 0 would match the free entries and be reported as present.
    if (id == 0) return false;
    for (const Entry& e : entries_)
        if (e.id == id) return true;
    return false;
}

void CHitCooldownTable::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    for (Entry& e : entries_) {
        if (e.id == 0) continue;
        if (e.timer > 0.0f) e.timer -= dt;
        // Frees the entry in the same update in which its time runs out. With a frame time of 0.25
        // s, an entry goes from 0.5 to 0.25 and is free after the second update.
        if (e.timer <= 0.0f) e = {};
    }
}

uint32_t CHitCooldownTable::Count() const {
    uint32_t used = 0;
    for (const Entry& e : entries_)
        used += e.id != 0;
    return used;
}

// ---- Dispatcher --------------------------------------------------------------------------------------

CHitSlot* CHitDispatcher::FindFreeHitSlot() {
    for (CHitSlot& slot : slots)
        if (!slot.used) return &slot;
    return nullptr;
}

void CHitDispatcher::Dispatch() {
    // The request goes out before the slots are walked, and is marked free once it has been sent.
    if (pending.used) {
        CMsgSEHI request;
        request.Send(nullptr, pending.struck);
        pending.used = 0;
    }
    CHitWorld& world = HitWorld();
    for (CHitSlot& slot : slots) {
        if (!slot.used) continue;
        CEntity* striker = slot.striker;
        CEntity* struck = slot.struck;
        // A slot with a missing entity or a forbidden pair of groups sends nothing, yet is still
        // freed at the end of the loop body.
        if (striker && struck && HitGroupsAllow(striker->GetHitGroup(), struck->GetHitGroup())) {
            CMsgEntHit hit(slot.hit);
            hit.reaction = -1.0f;
            hit.impactIntensity = -1.0f;
            // A w of -1 says that the listener computed no impulse, and the contact words travel
            // in its place. Slots filled by OnBodyContact have a length in w, which is 0 or more,
            // so they send the impulse.
            hit.impulse = slot.impulse.w != -1.0f ? slot.impulse : ContactWords(slot.contact);
            hit.hitZone = slot.contact.hitZone;
            hit.hitPoint = slot.contactPoint;
            hit.hitBody = slot.struckBody;
            hit.otherBody = slot.strikerBody;
            hit.hitPartId = slot.struckPart;
            hit.otherPartId = slot.strikerPart;
            if (striker->IsKindOf(MakeClassCode("ACHR"))) world.OnCharacterHitGiven(*striker, *struck);
            hit.Send(striker, struck);

            CMsgEHII info;
            info.contactData = ContactWords(slot.contact);
            info.hitZone = slot.contact.hitZone;
            info.contactPoint = slot.contactPoint;
            info.contactNormal = slot.contactNormal;
            info.struckPartId = slot.struckPart;
            info.strikerPartId = slot.strikerPart;
            info.struckBody = slot.struckBody;
            info.strikerBody = slot.strikerBody;
            // Sender and receiver are swapped compared with the hit message: this one reports back
            // to the striker.
            info.Send(struck, striker);

            // Must come before PlayImpact, which copies the slot's contact code into the pair.
            if (firstPassDone && striker->IsKindOf(MakeClassCode("ANPC")) && struck->classDesc &&
                (struck->classDesc->kindMask & kEntityKindHeldByHero) && world.HeroHandles(*struck))
                slot.struckContactCode = kHeroHeldContactCode;
            if (firstPassDone) PlayImpact(slot, hit.impactIntensity);
        }
        slot = CHitSlot();
    }
    // Set after the loop, so a new dispatcher sends the messages of its first pass but plays no
    // impacts for them.
    firstPassDone = 1;
}

void CHitDispatcher::PlayImpact(const CHitSlot& slot, float intensity) {
    CHitInfoPair pair;
    pair.sides[0].contactCode = slot.strikerContactCode;
    pair.sides[1].contactCode = slot.struckContactCode;
    pair.contactPoint = slot.contactPoint;
    // Only the direction is reversed; w is carried over unchanged.
    pair.negatedNormal = {-slot.contactNormal.x, -slot.contactNormal.y, -slot.contactNormal.z,
                          slot.contactNormal.w};
    // -1 means that no intensity was given. With an effectIntensity below 0 and a hitType of 3 the
    // result is 30; with an effectIntensity of 12 it is 12.
    if (intensity == -1.0f)
        intensity = slot.hit.effectIntensity >= 0.0f ? slot.hit.effectIntensity
                                                     : static_cast<float>(slot.hit.hitType) * 10.0f;
    pair.intensity = intensity;
    pair.flags[0] = pair.flags[1] = 1;
    pair.word = 0;
    HitWorld().PlayImpact(pair, slot);
    // The hit world may have attached materials to the pair while playing, so the references are
    // dropped before the local pair goes away.
    ReleaseHitResourceRefs(pair);
}

void CHitDispatcher::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CHitSlot& slot : slots)
        slot = CHitSlot();
    pending = CHitSlot();
    // Unlike a newly built dispatcher, one that was reset plays impacts from its next dispatch on.
    firstPassDone = 1;
}

// ---- Receiver ----------------------------------------------------------------------------------------

const CDamageDesc& CPhysHitReceiver::EmptyDesc() {
    static const CDamageDesc empty;
    return empty;
}

CPhysHitReceiver::~CPhysHitReceiver() {
    // Frees just the part table; the ranges come from the bank's arena and are not released here.
    FreePartTable();
}

void CPhysHitReceiver::Read(CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode list = node.GetChildByName("HitRanges");
    const auto count = static_cast<uint32_t>(list.GetArraySize());
    CHitRange* memory =
        count ? static_cast<CHitRange*>(ObjectBanks().ArenaAlloc(bank, count * sizeof(CHitRange))) : nullptr;
    // Without arena memory the count stays 0, so the loops over the ranges do nothing.
    rangeCount = rangeCapacity = memory ? count : 0;
    ranges = memory;
    for (uint32_t i = 0; i < rangeCount; ++i) {
        const oxXMBNode item = list.GetArrayItem(static_cast<int32_t>(i));
        // Arena memory is raw, so each range has to be constructed in place before its fields are
        // assigned.
        CHitRange* range = new (&ranges[i]) CHitRange();
        ReadDamageDesc(range->read, item.GetChildByName("HitInfo"));
        // Two copies are kept: working is what hits use, and read lets Reset restore the loaded
        // values.
        range->working = range->read;
        range->linearMin = XmbReadFloat(item, "LinearVelocityMin", 1.0f);
        range->angularMin = XmbReadFloat(item, "AngularVelocityMin", 1.0f);
    }
    linearVelocityMin = XmbReadFloat(node, "LinearVelocityMin", 1.0f);
    angularVelocityMin = XmbReadFloat(node, "AngularVelocityMin", 1.0f);
}

void CPhysHitReceiver::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (uint32_t i = 0; i < rangeCount; ++i)
        ranges[i].working = ranges[i].read;
    dispatcher.Reset();
    cooldowns.Clear();
    EndHit();
}

void CPhysHitReceiver::EndHit() {
    hitActive = 0;
    autoEnd = 0;
    hitter = 0;
    for (uint32_t i = 0; i < partCount; ++i)
        partStates[i] = -1;
}

void CPhysHitReceiver::SetBody(oxPhysController* newBody) {
    // Passing the current body again leaves its listener registered but still rebuilds the part
    // table below.
    if (body && body != newBody && body->HasListener(&contactListener))
        body->RemoveListener(&contactListener);
    if (newBody && newBody != body && !newBody->HasListener(&contactListener) &&
        !newBody->AddListener(&contactListener))
        ObjectLog().Error("Actor %s: its body has no room for the hit listener\n",
                          owner && owner->name ? owner->name : "?");
    body = newBody;
    if (body)
        RebuildPartTable();
    else
        FreePartTable();
}

void CPhysHitReceiver::RebuildPartTable() {
    // The old table goes first, and with it the saved motion types. The count is set only once the
    // new table exists, so it never exceeds the memory behind it.
    FreePartTable();
    const uint32_t parts = body ? body->GetPartCount() : 0;
    if (parts == 0) return;
    partStates = static_cast<int32_t*>(MemAlloc(parts * sizeof(int32_t)));
    if (!partStates) return;
    partCount = parts;
    for (uint32_t i = 0; i < partCount; ++i)
        partStates[i] = -1;
}

void CPhysHitReceiver::FreePartTable() {
    MemFree(partStates);
    partStates = nullptr;
    partCount = 0;
}

void CPhysHitReceiver::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    cooldowns.Clear();
    dispatcher.Reset();
    // The body pointer and its listener stay as they are. With the table gone, UpdateParts returns
    // at once.
    FreePartTable();
}

int32_t CPhysHitReceiver::DynamicMotionType() const {
    return owner && owner->IsKindOf(MakeClassCode("AVHC")) ? kPartMotionVehicle : kPartMotionDynamic;
}

// Needs a body and a valid part index, which the callers check beforehand. It can also change
// state: an auto-ending hit is over as soon as the queried part is below both minimum speeds.
const CDamageDesc& CPhysHitReceiver::GetHitDesc(uint32_t part) {
    const float v = Length3(body->GetPartLinearVelocity(part));
    const float w = Length3(body->GetPartAngularVelocity(part));
    if (hitActive) {
        if (autoEnd && v < linearVelocityMin && w < angularVelocityMin) {
            hitActive = autoEnd = 0;
            hitter = 0;
            return EmptyDesc();
        }
        return current;
    }
    // Walks from the last range to the first, so a later range wins. With linear minimums of 1, 5
    // and 10, a part at 7 m/s that hardly spins gets the second range. Exceeding either the linear
    // or the angular minimum is enough.
    for (uint32_t i = rangeCount; i-- > 0;)
        if (v > ranges[i].linearMin || w > ranges[i].angularMin) return ranges[i].working;
    return EmptyDesc();
}

void CPhysHitReceiver::UpdateParts(bool forced) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!body || !partStates) return;
    const int32_t dynamic = DynamicMotionType();
    for (uint32_t part = 0; part < partCount; ++part) {
        int32_t& saved = partStates[part];
        if (!hitActive) {
            const float damage = GetHitDesc(part).damageValue;
            // A saved value of -1 means the part has not been switched yet, so its original type
            // is stored once and not overwritten by the dynamic one.
            if (damage > 0.0f && saved == -1) {
                const int32_t type = body->GetPartMotionType(part);
                if (type == kPartMotionFixed || type == kPartMotionKeyframed ||
                    type == kPartMotionKeyframedLimited) {
                    saved = type;
                    body->SetPartMotionType(part, dynamic);
                }
            } else if (damage <= 0.0f && saved != -1) {
                const int32_t type = body->GetPartMotionType(part);
                // The old type is put back only if the part still moves dynamically; a type set by
                // someone else in the meantime is left alone.
                if (type == kPartMotionDynamic || type == kPartMotionVehicle)
                    body->SetPartMotionType(part, saved);
                saved = -1;
            }
        } else if (forced && saved == -1) {
            // Saves the type before the call after the loop makes the whole body dynamic;
            // afterwards the original could not be read any more.
            saved = body->GetPartMotionType(part);
        } else if (saved != -1) {
            body->SetPartMotionType(part, saved);
        }
    }
    if (hitActive) body->SetAllPartsMotionType(dynamic);
}

void CPhysHitReceiver::SetHitInfo(const CDamageDesc& desc, uint8_t autoEndValue, uint32_t hitterValue) {
    current = desc;
    hitActive = 1;
    autoEnd = autoEndValue;
    hitter = hitterValue;
    // Comes last because UpdateParts chooses its branch by hitActive. Without a body the hit state
    // is still recorded, but no part is changed.
    UpdateParts(true);
}

const CDamageDesc& CPhysHitReceiver::ComputeContactHitInfo(uint64_t partId, uint32_t contactKey) {
    if (!body) return EmptyDesc();
    const int32_t part = body->FindContactPart(partId, contactKey);
    if (part < 0 || static_cast<uint32_t>(part) >= body->GetPartCount()) return EmptyDesc();
    return GetHitDesc(static_cast<uint32_t>(part));
}

void CPhysHitReceiver::OnBodyContact(const oxPhysCollisionInfo& info) {
    if (!body || !owner) return;
    oxPhysController* other = GetPhysControllerOfObject(info.other);
    auto* struck = other ? static_cast<CEntity*>(other->ownerEntity) : nullptr;
    // Leaves out bodies without an entity and contacts of the owner with itself.
    if (!struck || struck == owner || other == body) return;
    const int32_t part = body->FindContactPart(info.part, info.contactId);
    if (part < 0 || static_cast<uint32_t>(part) >= body->GetPartCount()) return;
    const Vec4 velocity = body->GetPartLinearVelocity(static_cast<uint32_t>(part));
    const CDamageDesc& desc = GetHitDesc(static_cast<uint32_t>(part));
    // The damage test comes first, so harmless touches take no cool-down entry. Written as a
    // negation, it also rejects a damage value that is not a number.
    if (!(desc.damageValue > 0.0f) || !cooldowns.Add(HitCooldownId(struck))) return;
    CHitSlot* slot = dispatcher.FindFreeHitSlot();
    if (!slot) return;
    slot->used = 1;
    slot->striker = owner;
    slot->strikerPart = info.part;
    slot->strikerBody = body;
    slot->strikerContactKey = info.contactId;
    // Keeps the low 16 bits only: materialIds 0x00050003 gives code 3. The struck side's code
    // starts at 0 here.
    slot->strikerContactCode = info.materialIds & 0xFFFF;
    slot->struck = struck;
    slot->struckPart = info.otherPart;
    slot->struckBody = other;
    slot->struckContactKey = info.contactId;
    slot->struckContactCode = 0;
    slot->contactPoint = info.position;
    slot->contactNormal = info.normal;
    // Copied, because the reference points at a range or at the current hit, and either may change
    // before the slot is dispatched.
    slot->hit = desc;
    const float share = desc.damageValue * kHitImpulsePerDamage;
    // With damage 20 the share is 0.2, so a velocity of (3, 0, 4) gives the impulse (0.6, 0, 0.8).
    // The length stored in w by the next line is then 1.
    slot->impulse = {velocity.x * share, velocity.y * share, velocity.z * share, 0.0f};
    slot->impulse.w = Length3(slot->impulse);
    ObjectLog().Message("Hit: %s strikes %s at %.2f m/s, damage %.2f, impulse (%.4f, %.4f, %.4f)\n",
                        owner->name ? owner->name : "?", struck->name ? struck->name : "?",
                        static_cast<double>(Length3(velocity)), static_cast<double>(desc.damageValue),
                        static_cast<double>(slot->impulse.x), static_cast<double>(slot->impulse.y),
                        static_cast<double>(slot->impulse.z));
}

void CPhysHitContactListener::OnContactPointAccepted(oxPhysCollisionInfo& info) {
    receiver_.OnBodyContact(info);
}
