// Precalculated flow files of smoke volumes: the solver runs on a described volume until its flow is
// steady (or a frame limit), and its last finished field is quantised into the file the replayed grids
// read: unit directions as (d + 1) / directionScale, speeds as (|v| - speedBias) / speedScale, in 4- or
// 8-byte records, one block per run of non-solid cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/json.h"

// {"cells": [nx, ny, nz], "size": [width, height, length], "position": [x, y, z],
//  "diffusion": D, "vorticity": V, "gravity": [x, y, z], "stepTime": T, "maxFrames": N,
//  "highQuality": false, "solid": [[x, y, z], ...],
//  "jets": [{"position": [x, y, z], "rotation": [x, y, z, w], "extents": [x, y, z], "strength": S}],
//  "openings": [{"position": [x, y, z], "extents": [x, y, z]}]}
// Only "cells" is required; steadiness is cos 5 degrees and a speed drop of 0.01. *frames (may be null)
// gets the frames run.
bool BuildFlowFile(const JsonValue& description, std::vector<uint8_t>* out, std::string* error,
                   int32_t* frames = nullptr);
