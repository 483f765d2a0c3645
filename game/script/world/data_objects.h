// The world's data objects as script values: the finders through which a script binding's data names
// zones, positions, paths and video setups by id, how saved script data refers to zones, positions and
// paths and finds them again, and the methods of video setup values, which place a
// setup on one of the scripts' scenario layers (0 to 16) of the video setup layer table or take it off.
#pragma once

// Installs the finders and the saved reference kinds and gives the video setup class its methods; start-up
// calls it before the script classes register.
void RegisterScriptDataObjects();
