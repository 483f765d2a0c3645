// The Fissure's body drawn as the player sees it: every open piece of every live Fissure is a flat band
// lying on the surface it was laid on (across the piece's side axis, at the pieces' own "DrawingOffset"
// above it), through its bones, in the effects batch with the Fissure's "TrailMaterial". Stand-in for
// the skinned crack meshes of the lent trail pieces ("Fissure trail mesh"): the band lengthens with the
// piece up to half fill and widens from there to full fill. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CGenericDisplayList;
class CFissure;
class CFissureTrailPiece;

// The fissures drawn each frame: a Fissure joins at Init and leaves at Term (and when destroyed).
void AddDrawnFissure(CFissure* fissure);
void RemoveDrawnFissure(CFissure* fissure);
int32_t DrawnFissureCount();

// The half-width of a piece's band: a third of `width` while it lengthens, growing to all of it at full
// fill.
float FissureBandHalfWidth(const CFissureTrailPiece& piece, float width);

// Writes the bands of every drawn Fissure with a bound material; the camera is not needed (the bands lie on
// the surface) but kept for the scene's drawing hook.
void DrawFissureBodies(CGenericDisplayList& batch, const Mat44& camera);
