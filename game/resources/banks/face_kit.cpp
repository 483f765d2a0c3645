#include "game/resources/banks/face_kit.h"

#include <algorithm>

#include "engine/platform/xmb/xmb_node.h"

namespace facekit {

namespace {

std::vector<FxActor*>& Registry() {
    static std::vector<FxActor*> actors;
    return actors;
}

std::string Text(const oxXMBNode& node) {
    const uint8_t* text = node.GetType() == kXmbString && !node.IsArray() ? node.GetValue() : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
}

// The texts of an array of STRING.
std::vector<std::string> Texts(const oxXMBNode& array) {
    std::vector<std::string> texts;
    if (!array.IsArray() || array.GetType() != kXmbString) return texts;
    for (int32_t i = 0; i < array.GetArraySize(); ++i)
        texts.push_back(Text(array.GetArrayItem(i)));
    return texts;
}

}  // namespace

FxAnimGroup* FxActor::FindGroup(const std::string& groupName) {
    for (FxAnimGroup& group : groups)
        if (group.name == groupName) return &group;
    return nullptr;
}

void FxActor::RemoveGroup(const FxAnimGroup* group) {
    groups.erase(groups.begin() + (group - groups.data()));
}

void FxActor::SetElementId(size_t element, uint32_t id) {
    if (elementIds.size() < elementNames.size()) elementIds.resize(elementNames.size());
    if (element < elementIds.size()) elementIds[element] = id;
}

bool LoadFromMemory(FxActor& actor, uint8_t* data, uint32_t size) {
    oxXMBNode root = oxXMBNode::InitFromBuffer(data, size);
    if (!root.HasValue()) return false;
    actor.name = Text(root.GetChildByName("Name"));
    oxXMBNode groups = root.GetChildByName("Groups");
    for (int32_t i = 0; groups.IsArray() && i < groups.GetArraySize(); ++i) {
        oxXMBNode group = groups.GetArrayItem(i);
        actor.groups.push_back({Text(group.GetChildByName("Name")), {}});
    }
    actor.elementNames = Texts(root.GetChildByName("Elements"));
    RegisterActor(&actor);
    return true;
}

bool LoadFromMemory(FxAnimSet& set, uint8_t* data, uint32_t size) {
    oxXMBNode root = oxXMBNode::InitFromBuffer(data, size);
    if (!root.HasValue()) return false;
    set.actor = Text(root.GetChildByName("Actor"));
    set.group = Text(root.GetChildByName("Group"));
    for (std::string& name : Texts(root.GetChildByName("Animations")))
        set.animations.push_back({std::move(name)});
    return true;
}

void RegisterActor(FxActor* actor) {
    Registry().push_back(actor);
}

void UnregisterActor(FxActor* actor) {
    auto& actors = Registry();
    actors.erase(std::remove(actors.begin(), actors.end(), actor), actors.end());
}

FxActor* FindActor(const std::string& name) {
    for (FxActor* actor : Registry())
        if (actor->name == name) return actor;
    return nullptr;
}

}  // namespace facekit
