// Until the game's effects play their sounds, one source stands in for the demo's chime: it plays the main
// bank's "DEMOCHIM" sound once when the bank has loaded, through the audio manager's "SFX" pipeline (and so
// its routing), the pipeline's source taking the "SFX" group's gain and pitch. The source's listener only
// queues its events (it runs on the mixing thread); the frame logs them.
#pragma once

class CResourceBank;

// After the audio library has started: the chime may play.
void StartStandInSound();
// A bank has loaded: its "DEMOCHIM" sound (kind 1676) starts playing in the "SFX" pipeline, once.
void OfferStandInSound(CResourceBank* bank);
// A bank is unloading: a sound taken from it stops, leaves the pipeline and lets go of its data.
void ReleaseStandInSound(CResourceBank* bank);
// Game thread, every frame: logs the source's start and end.
void UpdateStandInSound();
// Before the audio library ends: the chime is given up to its pipeline.
void StopStandInSound();
