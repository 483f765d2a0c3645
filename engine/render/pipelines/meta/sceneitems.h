// What the meta pipeline reads of a scene's instances and their geometry lives with the scene data.
#pragma once

#include "engine/render/scene/sceneitems.h"
