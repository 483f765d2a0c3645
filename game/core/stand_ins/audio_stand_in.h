// Until the game's sounds reach the output through their group pipelines, a small pipeline stands in for the
// demo's chime: a stereo buffer under a channel adapter to the output's layout, and one source that plays the
// main bank's "DEMOCHIM" sound once when the bank has loaded, at the gain and pitch of the "SFX" group's
// controller chain. The source's listener only queues its events (it runs on the mixing thread); the frame
// logs them.
#pragma once

class CResourceBank;

// After the audio library has started: the buffer, the adapter and the source under the output.
void StartStandInSound();
// A bank has loaded: its "DEMOCHIM" sound (kind 1676) starts playing, once.
void OfferStandInSound(CResourceBank* bank);
// A bank is unloading: a sound taken from it stops and lets go of its data.
void ReleaseStandInSound(CResourceBank* bank);
// Game thread, every frame: the chime takes its group's gain and pitch; logs the source's start and end.
void UpdateStandInSound();
// Before the audio library ends: the pipeline leaves the output and goes back to the heap.
void StopStandInSound();
