// Seed graphs: level entities that give the AI world extra links through the level. A seed graph
// ("AGPB", `CSeedGraphEntity`) holds seeds whose edges join two placed side spots, each valid for a set
// of AI families; it posts a scenaric passage to the AI world, which plans paths over those links while
// the entity keeps its edges on. The play-anim path ("AAPO", `CPlayAnimPathEntity`) is a seed graph whose
// crossing is played as an animation chosen by the crossing character's category; when the AI world sends
// a creature over its link it asks that creature, each frame until its scripted action starts, to play the
// crossing ("EUPA"). Their behaviour "POCS" (`CBhvSeedGraph`) switches the edges on or off and hands over
// to a next behaviour.
//
// Threads: main thread; SyncWithAi only inside the hand-shake (the AI thread idle, the AI lock held).
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/ai/pathobjects/ai_path_objects.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/messages/entity_messages.h"

class CCharacter;
class CZone;

// The crossing request: start and end frames, the animation (null when the user's category has no row)
// and the flag word.
using CMsgEntUsePlayAnim = CMsgEUPA;

// One row of "NPCAnimsByCategory": how a character category crosses a play-anim path.
struct CNpcAnimByCategory {
    // Flag bits of a row.
    static constexpr uint32_t kRefuseAtoB = 0x04;
    static constexpr uint32_t kRefuseBtoA = 0x08;
    static constexpr uint32_t kDirectionAtoB = 0x10;
    static constexpr uint32_t kDirectionBtoA = 0x20;
    static constexpr uint32_t kBit6 = 0x40;
    // Set on every flag word handed out for a category that has a row.
    static constexpr uint32_t kHasRow = 0x80;
    // The id every row's references carry after Load, whatever the data held.
    static constexpr int32_t kAnimId = 1032;

    void Read(const oxXMBNode& node);

    int32_t ForCategory = 0;
    uint32_t Flags = 0;
    float LineLenght = 1.0f;
    CAnimRef AnimForAtoB;
    CAnimRef AnimForBtoA;
};

class CSeedGraphEntity : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AGPB"
    // Families 0, 1, 6, 7, 8 and 9.
    static constexpr uint32_t kDefaultFamilies = 0x3c3;
    // A seed graph's seeds and their edges fit the scenaric passage's edge pool.
    static constexpr int32_t kMaxSeeds = 32;
    static constexpr int32_t kMaxEdges = 512;

    // A seed as read and resolved: its family bits, its side spots (their world matrices once resolved)
    // and its validity zone.
    struct CSeedSides {
        uint64_t sideA = 0, sideB = 0, validityZone = 0;
        Mat44 a = kMat44Identity, b = kMat44Identity;
        bool resolved = false;
    };
    struct CZoneTest final : CAiSeedZone {
        const CZone* zone = nullptr;
        bool ContainsPoint(const Vec4& point) const override;
    };

    ~CSeedGraphEntity() override;
    // The actor's keys, "InstanceAllowedFamilies" (a missing key gives 0), the seeds of "SeedGraphes"'s
    // "SeedEdgesArray"; the edges on.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // The actor's Init, then the seeds' side spots and zones resolved and their edges placed.
    void Init() override;
    // Announces the removal to the AI world, withdraws the passage, then the actor's Term.
    void Term() override;
    // Posts the passage once the AI world is up.
    void Manage() override;
    // The game's fields in (families, edges on), the attachment out; the running behaviour's answer.
    bool SyncWithAi(void* aiObject) override;

    // Reads the seed array; a seed or edge count the passage cannot hold leaves it without seeds (logged).
    void ReadSeeds(const oxXMBNode& array);
    // The AI world's class of the passage.
    virtual const char* PassageClass() const { return "CAiScenaricPathObject"; }
    int32_t EdgeCount() const;
    // The first seed, in array order, whose family bits hold bit (family mod 32): -1 tests bit 31.
    int32_t FindEdgeByFlag(int32_t family) const;
    const char* DisplayName() const;

    uint32_t m_InstanceAllowedFamilies = kDefaultFamilies;
    uint8_t m_EdgesEnabled = 0;
    // The passage's record (the AI world's view of the entity), posted once the world is up.
    CAiSeedGraphProxy m_AiRecord;
    CSeedSides sides[kMaxSeeds];
    CZoneTest zoneTests[kMaxSeeds];
    bool posted = false;
    bool seedsPlaced = false;
    int32_t loggedAttached = 0;

  protected:
    // Withdraws a posted passage and tells the AI world and every removal listener the entity goes.
    void AnnounceRemoval();
};

class CPlayAnimPathEntity : public CSeedGraphEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AAPO"

    ~CPlayAnimPathEntity() override;
    // The seed graph's Load, then the rows of "NPCAnimsByCategory", each reference's id 1032.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // The seed graph's Init, the rows' animations loaded; the entity hears of removed entities.
    void Init() override;
    // Stops hearing of removals, releases the rows' animations (last to first), then the seed graph's Term.
    void Term() override;
    // While a user crosses (its action progress 1, its scripted action not yet on), sends it the crossing.
    void Manage() override;
    bool SyncWithAi(void* aiObject) override;
    const char* PassageClass() const override { return "CAiPlayAnimPathObject"; }
    void OnEntityRemoved(CEntity* removed) override { ForgetEntity(removed); }
    // A user that goes is forgotten.
    void ForgetEntity(CEntity* entity);

    // The first row of the category; null for none.
    const CNpcAnimByCategory* FindRow(int32_t category) const;
    uint32_t FindCategoryFlags(int32_t category) const;
    float GetCategoryLineLength(int32_t category) const;
    const CAnimRef* GetCategoryAnimAtoB(int32_t category) const;
    const CAnimRef* GetCategoryAnimBtoA(int32_t category) const;
    // Whether the character standing at the position may cross, and how; the outputs are written whenever
    // both are given.
    bool QueryCrossing(const CCharacter* character, const Vec4* position, uint8_t& directionBit,
                       uint8_t& bit6, float& lineLength) const;
    // The same for a character category (the AI world's use query asks it for any creature).
    bool QueryCrossingFor(int32_t category, const Vec4* position, uint8_t& directionBit, uint8_t& bit6,
                          float& lineLength) const;

    static void ReadAnimsByCategory(CNpcAnimByCategory*& rows, int32_t& count, CResourceBank* bank,
                                    const oxXMBNode& node);
    static void ResolveAnimsByCategory(CNpcAnimByCategory* rows, int32_t count, CResourceBank* bank);
    static void ReleaseAnimsByCategory(CNpcAnimByCategory* rows, int32_t count);

    // Rows from the bank's arena (a test may hand its own).
    CNpcAnimByCategory* m_AnimsByCategory = nullptr;
    int32_t m_AnimsCapacity = 0;
    int32_t m_AnimsCount = 0;
    // The creature the AI world sends over the link and its family; null and -1 when none.
    CEntity* m_User = nullptr;
    int32_t m_UserFamily = -1;
    bool listening = false;

  private:
    // The side matrices of the edge valid for the family; false when no seed is.
    bool EdgeSides(int32_t family, Mat44& a, Mat44& b) const;
};

// "POCS": switches its owner's edges on or off as it starts, and hands over to "NextBehavior".
class CBhvSeedGraph final : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_FamilyDesc;  // "_BPO"
    static CBehaviorClassDesc s_ClassDesc;   // "POCS"

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void Manage() override;

    uint8_t m_EdgesEnabled = 1;
    uint64_t m_NextBehaviorId = 0;
    CBehavior* m_NextBehavior = nullptr;
};

// Registers "AGPB", "AAPO", "_BPO" and "POCS".
void RegisterSeedGraphClasses();
