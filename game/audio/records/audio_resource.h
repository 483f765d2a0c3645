// A bank resource whose keys are typed properties: loading reads the id and name and then every property,
// the bank's init step resolves the references against the bank that loaded it (and its ancestors), the
// deinit step drops them and the unload step releases what the properties allocated.
#pragma once

#include "game/audio/records/audio_property.h"
#include "game/objects/resource.h"

class CAudioResource : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override {
        ReadNameAndHash(owner, node);
        properties.Read(owner, node);
    }
    void Clear() override { properties.Release(); }
    void Bind() override { ResolveProperties(bank); }
    void Unbind() override { properties.Unresolve(); }
    virtual void ResolveProperties(CResourceBank* owner) { properties.Resolve(owner); }
    void ResetProperties() { properties.Reset(); }

    CAudioPropertyList properties;
};
