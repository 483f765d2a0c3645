// The frame's post-effect chain of the game: bloom and tone mapping over the frame target, run by the
// render loop after the frame's drawing. Until the game's post-processing settings exist, the chain has
// fixed values.
#pragma once

// Registers the post-effect library and the game's chain with the render library; before its PreInit.
void RegisterGamePostEffects();
// Removes the chain; after the render library has ended.
void UnregisterGamePostEffects();
