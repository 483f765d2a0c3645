// The effect stage's start and end around the effect library: the allocator, the node types and their
// pools, the library's IFxLibrary, the game's effect manager and the particle render context.
#pragma once

// "Fx Allocator", the seven node types and their pools, callbacks, lock, node allocator; the library's
// binding and the game's effect manager installed; the default render context from the 3-D scene.
void StartEffectPools();
// Instances, pools and types go; the library ends; the allocator is destroyed.
void StopEffectPools();
// Fills the particle nodes' default render context from the 3-D scene's camera.
void SetupParticleRenderContext();
