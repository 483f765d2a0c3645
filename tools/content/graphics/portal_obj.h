// The portal world of a data tree as a Wavefront OBJ text, to look at in a model viewer: one group per
// cell (its convex meshes' faces) and one per portal (its polygon), named after the records.
#pragma once

#include <string>

#include "engine/platform/xmb/xmb_node.h"

// Reads the "PortalCell" and "Portal" tables under the root (the main bank's tree). False with the reason
// when a face or polygon names a vertex its record does not hold, or when the tree holds neither table.
bool DumpPortalObj(const oxXMBNode& root, std::string* out, std::string* error);
