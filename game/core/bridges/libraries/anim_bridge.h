// The animation library as the game reaches it: the bank readers' sampling of clips (anim_set.h's
// IAnimLibrary, installed at start-up and removed at shutdown), and the start-up and shutdown of the
// facial animation.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

// The default evaluation state, then the bank readers' access to the library.
void StartAnimationLibrary();
void StopAnimationLibrary();

void StartFacialAnimation();
void StopFacialAnimation();
