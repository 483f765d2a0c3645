// Graph queries on a temporary root: the graph compiled for the request's variables, used, and its
// commands given back to the factory before returning.
#include "game/characters/animation/player/anim_graph_sample.h"

#include <vector>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/skeleton/anm_pose.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "game/characters/animation/pose/anim_pose.h"

namespace {

// Newest record first in a list: the oldest goes in first so that a later value wins.
void Publish(const CAnimVarList* variables) {
    // The records can only be walked newest first, so they are gathered and published in reverse.
    // With x = 2 added after x = 1, the list gives 2, 1; publishing sets 1, then 2, and 2 remains.
    if (!variables) return;
    std::vector<const CAnimVar*> records;
    for (const CAnimVar* r = variables->First(); r; r = r->next)
        records.push_back(r);
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        oxAnmSetVarFrom((*it)->current);
}

// The graph compiled on a temporary root for the variables; empty (count 0) when it cannot be.
class TemporaryRoot {
  public:
    // The library's variables are cleared and refilled before Compile, so the graph is resolved
    // for this request alone and not for values left by earlier work. A missing or empty graph
    // returns before touching them.
    TemporaryRoot(const oxAnmGraphResource* graph, const CAnimVarList* variables) {
        if (!graph || graph->NodeCount() == 0) return;
        root_.Reset();
        root_.InitFromNode(*graph, nullptr);
        oxAnmClearVariables();
        Publish(variables);
        int32_t error[2] = {1, 0};
        const int32_t count = root_.Compile(nullptr, nullptr, error);
        // Success means the first error word is still 1 and at least one command came out.
        if (error[0] != 1 || count == 0) {
            root_.ReleaseCommands();
            return;
        }
        ok_ = true;
    }
    // Runs on every path, including after a failed compile that has already released its commands,
    // so releasing must tolerate an empty root. The commands go back before Reset, while the root
    // still lists them.
    ~TemporaryRoot() {
        root_.ReleaseCommands();
        root_.Reset();
    }
    // A copy would give the same commands back twice.
    TemporaryRoot(const TemporaryRoot&) = delete;
    TemporaryRoot& operator=(const TemporaryRoot&) = delete;

    bool Ok() const { return ok_; }
    oxAnmCmdGraph& Root() { return root_; }
    // Visits the layer's commands in root order. The visitor can't end the walk, so callers that
    // want the first match keep their own flag.
    template <typename Visit>
    void ForLayer(int32_t layer, Visit&& visit) {
        for (int32_t i = 0; i < root_.count; ++i)
            if (root_.commands[i] && oxAnmGetCommandKey(root_.commands[i]) == layer) visit(root_.commands[i]);
    }

  private:
    oxAnmCmdGraph root_;
    bool ok_ = false;
};

// The same parameter carries the source index in and the address out; null means that the command
// did not answer.
const uint8_t* SourceAt(oxAnmCmd* command, uint32_t k) {
    oxAnmCmdParam at;
    at.w[0] = k;
    return command->GetParam(kAnmParamGetAnimation, at) ? static_cast<const uint8_t*>(at.address) : nullptr;
}

// The source of the command that dominates its pose: a weighted play's heaviest, else its first.
uint32_t DominantIndex(oxAnmCmd* command) {
    // Only type 1 has weights, so this test is what makes the cast below valid.
    if (command->GetType() != 1) return 0;
    const auto* weighted = static_cast<const oxAnmCmdPlayWeighted*>(command);
    int32_t heaviest = 0;
    // The strict comparison keeps the first of equal maxima: weights 0.2, 0.5, 0.5 give index 1.
    // With fewer than two sources the loop is skipped and index 0 stands.
    for (int32_t k = 1; k < weighted->count; ++k)
        if (weighted->weights[k] > weighted->weights[heaviest]) heaviest = k;
    return static_cast<uint32_t>(heaviest);
}

}  // namespace

bool SampleAnimGraph(const CAnimGraphSample& request, CAnimGraphResult& result) {
    if (!request.skeleton) return false;
    // Its destructor returns the commands on each exit below, early ones included.
    TemporaryRoot temporary(request.graph, request.variables);
    if (!temporary.Ok()) return false;
    oxAnmCmdGraph& root = temporary.Root();
    const oxAnmSkeleton skeleton{request.skeleton};
    const uint32_t n = skeleton.BoneCount();
    if (n == 0 || n > oxAnmPose::kMaxBones) return false;
    oxAnmSetCurrentSkeleton(request.skeleton);
    oxAnmPose* buffer = oxAnmAllocPose(n, skeleton.BindTransforms());
    if (!buffer) return false;
    std::vector<Mat44> matrices(n, kMat44Identity);
    oxAnmPlayer& context = oxAnmEvalState;
    // The evaluation state is shared with the rest of the library, so it is copied here and put
    // back whole at the end. There is no return between the two.
    const oxAnmPlayer saved = context;
    context.pose = buffer;
    context.matrices = matrices.data();
    // The evaluation writes its root output straight into the caller's result.
    context.rootMatrix = &result.second;
    context.reference = nullptr;
    context.blendMode = 1;
    result.matrices = matrices.data();
    result.pose = buffer;
    // This pose only borrows the skeleton, buffer and matrices, to let ComputeWorldPose turn local
    // transforms into bone matrices.
    CAnimPose pose;
    pose.skeleton = request.skeleton;
    pose.localTransforms = buffer->bones;
    pose.matrices = matrices.data();
    const int32_t boneIndex = skeleton.FindBoneIndex(request.boneId);
    CAnimGraphVisit visit;
    visit.root = &root;
    do {
        // Cleared at the start of each pass, so the visitor has to ask again for every further
        // one; without a visitor there is a single pass.
        visit.repeat = 0;
        if (request.visitor) {
            for (int32_t i = 0; i < root.count; ++i) {
                oxAnmCmd* command = root.commands[i];
                const int32_t sources = command ? oxAnmGetAnimationCount(command) : 0;
                for (int32_t k = 0; k < sources; ++k) {
                    visit.command = command;
                    visit.source = SourceAt(command, static_cast<uint32_t>(k));
                    visit.value = request.filter ? request.filter->Map(visit.source) : 0;
                    request.visitor->OnSource(request, visit);
                }
            }
        }
        // Every command is moved to the requested time before the evaluation, which combines them.
        for (int32_t i = 0; i < root.count; ++i)
            oxAnmSeekTree(root.commands[i], request.time, request.normalised != 0, 0xFFFFFFFFu);
        oxAnmCmdContext evaluation;
        root.Evaluate(evaluation);
        ComputeWorldPose(pose);
        // An unknown bone id gives the identity matrix, not a failure.
        result.bone = boneIndex >= 0 ? matrices[static_cast<uint32_t>(boneIndex)] : kMat44Identity;
        if (result.variables) {
            // Emptied on each pass, so after several passes the caller keeps the variables of the
            // last.
            result.variables->Clear();
            result.variables->CaptureLibraryVariables();
        }
        if (request.visitor) request.visitor->OnPassEnd(request, visit, result);
        // Puts the request's values back after the pass, so that the next one starts from them.
        Publish(request.variables);
    } while (visit.repeat);
    // The borrowed pointers are taken out before the buffer is freed and the pose goes out of
    // scope, and the result's are nulled because they refer to storage that ends with this call.
    pose.localTransforms = nullptr;
    pose.matrices = nullptr;
    pose.skeleton = nullptr;
    result.matrices = nullptr;
    result.pose = nullptr;
    // Restored before the buffer is freed, so the shared state doesn't keep pointing at it.
    context = saved;
    oxAnmFreePose(buffer);
    return true;
}

bool AnimGraphHasSources(const oxAnmGraphResource* graph, const CAnimVarList* variables) {
    TemporaryRoot temporary(graph, variables);
    if (!temporary.Ok()) return false;
    oxAnmCmdGraph& root = temporary.Root();
    for (int32_t i = 0; i < root.count; ++i)
        if (root.commands[i] && oxAnmGetAnimationCount(root.commands[i]) > 0) return true;
    return false;
}

int32_t AnimGraphSourceCount(const oxAnmGraphResource* graph, const CAnimVarList* variables, int32_t layer) {
    TemporaryRoot temporary(graph, variables);
    if (!temporary.Ok()) return 0;
    int32_t count = 0;
    bool found = false;
    temporary.ForLayer(layer, [&](oxAnmCmd* command) {
        // Once a command with two or more sources is found the rest are ignored; until then each
        // overwrites the count. Counts 1, 3, 1 give 3, while 1, 0 give 0.
        if (found) return;
        count = oxAnmGetAnimationCount(command);
        found = count >= 2;
    });
    return count;
}

float AnimGraphLongestSource(const oxAnmGraphResource* graph, const CAnimVarList* variables, int32_t layer,
                             bool useLoopLength) {
    TemporaryRoot temporary(graph, variables);
    if (!temporary.Ok()) return 0.0f;
    float longest = 0.0f;
    temporary.ForLayer(layer, [&](oxAnmCmd* command) {
        oxAnmCmdParam state;
        // Commands without a play state are passed over. For lengths 1.2 and 2.5 the result is
        // 2.5, and a layer with none gives 0.
        if (!command->GetParam(kAnmParamGetPlayState, state)) return;
        const float length = useLoopLength ? state.F(1) : state.F(0);
        if (length > longest) longest = length;
    });
    return longest;
}

uintptr_t AnimGraphDominantSource(const oxAnmGraphResource* graph, const CAnimVarList* variables,
                                  int32_t layer, const CAnimGraphSourceFilter& filter) {
    TemporaryRoot temporary(graph, variables);
    if (!temporary.Ok()) return 0;
    oxAnmCmd* first = nullptr;
    temporary.ForLayer(layer, [&](oxAnmCmd* command) {
        if (!first && oxAnmGetAnimationCount(command) > 0) first = command;
    });
    // The filter runs while the temporary root is still alive, because the command belongs to it.
    return first ? filter.Map(SourceAt(first, DominantIndex(first))) : 0;
}
