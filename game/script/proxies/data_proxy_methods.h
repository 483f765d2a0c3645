// The methods of curve and zone values: a curve's value at a point, wrapped into its interval, its
// interval's bounds and a value interpolated along it over game time; whether a position lies in a zone,
// and the zone's active flag; a tips stack's progress.
#pragma once

#include "game/script/script_proxies.h"

const ScriptProxyMethod* CurveProxyMethods();
const ScriptProxyMethod* ZoneProxyMethods();
const ScriptProxyMethod* TipsStackProxyMethods();

class CCurve;
// The curve's value at (now - start) / duration of its X interval, normalised to its Y interval and
// blended from `from` to `to` (not clamped): `from` before the start, `to` after the end.
float InterpolateCurveWithTime(const CCurve& curve, float startTime, float from, float to, float duration,
                               float now);
