// The hit description is one of the small data records kept with the other descriptors.
#pragma once

#include "game/resources/descriptors.h"
