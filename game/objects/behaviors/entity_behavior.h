// The root of the behaviour classes ("_ENT"): the base of the behaviours that entity-family messages are
// offered to. Abstract: banks create only its subclasses.
#pragma once

#include "game/objects/behaviors/behavior.h"
#include "game/objects/registry/class_registry.h"

class CEntityBehavior : public CBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
};
