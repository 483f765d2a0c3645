// The records that tie the effect library to sounds and particle systems, in the bank's "FxSound",
// "FxParticles", "FxSourceData" and "Fx" tables: read from data, bound to the bank's resources and to one
// another once the banks are loaded (a bound source-data record hands its particle systems and sounds to
// its effect's root node), unbound and cleared with the bank. The effect manager's update passes are
// g_FxManager's (game/objects/object_managers.h).
#pragma once

#include <cstdint>

#include "game/objects/fx_resource.h"
#include "game/objects/resource.h"
#include "game/resources/descriptors.h"
#include "game/resources/ref_lists.h"

class CFxSoundDesc : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Bind() override;
    void Unbind() override;

    BoundRef soundFile;           // "SoundFile", kind 1676
    BoundRef localizedSoundFile;  // "LocalizedSoundFile", kind 1766
};

class CFxParticlesDesc : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Bind() override;
    void Unbind() override;
    void Clear() override;

    BoundRef particleSystem;    // "Prt", kind 1682
    ResourceRefList materials;  // "PrtMat"
    CResourceBank* materialsBank = nullptr;
};

class CFxSourceDataDesc : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Bind() override;
    void Unbind() override;
    void Clear() override;

    BoundRef effect;    // "Fx", kind 1681
    IdArray particles;  // "ParticlesList": "FxParticles" records
    IdArray sounds;     // "SoundList": "FxSound" records
};

class CFxDesc : public CFxResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Bind() override;
    void Unbind() override { sourceData.object = nullptr; }

    BoundRef sourceData;  // "SourceData": an "FxSourceData" record
};

// The "FxSourceData" record of the id in the bank or its ancestors, or null.
CFxSourceDataDesc* FindFxSourceData(const CResourceBank* bank, uint64_t id);

// The four tables' record types, installed with the other bank types before the banks are built.
void InstallEffectBankTypes();
