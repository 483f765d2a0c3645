// The object contents' effects in the running game: a liquid's flow effect carried by the object that
// pours it, and the break effects of a container and of its contents standing where it broke. Effects are
// found by id in the bank of the owner's entity and made by the game's effect manager. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fx/fx_handle.h"
#include "game/inventory/contents/object_contents.h"

class CEntity;

class CContentsEffectsBridge final : public IContentsEffects {
  public:
    uint64_t Start(uint64_t fx, const Mat44& where, IContentsOwner& owner) override;
    uint64_t Link(uint64_t fx, IContentsOwner& owner) override;
    bool IsRunning(uint64_t instance) override;
    void Stop(uint64_t instance) override;
    // Every record forgotten without touching its effect: the effects end with their entities and the
    // effect library.
    void Forget() { records_.clear(); }
    size_t RecordCount() const { return records_.size(); }

  private:
    struct Record {
        uint64_t id = 0;
        oxFxHandle handle;
        CEntity* carrier = nullptr;  // the entity that carries a linked effect; null for a standing one
    };
    const CFxResource* Find(uint64_t fx, IContentsOwner& owner, const char* what) const;
    Record* FindRecord(uint64_t instance);
    // Records whose effects are over are dropped (a standing one's instance given back).
    void Prune();
    uint64_t Keep(const oxFxHandle& handle, CEntity* carrier);

    std::vector<Record> records_;
    uint64_t next_ = 0;
};

// The bridge installed as the contents' effect service, and removed (its records forgotten).
void InstallContentsEffects();
void RemoveContentsEffects();
CContentsEffectsBridge& ContentsEffectsBridge();
