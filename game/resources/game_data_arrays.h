// The record arrays of the global game data: small records kept in the arena of the bank that loaded the
// game data, read from the children of its node, bound, unbound and released by it. Arrays are allocated
// in one piece (never freed one by one; a release only clears them).
#pragma once

#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"
#include "game/core/input/stick_setup.h"
#include "game/resources/decal_records.h"
#include "game/resources/descriptors.h"
#include "game/resources/ref_lists.h"

class CResourceBank;

template <class Record>
struct RecordArray {
    int32_t capacity = 0;
    int32_t count = 0;
    Record* records = nullptr;
};

// "DebugMarkerModels" elements.
struct MarkerModel {
    const char* modelName = "";  // "ModelName"
    ResourceRefList model;       // "_Model_"
    CResourceBank* bank = nullptr;
    uint32_t enabled = 1;
};

void ReadMarkerModels(RecordArray<MarkerModel>& array, CResourceBank* bank, const oxXMBNode& node);
void BindMarkerModels(RecordArray<MarkerModel>& array, const CResourceBank* bank);
void UnbindMarkerModels(RecordArray<MarkerModel>& array);
void ReleaseMarkerModels(RecordArray<MarkerModel>& array);

// "Fight_Temporization" elements: -1 for an absent duration.
struct FightTemporization {
    float dontMoveDuration = -1.0f;
    float dontAttackDuration = -1.0f;
};
void ReadFightTemporization(RecordArray<FightTemporization>& array, CResourceBank* bank,
                            const oxXMBNode& node);
// Raises each duration to the list's entry `entry`, never lowering it; an entry beyond the list (or a
// negative one) counts as (-1, -1) and so raises nothing.
void RaiseToFightTemporization(float& dontMoveDuration, float& dontAttackDuration,
                               const RecordArray<FightTemporization>& array, int32_t entry);

// "DecalFireBrushPattern": one pattern per element, read in place; the release empties each pattern's two
// arrays, last first.
void ReadBrushPatterns(RecordArray<BrushPattern>& array, CResourceBank* bank, const oxXMBNode& node);
void ReleaseBrushPatterns(RecordArray<BrushPattern>& array);

// Blocks of the global game data that its constructor sets up for the subsystems that fill them: two
// vectors, two blocks of 13 words (four cleared words, a vector and five further words), four cleared
// words and a last vector; every vector (0, 0, 0, 1).
struct GameDataBlock {
    uint32_t cleared[4];
    Vec4 vector;
    uint32_t words[5];
};
struct GameDataBlocks {
    Vec4 first, second;
    GameDataBlock blocks[2];
    uint32_t cleared[4];
    Vec4 last;
};
void ConstructGameDataBlocks(GameDataBlocks& blocks);

// A stick set-up holder from the bank's arena, read from the node; null when the arena has no memory.
CStickSetupHolder* ReadStickSetup(CResourceBank* bank, const oxXMBNode& node);

// The id of the first reference of kind 1685 (the physics-effect configuration), or 0.
uint64_t ReadFirstRefOfKind1685(const oxXMBNode& array);

// Each id becomes the bank's "Curve" object of that id, through the bank and its ancestors.
void BindCurveIds(IdArray& ids, const CResourceBank* bank);

// The data-tree node as the input code reads set-ups and rumble records.
class XmbInputDataNode final : public IInputDataNode {
  public:
    explicit XmbInputDataNode(const oxXMBNode& node) : node_(node) {}
    ~XmbInputDataNode() override;
    XmbInputDataNode(const XmbInputDataNode&) = delete;
    XmbInputDataNode& operator=(const XmbInputDataNode&) = delete;
    const IInputDataNode* Child(const char* name) const override;
    float ReadFloat(const char* key, float fallback) const override;
    int32_t ReadInt(const char* key, int32_t fallback) const override;
    uint64_t ReadId(const char* key) const override;
    int32_t FirstInt(int32_t fallback) const override;

  private:
    oxXMBNode node_;
    // Children handed out so far; they live as long as this node.
    mutable struct ChildLink* children_ = nullptr;
};
