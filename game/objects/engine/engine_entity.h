// The engine entity ("EENG"): a placeholder that level data names where an entity is expected, standing
// for one the game chooses at run time. Its "EngineId" 0 to 3 claims that engine-id row (a later
// placeholder of the same id takes the row over); game code points the row at the real entity, and
// readers of targets resolve the placeholder through the rows. It joins no update list. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/entities/entity.h"

class CEngineEntity final : public CEntity {
  public:
    static CEntityClassDesc s_ClassDesc;            // "EENG", child of "_ENT", owned by the entity manager
    static CBehaviorClassDesc s_BehaviorClassDesc;  // "_ENG"

    CEngineEntity();
    // Empties its row, whatever placeholder holds it now.
    ~CEngineEntity() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;

    int32_t engineId = -1;
};
