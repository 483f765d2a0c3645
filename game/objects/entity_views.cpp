// The entity side of cinematics: per-view properties, entering, playing and leaving a cinematic.
#include "game/objects/cinematic_props.h"
#include "game/objects/entity.h"

bool CEntity::IsViewInactive(const CCinEntityState* view) const {
    return !view || !view->active;
}
