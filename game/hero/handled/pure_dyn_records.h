// The small records of the held-object movements: the data readers of input words, switch descriptions,
// input switches, blow windows, overload cameras, hit reactions, impact descriptions and object hit
// informations. Arrays and optional records are placed in the owning bank's arena.
#pragma once

#include <cstdint>

#include <new>

#include "engine/platform/memory/arena.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/handled/pure_dyn_words.h"
#include "game/resources/descriptors.h"

class CEntity;
class CPureDynHandlingMovement;
class CResourceBank;

// A movement id resolved in the bank's movement table, then in its parents'; null for 0 or a miss.
CPureDynHandlingMovement* ResolveMovementId(const CResourceBank* bank, uint64_t id);

// Bits 0-24 of the node's first integer; 0 for an absent node.
uint32_t ReadInputWord(const oxXMBNode& node);
// The switch description of the node's child "SwitchDesc", its keys read by kind.
void ReadSwitchDesc(const oxXMBNode& node, PureDynSwitchDesc& desc);
void ReadInputSwitch(const oxXMBNode& node, PureDynInputSwitch& out);
void ReadOctanInputSwitch(const oxXMBNode& node, PureDynOctanInputSwitch& out);

// A window of a blow's playback during which inputs may switch.
struct PureDynBlowTransition {
    float startRecRatio = 0.0f;
    float startExeRatio = 0.0f;
    float endRatio = 0.0f;
    PureDynSwitchDesc defaultSwitch;
    PureDynArray<PureDynInputSwitch> onInput;
    // At run time: the best input matched in this entry's window so far, and its value (cleared when a
    // blow starts).
    const PureDynSwitchDesc* pending = nullptr;
    float pendingValue = 0.0f;
};
void ReadBlowTransition(CArena& arena, const oxXMBNode& node, PureDynBlowTransition& out);

struct PureDynTimedEvent {
    float timeRatio = 0.0f;
    PureDynInputSwitch event;
};
void ReadTimedEvent(const oxXMBNode& node, PureDynTimedEvent& out);

// A camera that replaces the current one while the stick is in the zone's octants.
struct PureDynOverloadCam {
    uint32_t octanZone = 0;
    uint64_t cameraId = 0;
    CEntity* camera = nullptr;
};
void ReadOverloadCam(const oxXMBNode& node, PureDynOverloadCam& out);

struct PureDynHitReaction {
    uint32_t relatedHitDirection = 0;   // only the octants count
    uint64_t relatedAdversaryType = 0;  // type name hash
    int32_t relatedHitType = 0;
    PureDynSwitchDesc onHit;
    float logicalBreakageImpulse = 0.0f;
};
void ReadHitReaction(const oxXMBNode& node, PureDynHitReaction& out);

class CPureDynHitReactions {
  public:
    virtual ~CPureDynHitReactions() = default;
    virtual void Read(CArena& arena, const oxXMBNode& node);
    // Empties both arrays (their memory belongs to the arena).
    virtual void Clear();
    // The switch targets of both defaults and of every element of both arrays.
    virtual void Resolve(const CResourceBank* bank);
    virtual void Unresolve();

    PureDynHitReaction defaultHit;
    PureDynArray<PureDynHitReaction> onHits;
    PureDynHitReaction defaultGuardImpact;
    PureDynArray<PureDynHitReaction> onGuardImpacts;
};

struct PureDynImpactDesc {
    uint64_t handledObjectType = 0;
    uint64_t relatedObjectType = 0;
    int32_t impactKind = 0;
    float impulseForHandled = 0.0f;
    float impulseForHitObjects = 0.0f;
    PureDynSwitchDesc* onImpact = nullptr;
};
void ReadImpactDesc(CArena& arena, const oxXMBNode& node, PureDynImpactDesc& out);

struct PureDynObjectHitInfo {
    uint64_t objectName = 0;
    CDamageDesc damage;
    CDamageDesc readDamage;  // the values read, which resolving puts back
};
void ReadObjectHitInfo(const oxXMBNode& node, PureDynObjectHitInfo& out);
// The damage of the first information named `name`, or null.
CDamageDesc* FindObjectHitInfo(const PureDynArray<PureDynObjectHitInfo>& infos, uint64_t name);

// The type name of the child `key` as its hash; 0 for an absent or empty text.
uint64_t ReadTypeNameHash(const oxXMBNode& node, const char* key);

// Each element of the array node read into the arena; an empty array when the node has none or the
// arena has no memory.
template <typename T, typename Reader>
PureDynArray<T> ReadPureDynArray(CArena& arena, const oxXMBNode& node, Reader read) {
    PureDynArray<T> out;
    const int32_t count = node.IsArray() ? node.GetArraySize() : 0;
    if (count <= 0) return out;
    // A count from data must not wrap the byte size.
    const uint64_t bytes = static_cast<uint64_t>(sizeof(T)) * static_cast<uint64_t>(count);
    if (bytes > UINT32_MAX) return out;
    void* memory = arena.Alloc(static_cast<uint32_t>(bytes));
    if (!memory) return out;
    out.items = static_cast<T*>(memory);
    for (int32_t i = 0; i < count; ++i)
        read(node.GetArrayItem(i), *new (out.items + i) T());
    out.count = out.capacity = count;
    return out;
}
