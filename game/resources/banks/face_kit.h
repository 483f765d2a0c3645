// The facial-animation kit's objects as the banks hold them: actors with their animation groups and
// named elements, and animation sets whose animations join a group of an actor while their bank is
// loaded. The kit's memory format is a data tree:
//   actor:          "Name" (STRING), "Groups" (array of {"Name" STRING}, the default group first),
//                   "Elements" (array of STRING)
//   animation set:  "Actor" (STRING), "Group" (STRING), "Animations" (array of STRING)
// Loaded actors are entered in the kit's actor registry by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace facekit {

struct FxAnim {
    std::string name;
};

struct FxAnimGroup {
    std::string name;
    std::vector<const FxAnim*> animations;
};

struct FxActor {
    std::string name;
    std::vector<FxAnimGroup> groups;
    std::vector<std::string> elementNames;
    std::vector<uint32_t> elementIds;  // set by the game after loading

    // The group of that name, or null.
    FxAnimGroup* FindGroup(const std::string& groupName);
    void RemoveGroup(const FxAnimGroup* group);
    void SetElementId(size_t element, uint32_t id);
};

struct FxAnimSet {
    std::string actor;
    std::string group;
    std::vector<FxAnim> animations;
};

// The memory loaders: false when the data is no tree of the kind (the object is left empty).
bool LoadFromMemory(FxActor& actor, uint8_t* data, uint32_t size);
bool LoadFromMemory(FxAnimSet& set, uint8_t* data, uint32_t size);

// The actor registry.
void RegisterActor(FxActor* actor);
void UnregisterActor(FxActor* actor);
FxActor* FindActor(const std::string& name);

}  // namespace facekit
