// The game's command factory for animation graphs: fixed pools of the library's command classes for the
// node kinds the graphs use (0, 1, 7 to 12) and for cross-fades, each a free list with a count of commands
// handed out. Graphs compile with it once the animation stage has installed it.
#pragma once

#include <cstdint>

#include "engine/anim/graph/anm_cmd.h"

class CAnimCmdFactory final : public oxAnmCmdFactory {
  public:
    static constexpr uint32_t kPoolSize = 256;  // commands of each kind

    CAnimCmdFactory();
    ~CAnimCmdFactory() override;
    CAnimCmdFactory(const CAnimCmdFactory&) = delete;
    CAnimCmdFactory& operator=(const CAnimCmdFactory&) = delete;

    oxAnmCmd* Create(const uint8_t* node) override;
    oxAnmCmd* CreateMixTrans() override;
    void Release(oxAnmCmd* command) override;

    // Commands of a kind (kAnmCmdMixTransType for cross-fades) handed out and not given back; all kinds
    // together.
    uint32_t Outstanding(uint32_t kind) const;
    uint32_t Outstanding() const;

  private:
    struct Pool;
    Pool* PoolOf(uint32_t kind) const;
    Pool* pools_[13] = {};
    Pool* crossFades_ = nullptr;
};

// The process's factory (the animation stage installs it in the library).
CAnimCmdFactory& AnimCmdFactory();
