// Paths written by hand give their key points and times; the distances along the curve at each key
// ("PosDistArray_") and the total length ("TotalLength") are measured here when a record leaves them out:
// straight segments by their chord, spline segments (a "PosTCBArray_" with a record per key) by the sum of
// 32 chords, as the game measures them.
#pragma once

#include <string>

struct XmbTree;

// Adds the missing distances and totals to every record of the "Path" and "RoadPath" tables under root.
// Fails on a record whose key times are not ascending.
bool BakePathDistances(XmbTree& root, std::string* why);
