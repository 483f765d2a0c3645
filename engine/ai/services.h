// The middleware's own world services. The gap, point-lock, point-mapper and graph managers are empty
// shells here: they take their parameters and do nothing with them. The entity-info, hierarchical-graph
// and path-object managers keep their definition's parameters (the elements, in order) for the code
// that will build profiles, graphs and pools from them; until then they hold nothing else.
//
// Threads: made on the main thread with the world; updated by the thread that steps the world.
#pragma once

#include <string>
#include <vector>

#include "engine/ai/objects.h"

namespace Kaim {

// A service that takes the parameters of a fixed list and keeps each leaf (or element) it took.
class CKeepingService : public CWorldService {
  public:
    bool ReadParameter(const CWorldDefinition& leaf) override;
    // The kept parameters, in the definition's order; the first of that tag (without case) or null.
    const TVector<const CWorldDefinition*>& Parameters() const { return parameters_; }
    const CWorldDefinition* Parameter(const char* tag) const;

  protected:
    virtual const char* const* Known() const = 0;  // null-terminated

  private:
    TVector<const CWorldDefinition*> parameters_;
};

class CGapManager final : public CWorldService {};
class CPointLockManager final : public CWorldService {};
class CPointMapper final : public CWorldService {};
class CGraphManager final : public CWorldService {
  public:
    bool ReadParameter(const CWorldDefinition& leaf) override;
};

class CEntityInfoManager final : public CKeepingService {
  protected:
    const char* const* Known() const override;
};
class CHierarchicalGraphManager final : public CKeepingService {
  protected:
    const char* const* Known() const override;
};
class CHierarchicalPathObjectManager final : public CKeepingService {
  protected:
    const char* const* Known() const override;
};

// The factories the class registries give the seven services.
void* NewGapManager(const CFactoryArgs& args);
void* NewPointLockManager(const CFactoryArgs& args);
void* NewPointMapper(const CFactoryArgs& args);
void* NewGraphManager(const CFactoryArgs& args);
void* NewEntityInfoManager(const CFactoryArgs& args);
void* NewHierarchicalGraphManager(const CFactoryArgs& args);
void* NewHierarchicalPathObjectManager(const CFactoryArgs& args);

}  // namespace Kaim
