// Animation graph resources: each input is bound as a graph item (its chunks, nodes, links and clip
// references checked); one that binds is compiled with a factory of plain commands and evaluated 30 times
// on a fixed three-bone skeleton, with the variables its set-variable nodes leave behind. Then every
// variable is changed, its rule table chooses the transition, the graph is compiled again and merged into
// the running one (after a dry run, as hosts do), and the result evaluated 10 more times.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_cmd.h"
#include "engine/anim/graph/anm_variables.h"

namespace {

// The variables the switches test, seeded so that the two compilations can take different cases: texts
// "a" or "b", numbers 0 or 1.
void SeedSwitchVariables(const oxAnmGraphResource& resource, uint32_t variant) {
    for (uint32_t n = 0; n < resource.NodeCount(); ++n) {
        const uint8_t* node = resource.NodeAt(n);
        uint32_t kind, conditions;
        std::memcpy(&kind, node + 4, 4);
        if (kind != kAnmNodeSwitch) continue;
        std::memcpy(&conditions, node + 28, 4);
        for (uint32_t c = 0; c < conditions; ++c) {
            uint32_t type;
            std::memcpy(&type, node + 40 + 36 * c, 4);
            char name[oxAnmVariable::kNameLength + 1] = {};
            std::memcpy(name, node + 44 + 36 * c, oxAnmVariable::kNameLength);
            if (type == kAnmVarText)
                oxAnmSetVarText(name, variant ? "b" : "a");
            else if (type == kAnmVarInt2)
                oxAnmSetVar2(name, variant);
            else if (type == kAnmVar64)
                oxAnmSetVar64(name, variant, 0);
        }
    }
}

// Every variable takes another value; the sets hold the values before and after.
void ChangeVariables(oxAnmVarSets& sets) {
    oxAnmVariableTable& table = oxAnmVariables();
    for (uint32_t i = 0; i < table.count; ++i) {
        oxAnmVariable& v = table.entries[i];
        if (sets.beforeCount < oxAnmVarSets::kCapacity) sets.before[sets.beforeCount++] = v;
        if (v.type == kAnmVarText)
            v.text[0] = v.text[0] == 'a' ? 'b' : 'a';
        else
            v.words[0] ^= 1;
        if (sets.afterCount < oxAnmVarSets::kCapacity) sets.after[sets.afterCount++] = v;
    }
}

struct alignas(16) Storage {
    uint8_t bytes[512];
};

const uint8_t* Skeleton() {
    static Storage storage = [] {
        Storage s{};
        const uint16_t n = 3;
        std::memcpy(s.bytes, &n, 2);
        const int32_t parents[3] = {-1, 0, 1};
        const uint32_t ids[3] = {1, 2, 3}, indices[3] = {0, 1, 2};
        std::memcpy(s.bytes + 4, parents, 12);
        std::memcpy(s.bytes + 16, ids, 12);
        std::memcpy(s.bytes + 28, indices, 12);
        for (uint32_t i = 0; i < 3; ++i) {
            oxAnmTransform bind;
            bind.translation = {0, 1, 0, 0};
            std::memcpy(s.bytes + oxAnmSkeleton::TransformOffset(3) + 48 * i, &bind, 48);
        }
        return s;
    }();
    return storage.bytes;
}

// A clip without channels (once 1 s, loop 2 s): any id names it.
const uint8_t* Clip(void*, uint64_t id) {
    static Storage storage = [] {
        Storage s{};
        const float once = 1.0f, loop = 2.0f;
        std::memcpy(s.bytes + 4, &once, 4);
        std::memcpy(s.bytes + 8, &loop, 4);
        return s;
    }();
    static const bool valid = oxAnmValidateAnimation(storage.bytes, 20) == nullptr;
    return valid && id != 0xFFFFFFFFFFFFFFFFull ? storage.bytes : nullptr;
}

// Commands from the heap, counted so that every one is given back.
class PlainFactory final : public oxAnmCmdFactory {
  public:
    oxAnmCmd* Create(const uint8_t* node) override {
        uint32_t kind;
        std::memcpy(&kind, node + 4, 4);
        oxAnmCmd* command = nullptr;
        switch (kind) {
            case kAnmNodePlay:
                command = new oxAnmCmdPlay;
                break;
            case kAnmNodePlayWeighted:
                command = new oxAnmCmdPlayWeighted;
                break;
            case kAnmNodeGroup:
                command = new oxAnmCmdGroup;
                break;
            case kAnmNodeLayers:
                command = new oxAnmCmdLayers;
                break;
            case kAnmNodeWeightsFromVar:
                command = new oxAnmCmdWeightsFromVar;
                break;
            case kAnmNodeBoneWeights:
                command = new oxAnmCmdBoneWeights;
                break;
            default:
                break;
        }
        if (command) ++live;
        return command;
    }
    oxAnmCmd* CreateMixTrans() override {
        ++live;
        return new oxAnmCmdMixTrans;
    }
    void Release(oxAnmCmd* command) override {
        if (!command) return;
        --live;
        delete command;
    }
    int live = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size: a read past the item is caught.
    std::vector<uint8_t> item(data, data + size);
    oxAnmGraphResource resource;
    if (resource.Bind(item.data(), item.size(), &Clip, nullptr)) return 0;
    static PlainFactory factory;
    oxAnmSetCmdFactory(&factory);
    oxAnmResetPosePool();
    oxAnmInitEvalState();
    oxAnmSetCurrentSkeleton(Skeleton());
    oxAnmCmdGraph graph;
    graph.Reset();
    graph.InitFromNode(resource, nullptr);
    int32_t error[2] = {1, 0};
    const char* missing = nullptr;
    SeedSwitchVariables(resource, 0);
    graph.Compile(nullptr, nullptr, error, &missing);
    static_cast<void>(graph.GetPoseNeed());
    oxAnmPlayer& player = oxAnmEvalState;
    oxAnmPose* pose = oxAnmAllocPose(3, player.bindTable);
    Mat44 matrices[3];
    for (int frame = 0; frame < 30 && pose; ++frame) {
        player.pose = pose;
        player.matrices = matrices;
        player.rootMatrix = nullptr;
        player.blendMode = 1;
        oxAnmCmdContext context;
        context.step = context.keyedStep = frame % 7 == 6 ? 0.0f : 0.25f;
        context.key = frame % 2 ? 1 : -1;
        graph.Evaluate(context);
        oxAnmPoseToMatrices(player);
    }
    oxAnmVarSets sets;
    ChangeVariables(sets);
    SeedSwitchVariables(resource, 1);
    const oxAnmTransitionDesc desc = oxAnmFindTransition(resource.Rules(), resource.RulesSize(), sets);
    oxAnmCmdGraph next;
    next.Reset();
    next.InitFromNode(resource, nullptr);
    error[0] = 1;
    next.Compile(nullptr, nullptr, error, &missing);
    int32_t count = 0, poses = 0;
    graph.TransitTo(next, desc, nullptr, 0, true, &count, &poses);
    if (count <= static_cast<int32_t>(kAnmGraphMaxCommands) && poses < static_cast<int32_t>(kAnmPosePoolSize))
        graph.TransitTo(next, desc, nullptr, 0, false, &count, &poses);
    next.ReleaseCommands();
    for (int frame = 0; frame < 10 && pose; ++frame) {
        player.pose = pose;
        player.matrices = matrices;
        player.blendMode = 1;
        oxAnmCmdContext context;
        context.step = context.keyedStep = 0.1f;
        graph.Evaluate(context);
        oxAnmPoseToMatrices(player);
    }
    player.pose = nullptr;
    player.matrices = nullptr;
    oxAnmFreePose(pose);
    graph.ReleaseCommands();
    oxAnmSetCmdFactory(nullptr);
    if (factory.live != 0) __builtin_trap();  // a command the graph did not give back
    oxAnmClearVariables();
    return 0;
}
