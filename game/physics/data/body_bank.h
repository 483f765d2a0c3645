// Which bank a body of the physics world came with: a bank body names its package, whose bank loaded it;
// a height-map sector body stands for a sector record, whose bank the height map tells.
#pragma once

#include "compat/physics/kit.h"

class CResourceBank;

// The bank of a body, null for a body no bank brought (or a package that is gone).
CResourceBank* FindPhysicsBodyBank(const kit::WorldObject* object);

// Whether the body is one of the physics manager's height-map sector bodies (the ground).
bool IsHeightMapSectorBody(const kit::WorldObject* object);

// Tells the bank of a sector record (the height map installs it; null: sectors have no bank).
void SetSectorBankLookUp(CResourceBank* (*lookUp)(const void* sector));
