// The facial-animation kit: our own small evaluator of face graphs. An actor holds a face graph (nodes
// whose values are an animation curve plus weighted inputs from earlier nodes, clamped to the node's
// range), a bone list (each bone a reference pose and bone-pose links that say how far a node's value
// moves, turns and scales it) and animation groups. An actor instance is bound to one actor, plays one
// animation at a time, and is ticked and updated by its owner; the owner reads the node values and applies
// the bone poses itself.
//
// The kit's own allocations (instances' value arrays, the callers' name tables) go through the memory
// callbacks installed by the program, under one lock, so that any thread may make or free an instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace facekit {

struct FxVec3 {
    float x = 0, y = 0, z = 0;
};
struct FxQuat {
    float x = 0, y = 0, z = 0, w = 1;
};

// A key of a curve: (time in seconds, value).
struct FxKey {
    float time = 0;
    float value = 0;
};

// A curve drives the node of that name (its index bound by the actor, -1 for a node it lacks).
struct FxCurve {
    std::string node;
    int32_t nodeIndex = -1;
    std::vector<FxKey> keys;  // in time order

    // Linear between keys, held at the ends; 0 without keys.
    float Evaluate(float time) const;
};

struct FxAnim {
    std::string name;
    float duration = 0;
    std::vector<FxCurve> curves;
};

struct FxAnimGroup {
    std::string name;
    std::vector<const FxAnim*> animations;
    std::vector<FxAnim> own;  // the animations the actor itself holds for the group (pointed to above)

    const FxAnim* Find(const std::string& animName) const;
};

struct FxNodeInput {
    int32_t node = -1;  // an earlier node of the graph
    float weight = 0;
};

struct FxNode {
    std::string name;
    float min = 0, max = 1;
    std::vector<FxNodeInput> inputs;
};

// How far a node's value moves, turns and scales a bone (at value 1).
struct FxBoneLink {
    std::string node;
    int32_t nodeIndex = -1;
    FxVec3 translation;
    FxQuat rotation;
    FxVec3 scale;
};

struct FxBone {
    std::string name;
    FxVec3 translation;  // centimetres, x mirrored against the skeleton
    FxQuat rotation;
    FxVec3 scale = {1, 1, 1};
    std::vector<FxBoneLink> links;
};

struct FxActor {
    std::string name;
    std::vector<FxAnimGroup> groups;
    std::vector<std::string> elementNames;
    std::vector<uint32_t> elementIds;  // set by the game after loading
    std::vector<FxBone> bones;
    std::vector<FxNode> nodes;

    // The group of that name, or null.
    FxAnimGroup* FindGroup(const std::string& groupName);
    const FxAnimGroup* FindGroup(const std::string& groupName) const;
    void RemoveGroup(const FxAnimGroup* group);
    void SetElementId(size_t element, uint32_t id);
    // The index of the face-graph node of that name, -1 when none.
    int32_t FindNode(const std::string& nodeName) const;
    // Binds the curves of an animation and the bone links to the actor's nodes by name.
    void BindAnimation(FxAnim& animation) const;
    void BindLinks();
};

// Animations that join a group of an actor while their set is loaded.
struct FxAnimSet {
    std::string actor;
    std::string group;
    std::vector<FxAnim> animations;
};

// The actor registry.
void RegisterActor(FxActor* actor);
void UnregisterActor(FxActor* actor);
FxActor* FindActor(const std::string& name);

// An actor's instance: one playing animation, its node values.
class FxActorInstance {
  public:
    FxActorInstance() = default;
    ~FxActorInstance();
    FxActorInstance(const FxActorInstance&) = delete;
    FxActorInstance& operator=(const FxActorInstance&) = delete;

    // Binds the instance to the actor (null unbinds): the node values are allocated through the kit's
    // memory callbacks and zeroed; nothing plays.
    void Bind(const FxActor* actor);
    const FxActor* Actor() const { return actor_; }
    // Starts the animation of the group (the actor's first group when the name is empty) from time 0;
    // false, nothing changed, when there is no such animation. A held animation does not finish at its end.
    bool StartAnimation(const std::string& group, const std::string& name, bool hold = false);
    void StopAnimation();
    const FxAnim* CurrentAnimation() const { return current_; }
    // The program time and the animation time this frame; an animation time of -1 means "past the end".
    void Tick(double programTime, float animTime);
    // Evaluates every node at the ticked time (all 0 when nothing plays).
    void Update();
    // Ends the update: an animation ticked past its end (unless held) is finished and stops.
    void EndUpdate();
    bool IsFinished() const { return finished_; }
    bool IsHeld() const { return hold_; }
    float NodeValue(int32_t node) const;
    size_t NodeCount() const { return count_; }
    double ProgramTime() const { return programTime_; }

  private:
    const FxActor* actor_ = nullptr;
    const FxAnim* current_ = nullptr;
    float* values_ = nullptr;
    size_t count_ = 0;
    double programTime_ = 0;
    float time_ = 0;
    bool hold_ = false;
    bool finished_ = true;
    bool pastEnd_ = false;
};

// Memory callbacks: null functions restore malloc and free. The callbacks run under the kit's lock.
struct FxMemoryCallbacks {
    void* (*allocate)(size_t bytes, void* user) = nullptr;
    void (*release)(void* memory, void* user) = nullptr;
    void* user = nullptr;
};
void SetMemoryCallbacks(const FxMemoryCallbacks& callbacks);
bool HasMemoryCallbacks();
// Allocations through the installed callbacks, under the lock; Free(null) does nothing.
void* Allocate(size_t bytes);
void Free(void* memory);
// Allocations made and not freed since the program started.
size_t LiveAllocations();

}  // namespace facekit
