// Bank containers built from a JSON manifest, and their listing.
//
// Manifest: {"baseYear": 2000, "defaultCodes": [first, second], "entries": [entry, ...]}, where an
// entry is {"name": "Textures\\WALL.DDS" (optional; "/" also separates folders), "file": path relative
// to the manifest, "tree": a data tree in its JSON form, "movie": a movie in its JSON form (vmf_writer.h),
// "wave": a WAVE description (wav_writer.h) relative to the manifest, or "clip": an animation clip in its
// JSON form (clip_builder.h), "cinematic": a cinematic or scene file's JSON form (cinematic_builder.h)
// relative to the manifest, "texture": {"png": path relative to the manifest, "name": "0x..."}, a DXT1
// colour map with its mip chain (dxt1.h), "container": a container manifest of this form relative to the
// manifest (a package of named files inside this container, its own paths relative to it), "codes": [first,
// second] (optional), "date": "DD/MM/YYYY hh:mm:ss" (optional)}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/json.h"

struct ContainerEntry {
    std::string name;  // plain path with backslashes; empty for an unnamed entry
    std::vector<uint8_t> data;
    uint16_t firstCode = 0;
    uint16_t secondCode = 0;
    uint32_t packedDate = 0;
};

struct ContainerPlan {
    uint32_t baseYear = 2000;
    uint16_t defaultFirstCode = 0;
    uint16_t defaultSecondCode = 0;
    std::vector<ContainerEntry> entries;
};

bool ContainerPlanFromJson(const JsonValue& manifest, const std::string& baseDir, ContainerPlan* plan,
                           std::string* error, const std::vector<std::string>& extraDirs = {});
bool WriteContainer(const ContainerPlan& plan, std::vector<uint8_t>* out, std::string* error);
// One line per entry: index, first and second code, size, date, name.
bool ListContainer(const std::vector<uint8_t>& bytes, std::string* text, std::string* error);
// "DD/MM/YYYY hh:mm:ss" packed against the base year; false when a field does not fit.
bool PackBankDate(const std::string& text, uint32_t baseYear, uint32_t* packed);
