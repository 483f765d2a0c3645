/*
 * Runs a human NPC whose life depends on its fissures and whose two hands hold a limited stock of
 * claws. Load reads both from the definition; Restart, shared by Init and Reset, refills them and
 * rearms the once-per-life flags. A hit goes to the fissures before the base class, and Manage
 * later advances the burning and sends the entity its own death when none is left intact. The
 * claws attack reads the claw counts, takes its launch matrices from here and reports each throw
 * through ClawThrown.
 */
#include "game/creatures/humanz/humanz.h"

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/creatures/humanz/humanz_claws_attack.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CHumanZ::s_ClassDesc = EntityClassDescOf<CHumanZ>(MakeClassCode("ANHZ"), &g_ActorManager,
                                                                   kEntityKindActor, &CNPCHuman::s_ClassDesc);
CEntity* CHumanZ::s_FirstKnockOutReceiver = nullptr;

void CHumanZClawInfo::Read(const oxXMBNode& node) {
    clawBone = ReadXmbInt(node, "ClawBone", 0u);
}

void CHumanZ::ReadClaws(const oxXMBNode& node, const char* key, std::vector<CHumanZClawInfo>& claws) {
    claws.clear();
    const oxXMBNode list = node.GetChildByName(key);
    int32_t count = list.GetArraySize();
    if (count > kMaxClawsPerHand) {
        ObjectLog().Error("HumanZ %s: %d claws in \"%s\", the first %d are kept\n", definitionName, count,
                          key, kMaxClawsPerHand);
        // Capped before the resize, so a list of 20 keeps entries 0 to 15 while the log still
        // reports 20.
        count = kMaxClawsPerHand;
    }
    claws.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        claws[static_cast<size_t>(i)].Read(list.GetArrayItem(i));
}

void CHumanZ::Load(CResourceBank* owner, const oxXMBNode& node) {
    CNPCHuman::Load(owner, node);
    // The pointer doubles as the sign that there are fissures: it stays null unless the block has
    // an entry, and only entry 0 is read.
    fissures = nullptr;
    const oxXMBNode block = node.GetChildByName("Fissures");
    if (block.GetArraySize() > 0) {
        m_Fissures.Read(block.GetArrayItem(0), definitionName);
        fissures = &m_Fissures;
    }
    explosionBurnDistance = XmbReadFloat(node, "DistToBurnAllFissureInExplosion", 2.0f);
    ReadClaws(node, "ClawsInfoLeft", leftClaws);
    ReadClaws(node, "ClawsInfoRight", rightClaws);
    spawnItemsOnKo = ReadPropertyBool(node, "Can_Spawn_Items_On_KO", 0) != 0;
    canOverrideSpeedConstraint = ReadPropertyBool(node, "Can_Overide_Speed_Constraint", 0) != 0;
    overrideSpeed = XmbReadFloat(node, "Overided_Speed", -1.0f);
    canOverrideImminentDanger = ReadPropertyBool(node, "Can_Overide_Imminent_Danger", 0) != 0;
}

void CHumanZ::ClearRuntime() {
    // Dropped ahead of the data it points at, so nothing reaches the emptied set through it.
    fissures = nullptr;
    m_Fissures.fissures.clear();
    leftClaws.clear();
    rightClaws.clear();
    leftClawsRemaining = rightClawsRemaining = 0;
    CNPCHuman::ClearRuntime();
}

// Brings the life state back to full from what Load read. The fissures are reset first because
// m_LastIntact takes their fresh count; -1 stands for no fissures.
void CHumanZ::Restart() {
    if (fissures) fissures->Reset();
    leftClawsRemaining = static_cast<int32_t>(leftClaws.size());
    rightClawsRemaining = static_cast<int32_t>(rightClaws.size());
    firstKoSent = false;
    deathsSent = 0;
    m_LastIntact = fissures ? fissures->IntactCount() : -1;
    // The AI's fire queries widen their radius by this much for a HumanZ: it keeps clear of fire.
    m_AiInfo.hint = kAiFireHint;
}

void CHumanZ::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNPCHuman::Init();
    Restart();
    if (fissures)
        ObjectLog().Message("HumanZ %s: %d fissures, %d + %d claws\n", name, fissures->Count(),
                            leftClawsRemaining, rightClawsRemaining);
}

void CHumanZ::Reset() {
    CNPCHuman::Reset();
    Restart();
}

void CHumanZ::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNPCHuman::Manage();
    // While the entity is out of action its fissures stand still: they neither burn on nor cause a
    // death.
    if (!fissures || IsSituationOn(kSituationOutOfAction, 0.0f)) return;
    fissures->Update(GameFrameTime());
    const int32_t intact = fissures->IntactCount();
    if (intact != m_LastIntact) {
        m_LastIntact = intact;
        // A new count rearms the death. Going from 3 to 0 sends one message; the following frames
        // see 0 again with deathsSent at 1 and send nothing.
        deathsSent = 0;
    }
    // The death goes once for each change of the intact count, so a dead HumanZ is not told again.
    if (intact == 0 && deathsSent == 0 && fissures->Count() > 0) {
        // The test on Count matters for an empty set, whose intact count is also 0 and which would
        // otherwise die at once.
        ++deathsSent;
        ObjectLog().Message("HumanZ %s: no fissure intact, dies\n", name);
        CMsgEntDie death(5);
        death.Send(this, this);
    }
}

// The fissures come first because ApplyHit may clear the damage in the message, and the base class
// has to receive it in that changed form.
int32_t CHumanZ::OnMsgHit(CEntity* sender, CMsgEntHit& hit) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (fissures) {
        const int32_t before = fissures->IntactCount();
        // Without a sender w is 0, which ApplyHit reads as no known position.
        const Vec4 from = sender ? sender->worldMatrix.r[3] : Vec4{0, 0, 0, 0};
        fissures->ApplyHit(worldMatrix, from, explosionBurnDistance,
                           IsSituationOn(kSituationThrown, 1.0f) ? 1.0f : 0.0f, hit);
        if (fissures->IntactCount() != before)
            ObjectLog().Message("HumanZ %s: fissures burning, %d of %d intact\n", name,
                                fissures->IntactCount(), fissures->Count());
    }
    return CNPCHuman::OnMsgHit(sender, hit);
}

bool CHumanZ::IsNotAttacking() const {
    const CBehavior* behavior = runningBehavior;
    // No running behaviour, or one without a class description, counts as not attacking.
    return !(behavior && behavior->classDesc && behavior->classDesc->IsKindOf(MakeClassCode("NPAB")));
}

void CHumanZ::OnFirstKnockOut() {
    if (!spawnItemsOnKo || firstKoSent) return;
    if (s_FirstKnockOutReceiver) {
        CMsgEntCustom notice("AI=FirstKO", 0.0f, 0.0f);
        notice.Send(this, s_FirstKnockOutReceiver);
    }
    // Set even when there is no receiver, so one assigned later hears nothing until Restart clears
    // the flag.
    firstKoSent = true;
}

int32_t CHumanZ::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    // The attack only counts them: the message stays the entity's to handle too.
    if (auto* claws = dynamic_cast<CHumanZClawsAttack*>(runningBehavior))
        claws->OnClawMessage(message.params.Name());
    return CNPCHuman::OnMsgCustom(sender, message);
}

void CHumanZ::ClawThrown(bool left) {
    int32_t& remaining = left ? leftClawsRemaining : rightClawsRemaining;
    if (remaining > 0) --remaining;
}

Mat44 CHumanZ::ClawMatrix(const std::vector<CHumanZClawInfo>& claws, int32_t remaining) const {
    if (remaining <= 0 || remaining > static_cast<int32_t>(claws.size())) return kMat44Identity;
    // Claws leave in list order: in a hand of 5, 5 remaining gives index 0 and 2 remaining gives
    // index 3.
    const CHumanZClawInfo& claw = claws[claws.size() - static_cast<size_t>(remaining)];
    int32_t bone = skeletonBlock ? oxAnmSkeleton{skeletonBlock}.FindBoneIndex(claw.clawBone) : -1;
    // With no skeleton, or a bone the skeleton lacks, the claw starts from bone 0.
    if (bone < 0) bone = 0;
    // The bone's matrix is in the model's frame: one product with the entity's places it in the world.
    return Mat44Mul(GetBoneMatrix(static_cast<uint32_t>(bone)), worldMatrix);
}

const char* CHumanZ::SelectHitReaction(const char* reaction) const {
    // An empty set also passes this test, since 0 >= 0, and keeps the given reaction.
    if (!fissures || fissures->IntactCount() >= fissures->Count()) return reaction;
    return fissures->IntactCount() == 0 ? nullptr : "FissureBurn";
}

void RegisterHumanZClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CHumanZ::s_ClassDesc);
}
