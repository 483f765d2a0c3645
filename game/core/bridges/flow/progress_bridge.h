// The game's calls into progress and options: the progress state and its checkpoints, play time, the
// save stream and the player's options.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

// Installs the game's progress world (checkpoint calls reach the engine and the game flow), then starts
// the progress state.
void InitProgress();
void TermProgress();
void UpdateProgress();  // a pending checkpoint request
void AddPlayTime(float realSeconds);
void ClearSaveStream();
void SetDefaultOptions();
void ApplyStartOptions();  // audio, language, display and controls
void WriteOptionsChunk();  // into the options stream, with the options-writing byte set around it
