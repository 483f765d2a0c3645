// The marks liquids leave through the decal manager: a flow lays a trail piece where its liquid lands below
// the flow point, a broken container a splash where it broke. Both take their look from the game data's
// decal configurations of the liquid's decal type (trails: "SkidDecalsConfig", whose "QuantityValue" is how
// much flow one piece stands for; splashes: "SplashDecalsConfig"). Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

// How far below a flow point or around a break the liquid can land.
inline constexpr float kLiquidDecalReach = 5.0f;

// The trail configuration's quantity of the type; negative when the type has no trail configuration.
float LiquidDecalThreshold(int32_t decalType);
// One trail piece where a ray straight down from the matrix's position lands, in the trail of the id (a new
// trail when the id names none; the id is then updated). False when nothing was below, or the type has no
// trail configuration or no free trail.
bool PlaceLiquidFlowDecal(int32_t decalType, const Mat44& where, int32_t& decalId);
// A splash where the ray from the position along the direction lands (a hit point is approached from
// just before it). A burning break sets the splash alight: a splash of a burnable configuration (petrol,
// "DecalCapacity" 1) carries a fire brush, which a fire impulse over it lights. False when the ray hits
// nothing or the type has no splash configuration.
bool PlaceLiquidBreakDecal(int32_t decalType, const Vec4& position, const Vec4& direction, bool hit,
                           bool burning = false);
