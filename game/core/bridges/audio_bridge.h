// What the frame tells and asks the audio library.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

void SetAudioFrameFlag(bool advanced);
float AudioClockSeconds();
