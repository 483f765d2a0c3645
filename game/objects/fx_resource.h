// The effect resource that an effect id resolves to (what entities' effect links and the effect library
// name): the bank's "Fx" record, which leads through its source data to the effect tree.
#pragma once

#include "game/objects/resource.h"

class CFxResource : public CResource {};
