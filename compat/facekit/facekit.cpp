/*
 * Evaluates face graphs and plays animations on them. Names are resolved to node indices once, by
 * BindAnimation and BindLinks, so the per-frame work uses indices alone. An instance is bound to
 * an actor, given an animation, and then taken each frame through Tick, Update and EndUpdate in
 * that order. Its value array comes from Allocate and Free, which share one locked state; the
 * actor registry has no lock, so its callers must keep their calls apart.
 */
#include "compat/facekit/facekit.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace facekit {

namespace {

// Holds plain pointers and owns none of them: an actor has to be unregistered before it is
// destroyed.
std::vector<FxActor*>& Registry() {
    static std::vector<FxActor*> actors;
    return actors;
}

struct MemoryState {
    // Recursive, so that a callback, which runs with the lock held, may itself call Allocate or
    // Free.
    std::recursive_mutex lock;
    FxMemoryCallbacks callbacks;
    size_t live = 0;
};

MemoryState& Memory() {
    static MemoryState state;
    return state;
}

}  // namespace

// ---- Data ---------------------------------------------------------------------------------------------

float FxCurve::Evaluate(float time) const {
    if (keys.empty()) return 0.0f;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    for (size_t i = 1; i < keys.size(); ++i) {
        const FxKey& a = keys[i - 1];
        const FxKey& b = keys[i];
        // Relies on keys in time order: the first key not before `time` ends the segment. Keys (0,
        // 0) and (2, 1) give 0.25 at time 0.5. Two keys at the same time make a step, with the
        // earlier one's value at that exact time.
        if (time > b.time) continue;
        const float span = b.time - a.time;
        return span > 0.0f ? a.value + (b.value - a.value) * (time - a.time) / span : b.value;
    }
    return keys.back().value;
}

const FxAnim* FxAnimGroup::Find(const std::string& animName) const {
    for (const FxAnim* animation : animations)
        if (animation && animation->name == animName) return animation;
    return nullptr;
}

FxAnimGroup* FxActor::FindGroup(const std::string& groupName) {
    for (FxAnimGroup& group : groups)
        if (group.name == groupName) return &group;
    return nullptr;
}

const FxAnimGroup* FxActor::FindGroup(const std::string& groupName) const {
    return const_cast<FxActor*>(this)->FindGroup(groupName);
}

void FxActor::RemoveGroup(const FxAnimGroup* group) {
    // The pointer must point into this actor's own `groups`, since its distance from the start is
    // the index. Later groups move down one place, so pointers to them go stale. An instance
    // playing an animation the group owns must be stopped first.
    groups.erase(groups.begin() + (group - groups.data()));
}

void FxActor::SetElementId(size_t element, uint32_t id) {
    // Grows the ids to match the names, with 0 for those not set yet; an element beyond both is
    // ignored.
    if (elementIds.size() < elementNames.size()) elementIds.resize(elementNames.size());
    if (element < elementIds.size()) elementIds[element] = id;
}

int32_t FxActor::FindNode(const std::string& nodeName) const {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].name == nodeName) return static_cast<int32_t>(i);
    return -1;
}

void FxActor::BindAnimation(FxAnim& animation) const {
    // Run this again if the nodes change order. Curves left at -1 are skipped by Update.
    for (FxCurve& curve : animation.curves)
        curve.nodeIndex = FindNode(curve.node);
}

void FxActor::BindLinks() {
    for (FxBone& bone : bones)
        for (FxBoneLink& link : bone.links)
            link.nodeIndex = FindNode(link.node);
}

void RegisterActor(FxActor* actor) {
    Registry().push_back(actor);
}

void UnregisterActor(FxActor* actor) {
    auto& actors = Registry();
    // Removes every entry for the actor, even if it was registered twice.
    actors.erase(std::remove(actors.begin(), actors.end(), actor), actors.end());
}

FxActor* FindActor(const std::string& name) {
    for (FxActor* actor : Registry())
        if (actor->name == name) return actor;
    return nullptr;
}

// ---- Instances ----------------------------------------------------------------------------------------

FxActorInstance::~FxActorInstance() {
    Bind(nullptr);
}

void FxActorInstance::Bind(const FxActor* actor) {
    // The old array goes first and all playing state is cleared before the early returns. An actor
    // without nodes, or a failed allocation, thus leaves a count of 0, for which Update does
    // nothing and NodeValue returns 0.
    Free(values_);
    values_ = nullptr;
    count_ = 0;
    actor_ = actor;
    current_ = nullptr;
    finished_ = true;
    hold_ = false;
    pastEnd_ = false;
    time_ = 0.0f;
    if (!actor || actor->nodes.empty()) return;
    values_ = static_cast<float*>(Allocate(actor->nodes.size() * sizeof(float)));
    if (!values_) return;
    // The count is fixed here, so an actor whose node list changes has to be bound again.
    count_ = actor->nodes.size();
    std::fill(values_, values_ + count_, 0.0f);
}

bool FxActorInstance::StartAnimation(const std::string& group, const std::string& name, bool hold) {
    if (!actor_) return false;
    const FxAnimGroup* found = group.empty() ? (actor_->groups.empty() ? nullptr : &actor_->groups.front())
                                             : actor_->FindGroup(group);
    const FxAnim* animation = found ? found->Find(name) : nullptr;
    if (!animation) return false;
    current_ = animation;
    hold_ = hold;
    finished_ = false;
    pastEnd_ = false;
    time_ = 0.0f;
    return true;
}

void FxActorInstance::StopAnimation() {
    // The node values keep their last result until the next Update.
    current_ = nullptr;
    finished_ = true;
    pastEnd_ = false;
}

void FxActorInstance::Tick(double programTime, float animTime) {
    programTime_ = programTime;
    pastEnd_ = animTime < 0.0f || (current_ && animTime >= current_->duration);
    // A negative time is evaluated at the animation's end: with duration 2, -1 becomes 2. A time
    // of 2.5 stays as it is, and both mark the end as passed.
    time_ = animTime < 0.0f ? (current_ ? current_->duration : 0.0f) : animTime;
}

void FxActorInstance::Update() {
    if (!values_) return;
    // The curves first, then the graph in order: a node's inputs are earlier nodes, already final.
    std::fill(values_, values_ + count_, 0.0f);
    if (current_)
        for (const FxCurve& curve : current_->curves)
            if (curve.nodeIndex >= 0 && static_cast<size_t>(curve.nodeIndex) < count_)
                values_[curve.nodeIndex] += curve.Evaluate(time_);
    for (size_t i = 0; i < count_; ++i) {
        const FxNode& node = actor_->nodes[i];
        float value = values_[i];
        for (const FxNodeInput& input : node.inputs)
            if (input.node >= 0 && static_cast<size_t>(input.node) < i)
                value += input.weight * values_[input.node];
        values_[i] = std::min(std::max(value, node.min), node.max);
    }
}

void FxActorInstance::EndUpdate() {
    // Comes after Update so that the last frame is still evaluated at the end time. A held
    // animation stays current and unfinished.
    if (current_ && pastEnd_ && !hold_) {
        finished_ = true;
        current_ = nullptr;
    }
}

float FxActorInstance::NodeValue(int32_t node) const {
    // An unbound index of -1 may be passed directly and reads as 0.
    return node >= 0 && static_cast<size_t>(node) < count_ ? values_[node] : 0.0f;
}

// ---- Memory -------------------------------------------------------------------------------------------

void SetMemoryCallbacks(const FxMemoryCallbacks& callbacks) {
    MemoryState& state = Memory();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    // Both functions or neither: half a pair falls back to malloc and free. Free uses whichever
    // pair is installed at that moment, so change it only while LiveAllocations is 0.
    state.callbacks = callbacks.allocate && callbacks.release ? callbacks : FxMemoryCallbacks{};
}

bool HasMemoryCallbacks() {
    MemoryState& state = Memory();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    return state.callbacks.allocate != nullptr;
}

void* Allocate(size_t bytes) {
    MemoryState& state = Memory();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    void* memory =
        state.callbacks.allocate ? state.callbacks.allocate(bytes, state.callbacks.user) : std::malloc(bytes);
    // A failed allocation is not counted, which matches Free ignoring null.
    if (memory) ++state.live;
    return memory;
}

void Free(void* memory) {
    if (!memory) return;
    MemoryState& state = Memory();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    if (state.callbacks.release)
        state.callbacks.release(memory, state.callbacks.user);
    else
        std::free(memory);
    --state.live;
}

size_t LiveAllocations() {
    MemoryState& state = Memory();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    return state.live;
}

}  // namespace facekit
