/*
 * Presents a character's ragdoll to the reaction code as bodies, chains and zones, holding no
 * simulation state of its own here. Bones are found by body hash among the ragdoll's bone records.
 * Chains are found in one flat key table, where an entry is either a chain's own name or one of
 * its bones, told apart by its link value. The methods use ragDoll_ without testing it, so it must
 * point at a live ragdoll before they are called.
 */
#include "game/characters/character/reaction_body.h"

#include <algorithm>

#include "engine/physics/ragdolls/ragdoll.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"

namespace {

// A record whose body is null is passed over, so a bone that is listed but has no body is reported
// as absent. The pointer refers into the ragdoll's own list and lasts only as long as that list is
// unchanged.
const oxPhysRagDollBone* BoneRecord(const CCharacterRagDoll& ragDoll, uint64_t bone) {
    for (const oxPhysRagDollBone& record : ragDoll.bones)
        if (record.bodyHash == bone && record.body) return &record;
    return nullptr;
}

// The chains' own keys, in the ragdoll's order.
const oxPhysRagDollChainKey* ChainKey(const CCharacterRagDoll& ragDoll, int32_t chain) {
    // Link kRagDollChainKey marks the entry whose hash is the chain's name; other links carry bone
    // hashes.
    for (const oxPhysRagDollChainKey& key : ragDoll.chainKeys)
        if (key.link == kRagDollChainKey && key.chain == chain) return &key;
    return nullptr;
}

}  // namespace

int32_t CCharacterReactionBody::State() const {
    return ragDoll_->state;
}

bool CCharacterReactionBody::Owns(const oxPhysController* body) const {
    return body == ragDoll_;
}

// Can be lower than the number of bone records, since those without a body are not counted.
int32_t CCharacterReactionBody::BodyCount() const {
    return static_cast<int32_t>(std::count_if(ragDoll_->bones.begin(), ragDoll_->bones.end(),
                                              [](const oxPhysRagDollBone& b) { return b.body != nullptr; }));
}

float CCharacterReactionBody::BlendWeight() const {
    // The share of blend time still left on the timer: 0.2 of 0.5 gives 0.4. Testing blendTime
    // first keeps the division away from zero.
    return ragDoll_->blendTime > 0.0f && ragDoll_->blendTimer > 0.0f
               ? ragDoll_->blendTimer / ragDoll_->blendTime
               : 0.0f;
}

int32_t CCharacterReactionBody::Mode() const {
    return ragDoll_->mode;
}

void CCharacterReactionBody::EnterPartialMode() {
    ragDoll_->SetMode(2);
    // The mode is pushed to the bodies at once only in state 1; in other states just the setting
    // changes.
    if (ragDoll_->state == 1) ragDoll_->ApplyMode();
}

bool CCharacterReactionBody::HasBody(uint64_t bone) const {
    return BoneRecord(*ragDoll_, bone) != nullptr;
}

bool CCharacterReactionBody::HasPhysBone(uint64_t bone) const {
    const oxPhysRagDollBone* record = BoneRecord(*ragDoll_, bone);
    if (!record || !ragDoll_->system) return false;
    int32_t index = -1;
    uint16_t subShape = 0;
    // The order matters: index is filled by the lookup before the parent is asked for. A body with
    // no parent answers false even though HasBody is true for it.
    return ragDoll_->system->FindBodyByHash(bone, index, subShape) &&
           ragDoll_->system->GetBodyParent(index) >= 0;
}

Mat44 CCharacterReactionBody::BodyMatrix(uint64_t bone) const {
    // Starts as identity so the result is defined even if the ragdoll writes nothing.
    Mat44 out = kMat44Identity;
    ragDoll_->GetBodyTransform(out, bone);
    return out;
}

int32_t CCharacterReactionBody::ChainCount() const {
    return static_cast<int32_t>(ragDoll_->chains.size());
}

// 0 stands for no such chain, which ReleaseChain relies on to do nothing.
uint64_t CCharacterReactionBody::ChainName(int32_t chain) const {
    const oxPhysRagDollChainKey* key = ChainKey(*ragDoll_, chain);
    return key ? key->hash : 0;
}

bool CCharacterReactionBody::ChainHolds(int32_t chain, uint64_t bone) const {
    for (const oxPhysRagDollChainKey& key : ragDoll_->chainKeys)
        if (key.chain == chain && key.link != kRagDollChainKey && key.hash == bone) return true;
    return false;
}

int32_t CCharacterReactionBody::FindChain(uint64_t name) const {
    for (const oxPhysRagDollChainKey& key : ragDoll_->chainKeys)
        if (key.link == kRagDollChainKey && key.hash == name) return key.chain;
    return -1;
}

// Switching on restores the ragdoll's default layer, not whatever layer the body had before.
// Members without a body are skipped.
void CCharacterReactionBody::SetChainCollision(int32_t chain, bool on) {
    for (const oxPhysRagDollChainKey& key : ragDoll_->chainKeys)
        if (key.chain == chain && key.link != kRagDollChainKey && BoneRecord(*ragDoll_, key.hash))
            ragDoll_->SetBodyCollisionLayer(
                on ? static_cast<uint32_t>(ragDoll_->defaultCollisionLayer)
                   : static_cast<uint32_t>(CCharacterRagDoll::kPassiveCollisionLayer),
                key.hash, 0);
}

void CCharacterReactionBody::ReleaseChain(int32_t chain) {
    const uint64_t name = ChainName(chain);
    if (name) ragDoll_->ReleaseChain(&name);
}

int32_t CCharacterReactionBody::TakeReactionEntry() {
    return 0;  // one entry: the ragdoll's whole collision set
}

void CCharacterReactionBody::RestoreEntryCollision(int32_t entry) {
    (void)entry;
    // With a single entry for the whole ragdoll, the zone layers are applied again for everything,
    // whichever entry is passed.
    ragDoll_->ApplyZoneLayers();
}

void CCharacterReactionBody::SetAnchorBone(uint64_t bone) {
    ragDoll_->SelectRootBody(bone);
}

void CCharacterReactionBody::StopBodies() {
    const Vec4 zero = {0, 0, 0, 0};
    // Bone 0 with a last argument of 1 addresses the bodies together, where StopBody names one
    // bone and passes 0.
    ragDoll_->SetBodyLinearVelocity(zero, 0, 1);
    ragDoll_->SetBodyAngularVelocity(zero, 0, 1);
}

void CCharacterReactionBody::StopBody(uint64_t bone) {
    const Vec4 zero = {0, 0, 0, 0};
    ragDoll_->SetBodyLinearVelocity(zero, bone, 0);
    ragDoll_->SetBodyAngularVelocity(zero, bone, 0);
}

void CCharacterReactionBody::SetBodyMode(uint64_t bone, int32_t mode) {
    (void)mode;
    ragDoll_->SetBodyMotionType(kit::kMotionDynamic, bone, false);
}

void CCharacterReactionBody::ApplyImpulse(uint64_t bone, const Vec4& impulse, const Vec4& point) {
    ragDoll_->ApplyImpulse(impulse, &point, bone, 3);
}

// Writes in bone record order and stops at capacity, so out needs room for that many points and
// later zones are left out when it is too small. A capacity of 0 writes nothing.
int32_t CCharacterReactionBody::HitZonePoints(Vec4* out, int32_t capacity) const {
    int32_t count = 0;
    for (const oxPhysRagDollBone& record : ragDoll_->bones) {
        if (count >= capacity) break;
        if (!record.body || !ragDoll_->hitZones.FindZone(record.bodyHash)) continue;
        // Row 3 of the matrix is the body's position; w is then set to 1 to make it a point.
        Vec4 point = BodyMatrix(record.bodyHash).r[3];
        point.w = 1.0f;
        out[count++] = point;
    }
    return count;
}
