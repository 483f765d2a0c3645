// A character's answers to hits: the fight rules, a partial ragdoll reaction that bends the struck chain for
// a moment while the animation goes on, or a full one that throws the body by a projection; the fight
// state's record of the hit; the Fissure's catch request; the save of the health.
#include <cmath>

#include "engine/physics/controllers/phys_character.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/mathlib.h"
#include "game/characters/body/ik/look_at_chain.h"
#include "game/characters/body/life/actor_life.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"
#include "game/characters/character/escort/escort.h"
#include "game/characters/character/reaction_body.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kPartialReactionTime = 0.35f;
constexpr float kHeadLookAtBlend = 0.05f;
constexpr uint64_t kStateOutOfAction = 0x4;
constexpr uint64_t kStateReacting = 0x2;
constexpr uint32_t kCharacterChunkTag = ChunkTag("ACH");

// Full reactions under way: raised while a projection is being dispatched.
int32_t g_ProjectionsInProgress = 0;

struct CChainHashes {
    uint64_t leftArm, rightArm, leftLeg, rightLeg, spinal, head;
};
// The names are hashed once, on the first call. After that the chains are told apart by comparing
// 64-bit values.
const CChainHashes& Chains() {
    static const CChainHashes hashes = {HashName64("CHAIN_LEFT_ARM"), HashName64("CHAIN_RIGHT_ARM"),
                                        HashName64("CHAIN_LEFT_LEG"), HashName64("CHAIN_RIGHT_LEG"),
                                        HashName64("CHAIN_SPINAL"),   HashName64("CHAIN_HEAD")};
    return hashes;
}

// A w of -1 marks a vector the sender did not fill in. The reactions test both the impulse and the
// hit point this way before they use them.
bool Present(const Vec4& v) {
    return v.w != -1.0f;
}

// Scales the vector to length 1 and drops w: (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). The
// negated test also catches a NaN length, so a vector without a usable length becomes zero instead
// of being divided by it.
Vec4 Normalised3(const Vec4& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f)) return {0, 0, 0, 0};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

// The generator the game's random draws use, values 0 to 32767.
uint32_t g_ReactionSeed = 1;
int32_t ReactionRand() {
    // A linear congruential step that relies on unsigned wrap-around. From seed 1 the new seed is
    // 2745024, and its bits 16 to 30 give 41 as the first draw.
    g_ReactionSeed = g_ReactionSeed * 214013u + 2531011u;
    return static_cast<int32_t>((g_ReactionSeed >> 16) & 0x7FFF);
}

void StopController(oxPhysController* body) {
    // Velocities are cleared on a character controller only. A null body or one of another kind is
    // left as it is.
    if (!body || body->GetType() != kPhysKindCharacter) return;
    body->SetLinearVelocity({0, 0, 0, 0});
    body->SetAngularVelocity({0, 0, 0, 0});
}

}  // namespace

int32_t ProjectionsInProgress() {
    return g_ProjectionsInProgress;
}

// Null without a ragdoll, so callers use the result both as the object and as the test for having
// one.
CReactionBody* CCharacter::ReactionBody() {
    return ragDoll ? &reactionBody_ : nullptr;
}

bool CCharacter::IsSituationOn(int32_t id, float minTime) const {
    (void)id, (void)minTime;
    return false;
}

bool CCharacter::IsSituationOff(int32_t id, float minTime) const {
    (void)id, (void)minTime;
    return false;
}

bool CCharacter::IsStateFlag4() const {
    return runningBehavior && runningBehavior->CurrentStateHasFlags(kStateOutOfAction);
}

bool CCharacter::IsReacting() const {
    return m_HitReactionTimer > 0.0f ||
           (runningBehavior && runningBehavior->CurrentStateHasFlags(kStateReacting));
}

bool CCharacter::GetHeadOrientation(Quat& out) const {
    // Without a look-at chain the answer is the identity rotation, and the call still reports
    // success.
    out = lookAtChain ? lookAtChain->current : kQuatIdentity;
    return true;
}

void CCharacter::ResetBody() {
    m_ReactionImpulse = {0, 0, 0, 0};
    m_ReactionPoint = {0, 0, 0, 1};
    // The resting values matter to later code: -1 stands for no strength recorded, and a negative
    // pending bone below lets the next partial reaction take a fresh entry.
    m_ReactionStrength = -1.0f;
    m_ReactionBoneId = 0;
    m_HitReactionTimer = 0.0f;
    m_PendingCollisionBone = -1;
    if (m_FissureCatch) m_FissureCatch->Reset();
    if (m_EscortFollowed) m_EscortFollowed->Release();
    m_Fight.Reset();
    ClearSituations();
}

// ---- Messages ---------------------------------------------------------------------------------------

int32_t CCharacter::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    if (CanReactToHits()) {
        // The rules and the reaction both get the message by reference and run before the record
        // is filled, so the record holds the damage values as they leave them. The base handler
        // then runs in every case, also for a character that cannot react.
        ApplyFightRules(sender, message);
        ReactToHit(message, sender);
        // Entities carry no owner of their own here: the sender is the source.
        const CEntity* source = sender;
        CFightHitRecord hit;
        hit.strength = message.damage.damageValue;
        hit.hitId = static_cast<uint32_t>(message.damage.damageType);
        hit.secondId = static_cast<uint32_t>(message.damage.hitType);
        hit.direction = message.impulse;
        hit.word = static_cast<uint32_t>(message.damage.additionalDamageType);
        hit.value = message.damage.effectIntensity;
        m_Fight.RecordHit(hit, source);
    }
    return CActorEntity::OnMsgHit(sender, message);
}

int32_t CCharacter::OnMsgFissureAskCatch(CEntity* sender, CMsgEntFissureAskCatch& message) {
    (void)sender;
    if (IsStateFlag4()) return 0;
    if (m_FissureCatch) {
        // The wish for a hit is written before the validity test, so it stays in the message even
        // when the catch turns out invalid and the handler stops here.
        if (m_FissureCatch->AddHit()) message.wantsHit = 1;
        if (!m_FissureCatch->IsValid()) return 0;
    }
    if ((stateFlags & (1u << 3)) && IsSituationOff(5, 0.0f) &&
        (FindComponentByTag(MakeClassCode("NPFC")) || FindComponentByTag(MakeClassCode("HFCA"))))
        message.canBeCaught = 1;
    return 0;
}

int32_t CCharacter::OnMsgEntDie(CEntity* sender, CMsgEntDie& message) {
    // A death of type 1 is answered by switching the behaviour alone. The base class does not see
    // the message, and 1 is returned in its place.
    if (message.deathType == 1) {
        SetBehaviorByCode(MakeClassCode("CCDF"), -1);
        return 1;
    }
    return CActorEntity::OnMsgEntDie(sender, message);
}

int32_t CCharacter::OnMsgActProjected(CEntity* sender, CMsgActProjected& message) {
    (void)sender, (void)message;
    if (life) life->knockedDown = life->regenerating = 0;  // thrown, it is no longer merely knocked down
    return 0;                                              // the projection behaviour takes the message next
}

// ---- Reactions --------------------------------------------------------------------------------------

int32_t CCharacter::ControllerContactCount() const {
    // The kind is tested before the cast, because only a character controller has a proxy with a
    // contact manifold. Everything else counts as no contacts.
    if (!body || body->GetType() != kPhysKindCharacter) return 0;
    const oxPhysCharacterProxy* proxy = static_cast<const oxPhysControllerCharacter*>(body)->GetProxy();
    return proxy ? static_cast<int32_t>(proxy->GetManifold().size()) : 0;
}

int32_t CCharacter::GetHitReactionKind(const CMsgEntHit& message) const {
    const int32_t kind = message.damage.hitType;
    if (kind == 0) return kind;
    // A controller that touches something keeps the hit's own kind, without a look at the
    // situations.
    if (ControllerContactCount() > 0) return kind;
    for (const int32_t situation : {3, 4, 25, 65, 70})
        if (IsSituationOn(situation, 0.0f)) return 4;
    return kind;
}

// Chooses the answer by the hit's kind: none for 0, partial for 1 to 3, full for 4 to 6. The
// decided flag on the message ensures that a hit is answered once, even if it passes here again.
void CCharacter::ReactToHit(CMsgEntHit& message, CEntity* sender) {
    if (message.flags & kHitReactionDecided) return;
    CReactionBody* reaction = ReactionBody();
    if (reaction && reaction->State() == 1 && !IsStateFlag4() &&
        (!(message.flags & kHitExplosionLike) || IsSituationOn(3, 0.0f))) {
        const int32_t kind = GetHitReactionKind(message);
        switch (kind) {
            case 0:
                message.flags |= kHitReactionDecided;
                break;
            case 1:
            case 2:
            case 3:
                // The strength grows with the kind: 16 for kind 1, 18 for kind 2 and 20 for kind
                // 3.
                PartialRagDollReaction(message, 14.0f + 2.0f * static_cast<float>(kind));
                break;
            case 4:
            case 5:
            case 6:
                // Kinds 4, 5 and 6 give strengths of 200, 400 and 600.
                FullRagDollReaction(message, sender, 200.0f * static_cast<float>(kind - 3));
                break;
            // An unknown kind leaves the flag unset, so the message stays undecided.
            default:
                break;
        }
        return;
    }
    // Reached when the ragdoll cannot answer in its present state. An explosion-like hit on a
    // ragdoll body is then marked as decided without any reaction.
    if ((message.flags & kHitExplosionLike) && message.hitBody &&
        message.hitBody->GetType() == kPhysKindRagdoll)
        message.flags |= kHitReactionDecided;
}

// Works in stages: it checks the hit, starts the reaction timer, finds out from the chains which
// part was struck, prepares the ragdoll's mode, collisions and anchor, and then applies one
// impulse to the struck bone and perhaps a second to the head.
void CCharacter::PartialRagDollReaction(CMsgEntHit& message, float strength) {
    CReactionBody* reaction = ReactionBody();
    // A hit on a foreign body, or one without impulse, point or part, returns before the flag is
    // set and so stays undecided.
    if (!reaction || !reaction->Owns(message.hitBody) || !Present(message.impulse) ||
        !Present(message.hitPoint) || message.hitPartId == 0)
        return;
    message.flags |= kHitReactionDecided;
    // The hit already counts as decided here. With no bodies, or while an earlier blend still has
    // weight, it is used up without a new reaction, and kind 0 records that.
    if (reaction->BodyCount() == 0 || reaction->BlendWeight() > 0.0f || IsSituationOn(67, 0.0f)) {
        m_HitReactionKind = 0;
        return;
    }
    m_HitReactionDuration = m_HitReactionTimer = kPartialReactionTime;
    // Kind 1 is the general case. The loop below changes it to 2 for the left leg or 3 for the
    // right leg.
    m_HitReactionKind = 1;
    if (lookAtChain) lookAtChain->Release(kHeadLookAtBlend);
    if (body) {
        body->SetLinearVelocity({0, 0, 0, 0});
        body->SetAngularVelocity({0, 0, 0, 0});
    }
    reaction->StopBodies();

    const CChainHashes& chains = Chains();
    const uint64_t bone = message.hitPartId;
    Vec4 point = message.hitPoint;
    bool arm = false, leg = false, head = false;
    uint64_t anchor = 0;
    // The foot is preferred and the calf is the fallback. With neither, the anchor stays 0 and no
    // anchor bone is set further down.
    if (reaction->HasPhysBone(HashName64("FOOT_1_R")))
        anchor = HashName64("FOOT_1_R");
    else if (reaction->HasPhysBone(HashName64("CALF_R")))
        anchor = HashName64("CALF_R");
    const uint64_t headBody = HashName64("HEAD");
    const uint64_t trunk = HashName64("TRUNK");
    // Every chain is visited, so a bone can be judged by several of them. The flags add up, and
    // the last chain that moves the point wins.
    for (int32_t c = 0; c < reaction->ChainCount(); ++c) {
        const uint64_t chain = reaction->ChainName(c);
        if (reaction->ChainHolds(c, bone)) {
            if (chain == chains.leftArm || chain == chains.rightArm) {
                arm = true;
                const uint64_t clavicle = HashName64(chain == chains.leftArm ? "CLAVICLE_L" : "CLAVICLE_R");
                // A clavicle hit acts at the origin of the clavicle's own body rather than at the
                // reported hit point.
                if (bone == clavicle) point = reaction->BodyMatrix(clavicle).r[3];
            } else if (chain == chains.leftLeg || chain == chains.rightLeg) {
                m_HitReactionKind = chain == chains.leftLeg ? 2 : 3;
                leg = true;
            } else if (chain == chains.spinal) {
                head = head || reaction->HasBody(headBody);
            }
        } else {
            // For a hit on the hips, pelvis or stomach, a chain that does not hold the bone moves
            // the point to the origin of the trunk's body, if there is one.
            if ((bone == HashName64("HIPS") || bone == HashName64("PELVIS") ||
                 bone == HashName64("STOMACH")) &&
                reaction->HasBody(trunk))
                point = reaction->BodyMatrix(trunk).r[3];
            head = head || reaction->HasBody(headBody);
        }
    }
    // The point may come from the message or from a matrix row. Either way it is passed on as a
    // position, with w set to 1.
    point.w = 1.0f;
    LogReaction(m_HitReactionKind, strength);
    // By now the timer runs, the kind says which leg it was and the velocities are cleared. A leg
    // hit ends with that and gets no impulse.
    if (leg) return;  // the legs are not bent

    // A value of zero or more means that an entry is already held, so a further hit neither takes
    // another nor touches the mode again. ResetBody sets it back to -1.
    if (m_PendingCollisionBone < 0) {
        m_PendingCollisionBone = reaction->TakeReactionEntry();
        // Mode 1 is left alone. In any other mode the upper chains lose their collision, and
        // partial mode is entered first unless mode 2 is already on.
        if (reaction->Mode() != 1) {
            if (reaction->Mode() != 2) reaction->EnterPartialMode();
            for (const uint64_t name : {chains.rightArm, chains.leftArm, chains.spinal, chains.head}) {
                const int32_t chain = reaction->FindChain(name);
                if (chain >= 0) reaction->SetChainCollision(chain, false);
            }
        }
    }
    if (anchor) reaction->SetAnchorBone(anchor);
    for (const uint64_t name : {chains.leftLeg, chains.rightLeg}) {
        const int32_t chain = reaction->FindChain(name);
        // Not every ragdoll has both chains. A missing one has a negative index and is skipped.
        if (chain < 0) continue;
        reaction->SetChainCollision(chain, true);
        reaction->ReleaseChain(chain);
    }
    for (const char* hips : {"HIPS", "PELVIS"})
        if (reaction->HasBody(HashName64(hips))) reaction->SetBodyMode(HashName64(hips), 2);
    Vec4 direction = Normalised3(message.impulse);
    // Hits other than on an arm are tilted upwards. A direction of (1, 0, 0) becomes (1, 0.5, 0)
    // and, back at length 1, about (0.89, 0.45, 0). The second normalising keeps the impulse at
    // the given strength. An impulse of zero length ends up pointing straight up.
    if (!arm) {
        direction.y = 0.5f;
        direction = Normalised3(direction);
    }
    const Vec4 impulse = {direction.x * strength, direction.y * strength, direction.z * strength, 0.0f};
    reaction->ApplyImpulse(bone, impulse, point);
    if (!head || !reaction->HasBody(headBody)) return;
    // This weaker copy of the impulse is used only when the ragdoll has no trunk body to take a
    // direction from.
    Vec4 push = {impulse.x * 0.8f, impulse.y * 0.8f, impulse.z * 0.8f, 0.0f};
    if (reaction->HasBody(trunk)) {
        const Vec4 forward = reaction->BodyMatrix(trunk).r[2];
        // The draw runs from 0 to 32767, so the factor lies between 1 and 10. It replaces the
        // impulse's strength: the hit decides only the sign of the head's push.
        const float f = 1.0f + 9.0f * (static_cast<float>(ReactionRand()) / 32767.0f);
        const Vec4& mine = worldMatrix.r[2];
        // The dot product compares the impulse with the character's forward axis. A blow against
        // that axis, or square to it, gives -1 and pushes the head backwards along the trunk; a
        // blow from behind gives 1 and pushes it forwards.
        const float sign =
            mine.x * impulse.x + mine.y * impulse.y + mine.z * impulse.z <= 0.0f ? -1.0f : 1.0f;
        push = {forward.x * f * sign, forward.y * f * sign, forward.z * f * sign, 0.0f};
    }
    // Neck and head are stopped first, so that the push does not add to speed they already have.
    if (reaction->HasBody(HashName64("NECK"))) reaction->StopBody(HashName64("NECK"));
    reaction->StopBody(headBody);
    Vec4 at = reaction->BodyMatrix(headBody).r[3];
    // The push acts 0.1 above the origin of the head's body, not at the origin itself.
    at.y += 0.1f;
    at.w = 1.0f;
    reaction->ApplyImpulse(headBody, push, at);
}

// Does not move the ragdoll itself. It stores the throw in the character's reaction fields and
// then sends the projection message to the character.
void CCharacter::FullRagDollReaction(CMsgEntHit& message, CEntity* sender, float strength) {
    CReactionBody* reaction = ReactionBody();
    if (!reaction || !reaction->Owns(message.hitBody) || !Present(message.impulse) ||
        !Present(message.hitPoint) || message.hitPartId == 0)
        return;
    message.flags |= kHitReactionDecided;
    StopController(body);
    reaction->StopBodies();
    const Vec4 direction = Normalised3(message.impulse);
    // These fields have to be filled before the dispatch, because nothing of the hit is put into
    // the projection message here.
    m_ReactionImpulse = {direction.x * strength, direction.y * strength, direction.z * strength, 0.0f};
    m_ReactionPoint = message.hitPoint;
    m_ReactionBoneId = message.hitPartId;
    m_ReactionStrength = message.damage.damageValue;
    LogReaction(message.damage.hitType, strength);
    CMsgActProjected projection;
    // A counter rather than a flag, so that a projection started inside another one does not clear
    // the mark of the outer one. It is above zero for as long as the dispatch runs.
    ++g_ProjectionsInProgress;
    projection.Dispatch(sender, this);
    --g_ProjectionsInProgress;
}

void CCharacter::LogReaction(int32_t kind, float strength) const {
    ObjectLog().Message("Character %s: reaction kind %d strength %.0f\n", name ? name : "?", kind, strength);
}

// ---- Save and restore -------------------------------------------------------------------------------

void CCharacter::SaveContext(CChunkWriter& stream) {
    // The base class writes first and RestoreContext reads in the same order. The character's own
    // chunk follows with a single float, which is 0 when there is no life part.
    CActorEntity::SaveContext(stream);
    // A refused chunk is closed too: the stream counts it until its EndChunk.
    if (stream.BeginChunk(kCharacterChunkTag, 1, true)) stream.WriteFloat(life ? life->health : 0.0f);
    stream.EndChunk();
}

void CCharacter::RestoreContext(CChunkWriter& stream) {
    CActorEntity::RestoreContext(stream);
    const uint32_t* chunk = stream.FindTaggedChunk(nullptr, kCharacterChunkTag, stream.CurrentChunk(), 1);
    // Only a chunk that was really entered is left again, so both failures return before
    // LeaveChunk and the health stays as it is.
    if (!chunk || !stream.EnterFoundChunk(chunk)) return;
    CChunkReader payload = stream.Payload();
    float health = 0.0f;
    // The health is replaced only after a successful read, so a short payload does not reset it to
    // 0.
    if (payload.ReadFloat(health) && life) life->health = health;
    stream.LeaveChunk();
}
