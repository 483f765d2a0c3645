// The default actor world's skeleton and animation components: the model's skeleton block and a stand-in
// player (kind 1) that runs the actor's animation graph, or loops its first clip,
// on the animation library's default player and hands each bone's matrix to the model's node of the bone's
// name. A running graph is compiled again when a variable its compilation read changes, and the new
// compilation cross-fades in by the graph's transition rules.
#include <cstring>
#include <new>

#include "engine/anim/anim_component.h"
#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_cmd.h"
#include "engine/anim/graph/anm_transition_player.h"
#include "engine/anim/graph/anm_variables.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "engine/render/core/geometry/skeleton.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/display/display_model.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/ref_lists.h"

namespace {

const char* NameOf(const CActorEntity& actor) {
    return actor.actorName ? actor.actorName : "?";
}

// Model-space bone matrices of the skeleton's bind pose.
void BindPoseMatrices(const oxAnmSkeleton& skeleton, Mat44* local, Mat44* world) {
    skeleton.GetBindMatrices(skeleton.BoneCount(), local);
    skeleton.LocalToWorld(local, world);
}

// The node named `name` in the tree below `node`.
oxGfxNode* FindNode(oxGfxNode* node, uint64_t name) {
    if (!node) return nullptr;
    if (node->name == name) return node;
    for (auto* it = node->children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it))
        if (oxGfxNode* found = FindNode(it->key, name)) return found;
    return nullptr;
}

oxGfxNode* FindModelNode(oxGfxDisplayInstance* display, uint64_t name) {
    if (!display) return nullptr;
    if (oxGfxNode* node = FindNode(display->root, name)) return node;
    for (uint32_t i = 0; i < display->subInstanceCount; ++i) {
        oxGfxInstance* sub = display->subInstances[i];
        if (sub && sub->node && sub->node->name == name) return sub->node;
    }
    return nullptr;
}

// Kind 1: runs the actor's graph, or loops its first clip on a transition player of its own (one layer,
// played through the library's Play2 macro); no layers, behaviour variables or requests.
class CLoopingAnimPlayer final : public oxAnimComponent {
  public:
    explicit CLoopingAnimPlayer(CActorEntity& actor) : oxAnimComponent(kAnimPlayer), actor_(actor) {}

    void Init(const void* skeleton, oxGfxDisplayInstance* display, uint32_t, oxAnimLayerRecord*) override {
        skeleton_ = {static_cast<const uint8_t*>(skeleton)};
        display_ = display;
        const uint32_t n = skeleton_.block ? skeleton_.BoneCount() : 0;
        local_ = static_cast<Mat44*>(ObjectBanks().ArenaAlloc(actor_.bank, sizeof(Mat44) * n));
        boneCount = local_ ? n : 0;
        if (boneCount && actor_.animGraph && StartGraph()) {
            time_ = 0;
            return;
        }
        if (actor_.animTrackCount && actor_.animTracks[0].animation) {
            clip_ = static_cast<const uint8_t*>(actor_.animTracks[0].animation);
            ObjectLog().Message("Animation: %s loops clip %016llX on %u bones\n", NameOf(actor_),
                                static_cast<unsigned long long>(actor_.animTracks[0].animationId), boneCount);
        }
        Reset();
    }
    void Reset() override {
        time_ = 0;
        oxAnmResetAll(&layer_);
        if (!clip_) return;
        oxAnmPlayRequest request;
        request.layerKey = layer_.key;
        request.animationId = 0;  // the first track
        request.macroType = kAnmMacroPlay2;
        request.macroData = clip_;
        request.macroFlags = kAnmMacroLoop;
        oxAnmPlayOnLayer(&layer_, request);
    }
    void Update(float dt, oxAnimListener&) override {
        pose = nullptr;
        if (!boneCount) return;
        // The model-space pose and the skinning matrices live in the frame's memory, so that what one
        // frame handed out stays as it was while the next one is made.
        frame_ = ActorWorld().TakeFrameMatrices(2 * boneCount);
        if (!frame_) {
            if (!frameReported_)
                ObjectLog().Error(
                    "Animation: %s gets no frame memory for its %u bones: no pose, no skinning\n",
                    NameOf(actor_), boneCount);
            frameReported_ = true;
            ClearSkinning();
            return;
        }
        Mat44* world = frame_;
        if (graphRunning_) {
            EvaluateGraph(dt, world);
            return;
        }
        if (!clip_) {
            BindPoseMatrices(skeleton_, local_, world);
            pose = world;
            HandOverSkinning();
            return;
        }
        oxAnmPlayer& player = oxAnmEvalState;
        oxAnmSetCurrentSkeleton(skeleton_.block);
        oxAnmPose* sampled = oxAnmAllocPose(boneCount, player.bindTable);
        if (!sampled) {
            if (!poolReported_)
                ObjectLog().Error("Animation: %s skips a frame: no pose is free\n", NameOf(actor_));
            poolReported_ = true;
            return;
        }
        player.pose = sampled;
        player.matrices = world;
        player.rootMatrix = nullptr;
        player.reference = nullptr;
        oxAnmUpdateAll(&layer_, dt);
        time_ = layer_.currentInstance.time;
        for (uint32_t i = 0; i < boneCount; ++i)
            local_[i] = oxAnmBoneToMatrix(sampled->bones[i]);
        oxAnmPoseToMatrices(player);
        player.pose = nullptr;
        player.matrices = nullptr;
        oxAnmFreePose(sampled);
        pose = world;
        if (!sampledOnce_) {
            const Vec4& last = world[boneCount - 1].r[3];
            ObjectLog().Message("Animation: %s samples its clip at %.3f s: last bone at (%.2f, %.2f, %.2f)\n",
                                NameOf(actor_), time_, last.x, last.y, last.z);
        }
        sampledOnce_ = true;
        DriveNodes();
        HandOverSkinning();
    }

    void Term() override {
        graph_.ReleaseCommands();
        next_.ReleaseCommands();
        graphRunning_ = false;
    }

  private:
    static const uint8_t* FindClip(void* context, uint64_t id) {
        auto* actor = static_cast<CActorEntity*>(context);
        return static_cast<const uint8_t*>(ObjectBanks().FindKindObject(actor->bank, kKindAnimation, id));
    }

    // Graph mode: the actor's graph resource bound and compiled with this player as owner; false (logged)
    // when it cannot be, and the actor then loops its first clip.
    bool StartGraph() {
        const auto* record = static_cast<const CAnimSetRecord*>(actor_.animGraph);
        const unsigned long long id = actor_.animGraphId;
        if (const char* why = graphResource_.Bind(record->entry, record->entrySize, &FindClip, &actor_)) {
            ObjectLog().Error("Animation graph %016llX of %s refused: %s\n", id, NameOf(actor_), why);
            return false;
        }
        graph_.Reset();
        graph_.InitFromNode(graphResource_, nullptr);
        int32_t error[2] = {1, 0};
        const char* missing = nullptr;
        const int32_t count = graph_.Compile(nullptr, this, error, &missing);
        if (error[0] != 1 || count == 0) {
            if (error[0] == -1)
                ObjectLog().Error("Animation graph of %s does not compile: no variable %.32s\n",
                                  NameOf(actor_), missing ? missing : "?");
            else if (error[0] == -2)
                ObjectLog().Error("Animation graph of %s does not compile: more than 64 commands\n",
                                  NameOf(actor_));
            else
                ObjectLog().Error("Animation graph of %s does not compile: no command\n", NameOf(actor_));
            graph_.ReleaseCommands();
            return false;
        }
        ObjectLog().Message("Animation graph of %s: %d commands, %d poses\n", NameOf(actor_), count,
                            graph_.GetPoseNeed());
        graphRunning_ = true;
        WatchCompileReads();
        return true;
    }

    // The variables a compilation reads (switch conditions that take room in a case, and play modes named
    // by a text variable), with their values now.
    void WatchCompileReads() {
        watchedCount_ = 0;
        auto watch = [this](const uint8_t* nameField) {
            char name[oxAnmVariable::kNameLength + 1];
            std::memcpy(name, nameField, oxAnmVariable::kNameLength);
            name[oxAnmVariable::kNameLength] = '\0';
            for (uint32_t i = 0; i < watchedCount_; ++i)
                if (std::strcmp(watched_[i].name, name) == 0) return;
            if (watchedCount_ == oxAnmVarSets::kCapacity) return;
            std::memcpy(watched_[watchedCount_++].name, name, sizeof name);
        };
        for (uint32_t n = 0; n < graphResource_.NodeCount(); ++n) {
            const uint8_t* node = graphResource_.NodeAt(n);
            const uint32_t kind = Word(node, 4);
            if ((kind == kAnmNodePlay || kind == kAnmNodePlayWeighted) && Word(node, 28) == 3)
                watch(node + 32);
            if (kind != kAnmNodeSwitch) continue;
            for (uint32_t c = 0; c < Word(node, 28); ++c) {
                const uint32_t type = Word(node, 40 + 36 * c);
                if (type == kAnmVarText || type == kAnmVarInt2 || type == kAnmVar64)
                    watch(node + 44 + 36 * c);
            }
        }
        for (uint32_t i = 0; i < watchedCount_; ++i)
            Snapshot(watched_[i]);
    }

    static uint32_t Word(const uint8_t* p, uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, p + offset, 4);
        return v;
    }

    // The variable's current record under the same name; type ~0 when the table does not hold it.
    static void Snapshot(oxAnmVariable& record) {
        const int32_t at = oxAnmFindVar(record.name);
        char name[oxAnmVariable::kNameLength + 1];
        std::memcpy(name, record.name, sizeof name);
        record = at >= 0 ? oxAnmVariables().entries[at] : oxAnmVariable{};
        std::memcpy(record.name, name, sizeof name);
        if (at < 0) record.type = ~0u;
    }

    static bool SameValue(const oxAnmVariable& a, const oxAnmVariable& b) {
        if (a.type != b.type) return false;
        if (a.type == kAnmVarText) return std::strcmp(a.text, b.text) == 0;
        return a.words[0] == b.words[0] && (a.type != kAnmVar64 || a.words[1] == b.words[1]);
    }

    // A variable the compilation read has changed: the graph is compiled again into the second instance,
    // the rules choose the transition from the values before and after, a dry run checks that the merged
    // graph fits (64 commands, the pose pool less the player's own pose), and the new compilation is
    // merged into the running one.
    void CheckGraphChange() {
        oxAnmVarSets sets;
        const char* firstChanged = nullptr;
        for (uint32_t i = 0; i < watchedCount_; ++i) {
            oxAnmVariable now = watched_[i];
            Snapshot(now);
            if (SameValue(now, watched_[i])) continue;
            if (watched_[i].type != ~0u) sets.before[sets.beforeCount++] = watched_[i];
            if (now.type != ~0u) sets.after[sets.afterCount++] = now;
            if (!firstChanged) firstChanged = watched_[i].name;
            watched_[i] = now;
        }
        if (!firstChanged) return;
        const oxAnmTransitionDesc desc =
            oxAnmFindTransition(graphResource_.Rules(), graphResource_.RulesSize(), sets);
        next_.ReleaseCommands();
        next_.Reset();
        next_.InitFromNode(graphResource_, nullptr);
        int32_t error[2] = {1, 0};
        const char* missing = nullptr;
        next_.Compile(nullptr, this, error, &missing);
        if (error[0] != 1) {
            ObjectLog().Error(
                "Animation graph of %s keeps running: %s changed and the graph does not compile\n",
                NameOf(actor_), firstChanged);
            next_.ReleaseCommands();
            return;
        }
        int32_t commands = 0, poses = 0;
        graph_.TransitTo(next_, desc, this, kGraphKey, true, &commands, &poses);
        if (commands > static_cast<int32_t>(kAnmGraphMaxCommands) ||
            poses > static_cast<int32_t>(kAnmPosePoolSize) - 1) {
            ObjectLog().Error(
                "Animation graph of %s keeps running: the change would need %d commands, %d poses\n",
                NameOf(actor_), commands, poses);
            next_.ReleaseCommands();
            return;
        }
        if (!graph_.TransitTo(next_, desc, this, kGraphKey, false, &commands, &poses)) {
            next_.ReleaseCommands();
            return;
        }
        ObjectLog().Message(
            "Animation graph of %s changes with %s: %d commands, %d poses, %d cross-fades, transition %.3f "
            "s\n",
            NameOf(actor_), firstChanged, commands, poses, graph_.merge.crossFades, desc.Record().duration);
        fading_ = graph_.merge.crossFades > 0;
    }

    // Once the last cross-fade has run its course and released the old commands.
    void ReportFadeDone() {
        if (!fading_) return;
        for (int32_t i = 0; i < graph_.count; ++i)
            if (graph_.commands[i]->GetType() == kAnmCmdMixTransType) return;
        fading_ = false;
        ObjectLog().Message("Animation graph of %s: cross-fade done, %d commands, %d poses\n", NameOf(actor_),
                            graph_.count, graph_.GetPoseNeed());
    }

    void EvaluateGraph(float dt, Mat44* world) {
        oxAnmPlayer& player = oxAnmEvalState;
        oxAnmSetCurrentSkeleton(skeleton_.block);
        oxAnmPose* evaluated = oxAnmAllocPose(boneCount, player.bindTable);
        if (!evaluated) {
            if (!poolReported_)
                ObjectLog().Error("Animation: %s skips a frame: no pose is free\n", NameOf(actor_));
            poolReported_ = true;
            return;
        }
        player.pose = evaluated;
        player.blendMode = 1;
        CheckGraphChange();
        oxAnmCmdContext context;
        context.step = context.keyedStep = dt;
        graph_.Evaluate(context);
        ReportFadeDone();
        for (uint32_t i = 0; i < boneCount; ++i)
            local_[i] = oxAnmBoneToMatrix(evaluated->bones[i]);
        player.matrices = world;
        player.rootMatrix = nullptr;
        oxAnmPoseToMatrices(player);
        player.pose = nullptr;
        player.matrices = nullptr;
        oxAnmFreePose(evaluated);
        pose = world;
        if (!sampledOnce_) {
            const Vec4& last = world[boneCount - 1].r[3];
            ObjectLog().Message("Animation graph of %s evaluated: last bone at (%.2f, %.2f, %.2f)\n",
                                NameOf(actor_), last.x, last.y, last.z);
        }
        sampledOnce_ = true;
        DriveNodes();
        HandOverSkinning();
    }

    // Each bone's node in the model takes the bone's local matrix, but the display's root: it carries the
    // model's placement in the world (a skeleton made of every node of its model has its root among its
    // bones, whose pose the skinning matrices hold already).
    void DriveNodes() {
        const uint32_t* pairs = skeleton_.GetPairTable();
        for (uint32_t k = 0; k < boneCount; ++k) {
            uint64_t name;
            std::memcpy(&name, pairs + 2 * k, 8);
            oxGfxNode* node = FindModelNode(display_, name);
            if (display_ && node == display_->root) continue;
            Mat44* target = node ? GetBoneMatrixMarkDirty(*node) : nullptr;
            if (target) *target = local_[skeleton_.SortedIndices()[k]];
        }
    }

    // Skinned instances lose their matrices: they draw unskinned rather than with a stale pose.
    void ClearSkinning() {
        if (!display_) return;
        for (uint32_t i = 0; i < display_->subInstanceCount; ++i) {
            oxGfxInstance* sub = display_->subInstances[i];
            oxGfxAttachment* attachment = sub ? sub->FindAttachment(kAttachmentSkinning) : nullptr;
            if (attachment && attachment->IsA(oxGfxSkinningAttachment::kKind))
                static_cast<oxGfxSkinningAttachment*>(attachment)->SetMatrices(nullptr, 0);
        }
    }

    // Skinned instances (those with a "SKNP" attachment) take the pose's skinning matrices: each bone's
    // model-space matrix after its inverse bind.
    void HandOverSkinning() {
        if (!display_) return;
        Mat44* skin = frame_ + boneCount;
        bool computed = false;
        uint32_t instances = 0;
        for (uint32_t i = 0; i < display_->subInstanceCount; ++i) {
            oxGfxInstance* sub = display_->subInstances[i];
            oxGfxAttachment* attachment = sub ? sub->FindAttachment(kAttachmentSkinning) : nullptr;
            if (!attachment || !attachment->IsA(oxGfxSkinningAttachment::kKind)) continue;
            if (!computed) {
                for (uint32_t b = 0; b < boneCount; ++b)
                    skin[b] = pose[b];
                skeleton_.ApplyInverseBind(skin);
                computed = true;
            }
            static_cast<oxGfxSkinningAttachment*>(attachment)->SetMatrices(skin, boneCount);
            ++instances;
        }
        if (instances && !skinningLogged_)
            ObjectLog().Message("Animation: %s hands %u skinning matrices to %u instances\n", NameOf(actor_),
                                boneCount, instances);
        skinningLogged_ = skinningLogged_ || instances;
    }

    CActorEntity& actor_;
    oxAnmSkeleton skeleton_;
    oxGfxDisplayInstance* display_ = nullptr;
    const uint8_t* clip_ = nullptr;
    oxAnmTransitionPlayer layer_;
    Mat44* local_ = nullptr;
    Mat44* frame_ = nullptr;  // this frame's pose, then its skinning matrices
    float time_ = 0;
    bool frameReported_ = false;
    bool poolReported_ = false;
    bool sampledOnce_ = false;
    bool skinningLogged_ = false;
    // The key of the player's changes: commands of this animation-set key (and layers trees) change by
    // the rules' transition.
    static constexpr int32_t kGraphKey = 0;
    oxAnmGraphResource graphResource_;
    oxAnmCmdGraph graph_;
    oxAnmCmdGraph next_;
    bool graphRunning_ = false;
    bool fading_ = false;
    oxAnmVariable watched_[oxAnmVarSets::kCapacity];
    uint32_t watchedCount_ = 0;
};

}  // namespace

const void* CActorWorld::FindSkeleton(CActorEntity& actor) {
    if (!actor.model.HasValue()) return nullptr;
    ResourceRefList list;
    ReadResourceRefList(list, actor.bank, actor.model);
    ResolveRefListModelKinds(list, actor.bank);
    const auto* resource = static_cast<const oxGfxResource*>(GetFirstRefListObjectKind1672(list));
    UnbindRefListModelKinds(list);
    if (!resource || !resource->IsA(oxGfxSkeleton::kType)) return nullptr;
    const auto* skeleton = static_cast<const oxGfxSkeleton*>(resource);
    const uint8_t* block = skeleton->Block();
    if (!block) return nullptr;
    if (const char* why = oxAnmValidateSkeleton(block, oxGfxSkeleton::BlockSize(skeleton->BoneCount()))) {
        ObjectLog().Error("Actor %s: skeleton %016llX refused: %s\n", NameOf(actor),
                          static_cast<unsigned long long>(skeleton->Name().value), why);
        return nullptr;
    }
    return block;
}

oxAnimComponent* CActorWorld::CreateAnimComponent(CActorEntity& actor, uint32_t kind) {
    // Pose-only actors (kind 2) get theirs from the game's actor world, which owns the frame memory.
    if (kind != kAnimPlayer) return nullptr;
    void* memory = ObjectBanks().ArenaAlloc(actor.bank, sizeof(CLoopingAnimPlayer));
    return memory ? new (memory) CLoopingAnimPlayer(actor) : nullptr;
}
