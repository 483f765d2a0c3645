// The creature kinds' AI classes: each kind's brain and AI entity as the world makes them from its
// definition (NPC humans, RatZ, VampireZ, the Fissure), and the game-side objects its creature embeds: the
// agent that mirrors its brain and the proxy of its AI entity. The hero's fire check lives here too: the
// hero's AI entity posts his presence where a fire area stands next to him.
//
// Threads: the brains, entities and the fire check on the AI thread inside its step; the agents and
// proxies on the main thread, their Exchange only inside the hand-shake (the AI thread idle, the AI lock
// held).
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/proxies/ai_proxy.h"

struct CAiQueryContext;
class CEntityNormal;

namespace Kaim {
class CEntityCanFly;
}

// ---- Brains ------------------------------------------------------------------------------------------

// A RatZ's brain: the NPC human's two move records, initialised at construction and by Reset.
class CRatZAiBrain final : public CZorvaAiHierarchicalBrain {
  public:
    ZORVA_AI_CLASS(kBrain, CRatZAiBrain)
    static constexpr int32_t kMoveRecordWords = CNPCHumanAiBrain::kMoveRecordWords;

    CRatZAiBrain();
    void Reset() override;
    uint32_t* GetMoveRecord() override { return moveRecord; }
    uint32_t* GetSecondMoveRecord() override { return secondMoveRecord; }

    uint32_t moveRecord[kMoveRecordWords] = {};
    uint32_t secondMoveRecord[kMoveRecordWords] = {};
};

// A VampireZ's brain: two move records that start as the other kinds' do (so nothing reads undefined
// words before the first exchange copies the NPC's), left to the NPC by Reset.
class CVampireZAiBrain final : public CZorvaAiHierarchicalBrain {
  public:
    ZORVA_AI_CLASS(kBrain, CVampireZAiBrain)
    static constexpr int32_t kMoveRecordWords = CNPCHumanAiBrain::kMoveRecordWords;

    CVampireZAiBrain();
    uint32_t* GetMoveRecord() override { return moveRecord; }
    uint32_t* GetSecondMoveRecord() override { return secondMoveRecord; }

    uint32_t moveRecord[kMoveRecordWords] = {};
    uint32_t secondMoveRecord[kMoveRecordWords] = {};
};

// The Fissure's brain: no move records; a step always counts as thought, whatever the hierarchical one
// answered.
class CFissureAiBrain final : public CZorvaAiHierarchicalBrain {
  public:
    ZORVA_AI_CLASS(kBrain, CFissureAiBrain)
    bool Think(float duration) override;
};

// ---- Entities ----------------------------------------------------------------------------------------

class CRatZAiEntity final : public CZorvaAiBaseEntity {
  public:
    ZORVA_AI_CLASS(kEntity, CRatZAiEntity)
    explicit CRatZAiEntity(::CEntity* game);
};

// A flier: its CEntityCanFly attribute is true, and its height offset is taken from point heights by the
// VampireZ path constraint.
class CVampireZAiEntity final : public CZorvaAiBaseEntity {
  public:
    ZORVA_AI_CLASS(kEntity, CVampireZAiEntity)
    explicit CVampireZAiEntity(::CEntity* game);

    Kaim::CEntityCanFly* canFly = nullptr;
    float heightOffset = 0.0f;
};

// A crawler over floors, walls and ceilings: its CEntityNormal attribute holds the normal of the surface
// it stands on; while noFireTest is set its obstacle mask leaves out the fire-area test.
class CFissureAiEntity final : public CZorvaAiBaseEntity {
  public:
    ZORVA_AI_CLASS(kEntity, CFissureAiEntity)
    static constexpr uint32_t kFireTest = 0x4000;

    explicit CFissureAiEntity(::CEntity* game);
    uint32_t GetObstacleMask() const override { return noFireTest ? masks[0] & ~kFireTest : masks[0]; }

    CEntityNormal* normal = nullptr;
    uint8_t noFireTest = 0;
};

// ---- The hero's fire check -----------------------------------------------------------------------------

// Posts a presence stimulus at a point; false when none was posted (one already covers it, or no free
// stimulus entity).
using AiPresenceEmitter = bool (*)(const Vec4& point);
// The emitter the hero's fire check posts through; null: the AI manager's EmitPresenceStimulus.
void SetAiPresenceEmitter(AiPresenceEmitter emitter);

// Six points at the hero's width from his position, along +x, -x, +z, -z, +y, -y in this order: where he
// cannot stand with half his width against the fire areas alone (query flags 0x4000), his presence is
// posted there. How many points failed the test.
int32_t HeroFireCheck(const CZorvaAiBaseEntity& hero, const CAiQueryContext& queries, AiPresenceEmitter emit);

// ---- Agents --------------------------------------------------------------------------------------------

// Copies both records whole into the brain's when the brain has them and both sources are given.
void CopyAiMoveRecords(void* brain, const uint32_t* first, const uint32_t* second);

// An NPC human's agent (also the VampireZ's): its two move records (twenty 32-bit words each, owned by the
// NPC's movement code) are copied whole into the brain's at each exchange, only when both are given.
class CNPCHumanAiAgent : public CAiAgent {
  public:
    static constexpr int32_t kMoveRecordWords = CNPCHumanAiBrain::kMoveRecordWords;

    void Exchange(void* brain) override;
    // The base reset, then both sources null.
    void Reset() override;

    const uint32_t* moveRecordSource = nullptr;
    const uint32_t* secondMoveRecordSource = nullptr;
};

// A RatZ's agent: the NPC human's two record sources, copied the same way; Reset keeps them (the creature
// points them at its records once), so the destructor and the removal of the creature they belong to
// clear them: no exchange reads records that are gone.
class CRatZAiAgent final : public CAiAgent {
  public:
    static constexpr int32_t kMoveRecordWords = CNPCHumanAiBrain::kMoveRecordWords;

    ~CRatZAiAgent() override;
    void Exchange(void* brain) override;
    // The base reset only.
    void Reset() override { CAiAgent::Reset(); }
    // The mirror's removal; the removal of the sources' owner also clears both sources.
    void OnGameEntityRemoved(CEntity* gameEntity) override;
    void ClearSources();

    const uint32_t* moveRecordSource = nullptr;
    const uint32_t* secondMoveRecordSource = nullptr;
    const CEntity* sourceOwner = nullptr;  // the creature whose records the sources are
};

// The Fissure's agent: the common link only.
class CFissureAiAgent final : public CAiAgent {};

// ---- Proxies -------------------------------------------------------------------------------------------

class CNPCHumanAiEntityProxy final : public CAiEntity {};
class CRatZAiEntityProxy final : public CAiEntity {};

// The creature proxy's exchange, then, with a VampireZ AI entity, its height offset in and out.
class CVampireZAiEntityProxy final : public CAiEntity {
  public:
    void Exchange(CZorvaAiBaseEntity* ai);
    void Reset() override;

    float heightOffsetIn = 0.0f;
    float heightOffsetOut = 0.0f;
};

// The creature proxy's exchange, then, with a Fissure AI entity, the surface normal and the fire-test
// switch out.
class CFissureAiEntityProxy final : public CAiEntity {
  public:
    void Exchange(CZorvaAiBaseEntity* ai);

    Vec4 normalOut = {0, 0, 1, 1};
    uint8_t noFireTestOut = 0;
};

// ---- Registration --------------------------------------------------------------------------------------

// The VampireZ path constraint's height offset: a VampireZ AI entity's. Installed with the class rows.
bool AiKindHeightOffsetOf(const Kaim::CEntity* entity, float* heightOffset);

// The factories of the kinds' class rows.
void* NewRatZAiBrain(const Kaim::CFactoryArgs& args);
void* NewVampireZAiBrain(const Kaim::CFactoryArgs& args);
void* NewFissureAiBrain(const Kaim::CFactoryArgs& args);
void* NewRatZAiEntity(const Kaim::CFactoryArgs& args);
void* NewVampireZAiEntity(const Kaim::CFactoryArgs& args);
void* NewFissureAiEntity(const Kaim::CFactoryArgs& args);
