// The header counts of a movie's timeline tree, shared by the movie compiler and the SWF converter.
#pragma once

#include <cstdint>
#include <string>

#include "tools/content/movie/vmf_writer.h"

namespace zorva::tools {

// The header counts of a timeline tree, from its PlaceObj and RemoveObj records: the display entries and
// clips one instance holds at most at once (nested clips' included), and each timeline's depth capacity
// (the highest depth placed, plus one; a sprite's larger capacity already set is kept). False when a
// sprite places itself or a count passes 65535.
bool ComputeVmfCounts(VmfTimeline& root, uint16_t* displayEntries, uint16_t* spriteInstances,
                      uint16_t* rootDepthCapacity, std::string* error);

}  // namespace zorva::tools
