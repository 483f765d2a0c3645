// The character's head flesh ("Hair"): its thirteen weights follow the "HEAD" bone, which the ragdoll
// builds from its bodies while it is active (the bones below the nearest body keep their animated local
// matrices), and the player's matrix of the bone in the character's world otherwise. At the game's end the
// log gives the weights the blend animation last received and the mean neutral weight of the frames since
// the outside force (the cloth's wind) last changed.
#include <bit>
#include <cstdio>

#include "engine/platform/contract.h"
#include "game/characters/body/cloth/head_jiggle.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

Mat44 CCharacter::HeadFleshMatrix() const {
    const bool pose = animation && animation->pose && animation->boneCount > 0;
    Mat44 head;
    if (pose && ragDoll && ragDoll->IsRagdollActive() &&
        ragDoll->GetNamedBoneWorldMatrix(animation->pose, animation->boneCount, WorldMatrix(),
                                         HashName64("HEAD"), head))
        return head;
    if (!pose || hair->headBone < 0) return WorldMatrix();
    return GetBoneWorldMatrix(static_cast<uint32_t>(hair->headBone), false);
}

void CCharacter::UpdateHair() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!hair || hair->headBone < 0) return;
    const bool bodyActive = !ragDoll || ragDoll->IsRagdollActive();
    hair->Update(bodyActive, HeadFleshMatrix(), GameFrameTime());
    if (hair->state != 2) return;
    hairNeutralSum_ += hair->weights[0];
    ++hairFrames_;
}

void CCharacter::ReportGameEnd() const {
    if (!hair || !hairBlend || hairFrames_ == 0) return;
    uint32_t count = 0;
    const uint32_t* values = HairBlendValues(count);
    if (!values) return;
    char text[CHeadJiggle::kWeights * 8 + 1] = {};
    int at = 0;
    const uint32_t shown = count < CHeadJiggle::kWeights ? count : CHeadJiggle::kWeights;
    for (uint32_t i = 0; i < shown && at < static_cast<int>(sizeof text); ++i)
        at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), " %.3f",
                            static_cast<double>(std::bit_cast<float>(values[i])));
    ObjectLog().Message(
        "Hair %s: neutral weight %.3f, mean %.3f over the %d frames since the force changed, "
        "weights%s\n",
        name ? name : "?", static_cast<double>(hair->weights[0]),
        static_cast<double>(hairNeutralSum_ / static_cast<float>(hairFrames_)), hairFrames_, text);
}

void CCharacter::SetHairForce(const Vec4& force) {
    if (!hair) return;
    hair->SetBoxAroundVector(force);
    hairNeutralSum_ = 0.0f;
    hairFrames_ = 0;
}
