// What the frame tells and asks the audio library: whether the application is active, and the library's
// clock.
#pragma once

void SetAudioFrameFlag(bool advanced);
float AudioClockSeconds();
