// General-purpose script functions: game time and slow motion, random choice, the arithmetic that the
// script language's number type lacks, and values interpolated by the game clock. Script numbers are
// single-precision floats; an argument that is missing or does not read as a number counts as 0. Every
// function clears its arguments before pushing its results. Main thread only.
#pragma once

// The interpolations, for native callers as well.
float InterpolateValueWithSpeed(float value, float from, float to, float speed, float dt);
float InterpolateValueWithTime(float startTime, float from, float to, float duration, float now);
