// The path-data baker: the walkable mesh and hierarchical graph of one path-data family, built from the
// static bodies of a physics description and the height map of a bank manifest, written as the family's
// ".HPD" and ".DMS" with one bank block per tile and the manifest fragment that lists them. Its dumper
// shows what a ".HPD", ".DMS" or bank block holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zorva::tools {

// The body sizes of the families the baker knows.
struct PathFamilyShape {
    const char* name;
    uint32_t id;
    float radius, height, climb;
};
const PathFamilyShape* FindPathFamilyShape(const std::string& name);

// Writes OUT/<name><family>.HPD, .DMS, <name><family>_<key>.BLK per tile and <name><family>.blocks.json.
bool RunPathDataBake(const std::string& physicsManifest, const std::string& heightMapManifest,
                     const std::string& outDir, const std::string& name, const std::string& family,
                     std::string* error);
// A ".HPD", ".DMS" or bank block as text.
bool RunPathDataDump(const std::string& path, std::FILE* out, std::string* error);

}  // namespace zorva::tools
