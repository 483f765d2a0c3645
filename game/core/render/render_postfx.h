// The game's post effects at start-up and in the frame: the post-effect library registered with the render
// library, and the frame's hand-over of the post-effect chains the video setups requested to their scenes.
#pragma once

// Registers the post-effect library with the render library; before its PreInit.
void RegisterGamePostEffects();
// Removes it; after the render library has ended.
void UnregisterGamePostEffects();
