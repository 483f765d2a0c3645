// The facial-animation kit's objects as the banks hold them (the kit itself: compat/facekit). The kit's
// memory format is a data tree:
//   actor (kind 1686):  "Name" (STRING), "Groups" (array of {"Name" STRING, "Animations"}, the default group
//                       first), "Elements" (array of STRING),
//                       "Bones" (array of {"Name" STRING, "T" FLOAT[3] (centimetres, x mirrored), "R"
//                       FLOAT[4] (x, y, z, w), "S" FLOAT[3], "Links" (array of {"Node" STRING, "T", "R",
//                       "S"})}), "Nodes" (array of {"Name" STRING, "Min" FLOAT (0), "Max" FLOAT (1), "Inputs"
//                       (array of {"Node" STRING naming an earlier node, "Weight" FLOAT})})
//   animation set (kind 1687):  "Actor" (STRING), "Group" (STRING), "Animations"
// "Animations" is an array of STRING (names only) or of {"Name" STRING, "Duration" FLOAT, "Curves" (array
// of {"Node" STRING, "Keys" FLOAT[] as (time, value) pairs in time order})}.
// Loaded actors are entered in the kit's actor registry by name. What breaks these rules is logged and
// left out (an input naming a later or unknown node, a key list of odd length or out of time order).
#pragma once

#include <cstdint>

#include "compat/facekit/facekit.h"

namespace facekit {

// The memory loaders: false when the data is no tree of the kind (the object is left empty).
bool LoadFromMemory(FxActor& actor, uint8_t* data, uint32_t size);
bool LoadFromMemory(FxAnimSet& set, uint8_t* data, uint32_t size);

}  // namespace facekit
