// A fake of the animation player an actor's behaviours and body helpers drive: every play noted in one list
// of calls, the root matrices, frame variables and hidden bones as the test sets and reads them.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/anim/anim_component.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"

namespace zorva::test {

using Calls = std::vector<std::string>;

// A player that notes what the behaviours ask of it, with a graph or without.
class FakeDriver : public oxAnimComponent, public CActorAnimDriver {
  public:
    // The list is held by reference, so several fakes can write into one list and keep the order
    // between them. It must outlive the driver.
    explicit FakeDriver(Calls& calls) : oxAnimComponent(kAnimPlayer), calls(calls) {}
    void Init(const void*, oxGfxDisplayInstance*, uint32_t, oxAnimLayerRecord*) override {}

    bool HasGraph() const override { return graph != nullptr; }
    // A non-null record must begin with an int, which is read for the note: a record holding 7
    // gives "graph 7". Null is noted as 0, the same text as a record holding 0.
    void SetGraphRecord(const void* record) override {
        graph = record;
        calls.push_back("graph " + std::to_string(record ? *static_cast<const int*>(record) : 0));
    }
    const void* GraphRecord() const override { return graph; }
    void PlayLayerRef(const CAnimRef* ref, int32_t layer) override {
        layerRef = ref;
        // Going through uint32_t stops sign extension: a first id of -1 becomes 4294967295 and
        // stays distinct from ~0ull, which stands for a null reference.
        layerId = ref ? static_cast<uint64_t>(static_cast<uint32_t>(ref->ids[0])) : ~0ull;
        calls.push_back("ref " + (ref ? std::to_string(ref->ids[0]) : std::string("null")) + " on " +
                        std::to_string(layer));
    }
    // Replaces the id but leaves layerRef as it was. Ids are noted as signed, so ~0ull reads "id
    // -1 on 0" for layer 0.
    void PlayLayerId(int32_t layer, uint64_t id) override {
        layerId = id;
        calls.push_back("id " + std::to_string(static_cast<int64_t>(id)) + " on " + std::to_string(layer));
    }
    // Only noted: the current id stays, as a queued animation is not yet playing.
    void QueueLayerId(int32_t layer, uint64_t id) override {
        calls.push_back("queue " + std::to_string(static_cast<int64_t>(id)) + " on " + std::to_string(layer));
    }
    // Without a graph each layer counts as direct; with one, the test decides through the flag.
    bool IsLayerDirect(int32_t) const override { return !graph || direct; }
    uint64_t LayerAnimId(int32_t) const override { return layerId; }
    // While a graph drives the layers, the stored reference is hidden, though it is kept and shows
    // again once direct is set.
    const CAnimRef* LayerAnimRef(int32_t) const override { return graph && !direct ? nullptr : layerRef; }
    const CAnimRef* LayerPendingRef(int32_t) const override { return nullptr; }
    void SetLayerStateAnim(int32_t layer, uint64_t id) override {
        layerId = id;
        calls.push_back("state anim " + std::to_string(static_cast<int64_t>(id)) + " on " +
                        std::to_string(layer));
    }
    bool RootMotionValid() const override { return rootMotionValid; }
    Mat44 PreviousRootMatrix() const override { return previousRoot; }
    Mat44 CurrentRootMatrix() const override { return currentRoot; }
    Mat44 RootMatrix() const override { return currentRoot; }
    // Only layer 0 can be finishing, whatever time is passed.
    bool IsLayerFinishing(int32_t layer, float) const override { return layer == 0 && finishing; }
    bool SetFrameFloat(const char* name, float value) override {
        frameFloats.emplace_back(name, value);
        return true;
    }
    bool GetFrameFloat(const char* name, float* value) const override {
        // Values are appended and not replaced, so the search runs from the back: after 1 and then
        // 2 under one name, it gives 2. On a miss the caller's value is left untouched.
        for (auto it = frameFloats.rbegin(); it != frameFloats.rend(); ++it)
            if (it->first == name) {
                *value = it->second;
                return true;
            }
        return false;
    }
    void RemoveHiddenBone(uint32_t bone) override { shownBones.push_back(bone); }
    uint32_t BoneIndexOf(uint32_t boneId) const override {
        auto it = boneIndices.find(boneId);
        // An unknown bone answers 0, which looks the same as a bone mapped to index 0.
        return it == boneIndices.end() ? 0u : it->second;
    }
    float PlaybackSpeed() const override { return speed; }
    void SetPlaybackSpeed(float value) override {
        speed = value;
        speeds.push_back(value);
    }

    Calls& calls;
    const void* graph = nullptr;
    bool direct = false;
    const CAnimRef* layerRef = nullptr;
    uint64_t layerId = ~0ull;
    bool rootMotionValid = false;
    bool finishing = false;
    Mat44 previousRoot = kMat44Identity;
    Mat44 currentRoot = kMat44Identity;
    std::vector<std::pair<std::string, float>> frameFloats;
    std::vector<uint32_t> shownBones;
    std::map<uint32_t, uint32_t> boneIndices;
    float speed = 1.0f;
    std::vector<float> speeds;  // every speed set, in order
};

}  // namespace zorva::test
