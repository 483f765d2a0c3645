// Start-up and shutdown of the facial animation.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

void StartFacialAnimation();
void StopFacialAnimation();
