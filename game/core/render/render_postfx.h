// The game's post effects at start-up and in the frame: the post-effect library registered with the render
// library, and the frame's hand-over of the requested post-effect chains to their scenes. Until video
// setups drive the post effects, the frame requests the tone-mapped bloom pass itself.
#pragma once

// Registers the post-effect library with the render library; before its PreInit.
void RegisterGamePostEffects();
// Removes it; after the render library has ended.
void UnregisterGamePostEffects();
