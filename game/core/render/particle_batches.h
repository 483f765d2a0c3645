// The particle writers' batches: made by the particle side when the render scenes start, their display list
// promised to the 3-D scene, whose particles pipeline draws what the writers put in them.
#pragma once

class oxGfxScene;

// After the render scenes exist: the batch of the writers' generic layout. Nothing without display lists
// or a scene.
void StartParticleBatches(oxGfxScene* scene);
// Before the render library ends.
void StopParticleBatches();
