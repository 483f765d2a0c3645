/*
 * Gives each hit message its four-character code, such as 0x45484954 for "EHIT", and names the
 * entity class descriptor as the class it is aimed at.
 */
#include "game/objects/hit_messages.h"

#include "game/objects/entity.h"
#include "game/objects/hashes.h"

CMsgClassInfo CMsgEntHit::s_ClassInfo = {.code = MakeClassCode("EHIT"),
                                         .targetEntityClass = &CEntity::s_ClassDesc};
CMsgClassInfo CMsgEHII::s_ClassInfo = {.code = MakeClassCode("EHII"),
                                       .targetEntityClass = &CEntity::s_ClassDesc};
CMsgClassInfo CMsgSEHI::s_ClassInfo = {.code = MakeClassCode("SEHI"),
                                       .targetEntityClass = &CEntity::s_ClassDesc};
