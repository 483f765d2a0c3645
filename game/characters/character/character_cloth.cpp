// The character's cloth: made from the first element of its "Cloth" array (unless [Physics]
// "DisableDynamicClothes"), its grid built and started on the first frame with a pose after every Init
// and Reset, registered with the physics manager (which steps it in phase 2 while it is in the world),
// entering the world while the ragdoll is on (or the character has none: its animation is then the body)
// and written into the pose after the animation and the ragdoll. The script's cloth methods reach it.
#include <cstring>
#include <new>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_transform.h"
#include "engine/anim/skeleton/anm_pose.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/physics/data/phys_data.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/cloth/character_cloth.h"
#include "game/characters/body/cloth/head_jiggle.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"
#include "game/core/config/game_config.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// The physics system of the id among the bank's packages, then its parents'.
oxPhysData* FindClothPhysics(CResourceBank* bank, uint64_t id) {
    for (; bank && id; bank = bank->Parent())
        for (const auto& package : g_BankPhysics.Packages())
            if (package->bank == bank)
                for (const auto& table : package->tables)
                    if (table->hash == id) return table.get();
    return nullptr;
}

// The model-space bind matrix of every bone (parents come before their children).
std::vector<Mat44> ModelBinds(const oxAnmSkeleton& s) {
    const uint32_t n = s.BoneCount();
    std::vector<Mat44> binds(n, kMat44Identity);
    if (n) s.GetBindMatrices(n, binds.data());
    const int32_t* parents = s.Parents();
    for (uint32_t i = 0; i < n; ++i)
        if (parents[i] >= 0 && static_cast<uint32_t>(parents[i]) < i)
            binds[i] = Mat44Mul(binds[i], binds[parents[i]]);
    return binds;
}

// A body's shape as the cloth takes it: the ends of a sphere or capsule in the body's frame.
void ReadClothShape(const kit::Shape* shape, CClothBodyShape& out) {
    Mat44 inShape = kMat44Identity;
    if (shape && (shape->GetType() == kit::ShapeType::kTransform ||
                  shape->GetType() == kit::ShapeType::kConvexTransform)) {
        inShape = PhysFromKit(shape->GetWrapperTransform());
        shape = shape->GetWrapped();
    }
    if (!shape) return;
    auto place = [&inShape](const kit::Vector4& v) {
        return Vec4MulMat44(Vec4{v.x, v.y, v.z, 1.0f}, inShape);
    };
    kit::Vector4 a, b;
    if (shape->GetType() == kit::ShapeType::kSphere) {
        out.shapeType = CClothBodyShape::kSphere;
        out.a = out.b = place(a);
    } else if (shape->GetType() == kit::ShapeType::kCapsule && shape->GetCapsuleSegment(a, b)) {
        out.shapeType = CClothBodyShape::kCapsule;
        out.a = place(a);
        out.b = place(b);
    } else {
        return;
    }
    out.radius = shape->GetConvexRadius();
}

}  // namespace

// The cloth's view of its character.
class CCharacterClothOwner final : public IClothOwner {
  public:
    explicit CCharacterClothOwner(CCharacter& c) : character(c) {}

    const char* ClothOwnerName() const override { return character.name ? character.name : "?"; }
    int32_t ClothFindBone(uint32_t boneId) const override {
        if (!character.skeletonBlock) return -1;
        return oxAnmSkeleton{character.skeletonBlock}.FindBoneIndex(boneId);
    }
    bool ClothHasBoneMatrices() const override {
        return character.animation && character.animation->pose && character.animation->boneCount > 0;
    }
    Mat44 ClothBoneWorldMatrix(int32_t bone) const override {
        return character.GetBoneWorldMatrix(static_cast<uint32_t>(bone < 0 ? 0 : bone), false);
    }
    Mat44 ClothWorldMatrix() const override { return character.WorldMatrix(); }
    bool ClothBodyActive() const override {
        return !character.ragDoll || character.ragDoll->IsRagdollActive();
    }
    Mat44 ClothBodyBoneWorldMatrix(int32_t bone) const override {
        Mat44 out;
        if (character.ragDoll && character.ragDoll->IsRagdollActive() && ClothHasBoneMatrices() &&
            character.ragDoll->GetBoneWorldMatrix(character.animation->pose, character.animation->boneCount,
                                                  character.WorldMatrix(), bone, out))
            return out;
        return ClothBoneWorldMatrix(bone);
    }
    bool ClothOwnerStateActive(int32_t state) const override {
        return character.IsStateActiveFor(state, 0.0f);
    }
    void ClothWriteBone(int32_t bone, const Mat44& matrix) override {
        // The pose lives in the animation manager's frame memory, written by this actor alone until the
        // frame ends (as the ragdoll's blend back does).
        if (!ClothHasBoneMatrices() || bone < 0 ||
            static_cast<uint32_t>(bone) >= character.animation->boneCount)
            return;
        const_cast<Mat44*>(character.animation->pose)[bone] = matrix;
    }
    // The bodies of the description's physics system, each following the bone whose id is the low word of
    // its name (or of the nearest body it hangs from), placed relative to that bone as the system's rest pose
    // lies on the skeleton's bind pose. The system's bodies never enter the world: they only lend their
    // shapes.
    bool ClothCollisionBodies(const CPhysBodyDesc& desc, std::vector<CClothBodyShape>& out) override {
        out.clear();
        oxPhysData* data = FindClothPhysics(character.bank, desc.primitive.id);
        if (!data || !character.skeletonBlock) return false;
        // The bank put the system's bodies in the world as it loaded them; the cloth takes their shapes
        // alone, so they leave it.
        if (kit::World* world = oxPhysController::ManagerWorld()) data->RemoveAllFromWorld(world);
        const oxAnmSkeleton s{character.skeletonBlock};
        const std::vector<Mat44> binds = ModelBinds(s);
        const int32_t count = data->GetBodyCount();
        for (int32_t i = 0; i < count; ++i) {
            const kit::Body* body = data->GetBody(i);
            if (!body || !body->GetShape()) continue;
            CClothBodyShape entry;
            entry.bodyId = data->GetBodyHash(i);
            int32_t bone = -1;
            for (int32_t r = i, guard = 0; r >= 0 && guard <= count && bone < 0;
                 r = data->GetBodyParent(r), ++guard) {
                const uint64_t h = data->GetBodyHash(r);
                bone = s.FindBoneIndex(static_cast<uint32_t>(h));
            }
            if (bone < 0 || static_cast<size_t>(bone) >= binds.size()) {
                ObjectLog().Error("Cloth %s: collision body %016llx follows no bone of its skeleton\n",
                                  ClothOwnerName(), static_cast<unsigned long long>(entry.bodyId));
                continue;
            }
            entry.bone = bone;
            Mat44 inverseBind = kMat44Identity;
            Mat44Inverse(binds[static_cast<size_t>(bone)], inverseBind);
            entry.bodyInBone = Mat44Mul(data->GetBodyRestTransform(i), inverseBind);
            ReadClothShape(body->GetShape(), entry);
            out.push_back(entry);
        }
        return true;
    }
    // The animation's pose at the time, sampled with the library's own player, from local transforms to
    // world matrices under the character's world matrix.
    bool ClothAnimationPose(CAnimRef& anim, float time, std::vector<Mat44>& out) override {
        out.clear();
        if (!anim.animationId || !character.skeletonBlock) return false;
        anim.Load(character.bank);
        if (!anim.animation) {
            ObjectLog().Error("Cloth %s: its default animation %016llx is not in its bank\n",
                              ClothOwnerName(), static_cast<unsigned long long>(anim.animationId));
            return false;
        }
        oxAnmPose* pose =
            oxAnmSamplePose(character.skeletonBlock, static_cast<const uint8_t*>(anim.animation), time);
        if (!pose) return false;
        const oxAnmSkeleton s{character.skeletonBlock};
        const uint32_t n = s.BoneCount();
        std::vector<Mat44> local(n);
        for (uint32_t i = 0; i < n; ++i)
            local[i] = oxAnmBoneToMatrix(pose->bones[i]);
        oxAnmFreePose(pose);
        out.assign(n, kMat44Identity);
        s.LocalToWorld(local.data(), out.data());
        const Mat44 world = character.WorldMatrix();
        for (Mat44& m : out)
            m = Mat44Mul(m, world);
        return true;
    }

    CCharacter& character;
};

// The head flesh's blend animation ("Hair" / "Anim") on its layer of the character's player, in direct
// mode: the layer's clock stopped, the thirteen weights as the animation's values.
class CCharacterHairBlend final : public IHeadJiggleBlend {
  public:
    explicit CCharacterHairBlend(CCharacter& c) : character(c) {}

    CAnimPlayer* Player() const {
        return character.animation && character.animation->kind == kAnimPlayer
                   ? dynamic_cast<CAnimPlayer*>(character.animation)
                   : nullptr;
    }
    void StartBlend() override {
        CAnimPlayer* player = Player();
        if (!player || !character.hair) return;
        player->SetLayerSpeed(0.0f, character.hair->layer);
        player->PlayLayerAnim(&anim, character.hair->layer, nullptr);
    }
    void SetBlendValues(const float* values, int32_t count) override {
        uint32_t words[CHeadJiggle::kWeights];
        const int32_t n = count < CHeadJiggle::kWeights ? count : CHeadJiggle::kWeights;
        std::memcpy(words, values, sizeof(float) * static_cast<size_t>(n));
        anim.SetValues(words, static_cast<uint32_t>(n));
    }

    CCharacter& character;
    CAnimRef anim;
};

const uint32_t* CCharacter::HairBlendValues(uint32_t& count) const {
    count = hairBlend && hairBlend->anim.values ? hairBlend->anim.ValueCount() : 0;
    return count ? hairBlend->anim.values : nullptr;
}

void CCharacter::ReadCloth(const oxXMBNode& node) {
    const char* who = name ? name : "?";
    const oxXMBNode hairList = node.GetChildByName("Hair");
    if (hairList.GetArraySize() >= 1) {
        void* memory = ArenaAllocAligned(bank, sizeof(CHeadJiggle), alignof(CHeadJiggle));
        void* blendMemory =
            ArenaAllocAligned(bank, sizeof(CCharacterHairBlend), alignof(CCharacterHairBlend));
        if (memory && blendMemory) {
            hair = new (memory) CHeadJiggle();
            hairBlend = new (blendMemory) CCharacterHairBlend(*this);
            const oxXMBNode item = hairList.GetArrayItem(0);
            hair->layer = XmbReadInt(item, "LayerId", 0);
            hairBlend->anim.Read(item.GetChildByName("Anim"));
            hairBlend->anim.Load(bank);
            hair->blend = hairBlend;
        } else {
            ObjectLog().Error("Character %s: no memory for its head flesh\n", who);
        }
    }
    const oxXMBNode list = node.GetChildByName("Cloth");
    if (list.GetArraySize() < 1 || g_GameConfig.Physics.DisableDynamicClothes) return;
    void* memory = ArenaAllocAligned(bank, sizeof(CCharacterCloth), alignof(CCharacterCloth));
    void* ownerMemory = ArenaAllocAligned(bank, sizeof(CCharacterClothOwner), alignof(CCharacterClothOwner));
    if (!memory || !ownerMemory) {
        ObjectLog().Error("Character %s: no memory for its cloth\n", who);
        return;
    }
    cloth = new (memory) CCharacterCloth();
    clothOwner = new (ownerMemory) CCharacterClothOwner(*this);
    cloth->Read(list.GetArrayItem(0), who);
}

void CCharacter::ResetCloth() {
    clothStartPending_ = cloth != nullptr;
    if (!hair) return;
    if (!skeletonBlock) skeletonBlock = static_cast<const uint8_t*>(ActorWorld().FindSkeleton(*this));
    hair->headBone =
        skeletonBlock ? oxAnmSkeleton{skeletonBlock}.FindBoneIndex(static_cast<uint32_t>(HashName64("HEAD")))
                      : -1;
    hair->Stop();
    SetHairForce({});
    hair->RequestStart();
}

void CCharacter::UpdateCloth() {
    ZORVA_ASSERT_MAIN_THREAD();
    UpdateHair();
    if (!cloth) return;
    const char* who = name ? name : "?";
    if (clothStartPending_) {
        if (!clothOwner->ClothHasBoneMatrices()) return;
        clothStartPending_ = false;
        if (!skeletonBlock) skeletonBlock = static_cast<const uint8_t*>(ActorWorld().FindSkeleton(*this));
        cloth->BuildGrid(clothOwner);
        cloth->Start();
        int32_t driven = 0;
        for (int32_t i = 0; i < cloth->particleCount; ++i)
            driven += cloth->particles[i].mobility == 0 ? 1 : 0;
        ObjectLog().Message("Cloth %s: %d particles (%d x %d), %d driven\n", who, cloth->particleCount,
                            cloth->firstCount, cloth->secondCount, driven);
        if (cloth->restFromDefaultAnim)
            ObjectLog().Message("Cloth %s: rest pose from its default animation\n", who);
        if (cloth->collisionMode == 1) {
            int32_t tested = 0;
            const float clearance = cloth->CapsuleClearance(&tested);
            ObjectLog().Message(
                "Cloth %s: %d + %d capsules in %d + %d filters, %d corpse volumes kept, %d "
                "particles tested, rest clearance %.3f\n",
                who, cloth->volumesA.count, cloth->volumesB.count, cloth->volumesA.filterCount,
                cloth->volumesB.filterCount, cloth->corpseVolumes.GetArraySize(), tested, clearance);
        }
        clothSettledLogged_ = false;
        cloth->ownerEntity = this;
        if (!g_PhysicsManager.registry.IsRegistered(*cloth)) g_PhysicsManager.RegisterObject(*cloth);
        // Registered outside the world: the character's frames bring it in.
        if (cloth->state != 2) cloth->RemoveFromWorld(oxPhysController::ManagerWorld());
        cloth->managerFlags |= 1u;
    }
    if (ragDoll && !ragDoll->IsRagdollActive())
        cloth->Pause();
    else
        cloth->Activate();
    cloth->WriteBones();
    cloth->SamplePosedBones();
    if (!clothSettledLogged_ && cloth->state == 2 && cloth->stepsRun > 0 && cloth->solver.settle == 0) {
        cloth->WaitStep();
        clothSettledLogged_ = true;
        ObjectLog().Message("Cloth %s: settled\n", who);
    }
}

void CCharacter::TermCloth() {
    if (!cloth) return;
    cloth->Disable();
    cloth->WaitStep();
    cloth->defaultAnim.Release();  // loaded again into the bank at the next start
    if (g_PhysicsManager.registry.IsRegistered(*cloth)) g_PhysicsManager.UnregisterObject(*cloth);
    clothStartPending_ = false;
}

void CCharacter::ReleaseCloth() {
    if (hair) {
        hair->~CHeadJiggle();
        hairBlend->~CCharacterHairBlend();
        hair = nullptr;  // the bank's arena keeps the memory
        hairBlend = nullptr;
    }
    if (!cloth) return;
    TermCloth();
    cloth->~CCharacterCloth();
    clothOwner->~CCharacterClothOwner();
    cloth = nullptr;  // the bank's arena keeps the memory
    clothOwner = nullptr;
}

bool CCharacter::ClothEnabled() const {
    return cloth && cloth->state != 0;
}

bool CCharacter::ClothLocked() const {
    return cloth && cloth->blocked != 0;
}

void CCharacter::EnableCloth() {
    if (cloth) cloth->Request();
}

void CCharacter::DisableCloth() {
    if (cloth) cloth->Disable();
}

void CCharacter::RequestClothReset() {
    if (!cloth) return;
    cloth->WaitStep();
    cloth->RequestSettle();
}

bool CCharacter::SecondClothRunning() const {
    return hair && hair->state != 0;
}

void CCharacter::StopSecondCloth() {
    if (hair) hair->Stop();
}

void CCharacter::RestartSecondCloth() {
    if (hair) hair->RequestStart();
}

void CCharacter::SetClothWindForce(const Vec4& force) {
    SetHairForce(force);
    if (!cloth) return;
    cloth->WaitStep();
    cloth->SetWindForce(force);
}
