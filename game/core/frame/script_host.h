// The script layer's ties to the engine: slow motion moves the frame timer's time scale, and the engine's
// creation registers the layer (its modules, its functions and the script manager).
#pragma once

void InstallScriptLayer();
