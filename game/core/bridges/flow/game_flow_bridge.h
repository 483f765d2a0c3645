// What the frame loop asks of the game flow: its screen fade, its restart reference, and the services
// (bank manager, menus, scripts, audio, cinematics) the flow drives.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

class IGameFlowServices;

float UpdateFlowFade(float realFrameTime);  // advances the game flow's screen fade; its level
void ClearFlowRestartReference();

// The bank manager, menus, scripts, audio and cinematics as the game flow drives them.
IGameFlowServices& DefaultGameFlowServices();
