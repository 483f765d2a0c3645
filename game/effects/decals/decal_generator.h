// Decal generators (class "EDEG", owned by g_EntityManager): a level entity that puts decals into the world
// at its own position along its own z axis when a script or a scenario says so. It holds one of three
// generators: a single decal cast by one ray, a flow that lays a skid trail piece by piece while it is
// active, or a burst of decals cast by rays in rings around the axis. The decals come from the decal
// manager, with the game settings' configuration of the generator's decal type or one written into the
// generator's own data. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/resources/decal_records.h"

class CDecalGeneratorEntity;

class CDecalGenerator {
  public:
    virtual ~CDecalGenerator() = default;
    virtual void Load(CResourceBank* owner, const oxXMBNode& node);
    virtual void Init(CResourceBank* bank) { (void)bank; }
    virtual void Term() {}
    virtual void ClearRuntime() {}
    virtual void Manage() {}
    virtual void Activate() {}
    virtual void Deactivate() {}
    // The first of its keys whose value cannot place a decal (not finite, or beyond any level: its rays
    // would reach no number), with that value; null when every key is usable.
    virtual const char* UnusableKey(float& value) const;

    int32_t decalType = 0;
    CDecalGeneratorEntity* entity = nullptr;
    float distMaxRaycast = 1.0f;
};

class CDecalGeneratorSingle : public CDecalGenerator {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init(CResourceBank* bank) override;
    void Term() override;
    void ClearRuntime() override;
    // One ray from the entity along its z axis; a hit gets one decal.
    void Activate() override;

    ElementList<SplashDecalConfig> alternativeList;  // "AlternativeType": its first record is used
    SplashDecalConfig* alternative = nullptr;
};

class CDecalGeneratorRadial final : public CDecalGeneratorSingle {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // A raycast job of rings around the axis, cast over the following frames.
    void Activate() override;

    const char* UnusableKey(float& value) const override;
    float angle = 1.0f;
    int32_t nbRaycastByAxe = 8;
};

class CDecalGeneratorFlow final : public CDecalGenerator {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init(CResourceBank* bank) override;
    // Its path is destroyed.
    void Term() override;
    void ClearRuntime() override;
    // While active: credit grows with the flow; past the configuration's "QuantityValue" one trail
    // piece is cast into its path and the credit starts again from 0.
    void Manage() override;
    void Activate() override { active = 1; }
    void Deactivate() override { active = 0; }

    ElementList<SkidDecalConfig> alternativeList;
    SkidDecalConfig* alternative = nullptr;
    const char* UnusableKey(float& value) const override;
    float flowCredit = 0.0f;
    float flow = 1.0f;
    float distMaxToAttachAtSkid = 2.0f;
    int32_t pathId = -1;
    uint8_t active = 0;
};

class CDecalGeneratorEntity final : public CEntity, public IScriptDecalGenerator {
  public:
    static CEntityClassDesc s_ClassDesc;  // "EDEG"

    ~CDecalGeneratorEntity() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Manage() override;
    // "ActivateDecal" and "UnActivateDecal", in any case; 0 whatever the text.
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;

    // ---- IScriptDecalGenerator
    void ActivateDecalGenerator() override {
        if (generator) generator->Activate();
    }
    void DeactivateDecalGenerator() override {
        if (generator) generator->Deactivate();
    }

    CDecalGenerator* generator = nullptr;
    int32_t generatorKind = -1;
};

// Registers "EDEG" with the entity class registry (once).
void RegisterDecalGeneratorClass();
