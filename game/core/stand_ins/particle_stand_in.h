// Until the particle library exists, one small emitter stands in for its draw step: a few sprites rising
// over the demo object, written every frame through the particle writers into a batch whose display list
// the 3-D scene holds, so that its particles pipeline draws them. It draws with the first bank material
// whose shader is a sprite shader; before one is loaded it writes nothing.
#pragma once

class oxGfxResource;
class oxGfxScene;
struct oxGfxParticle;

// After the render scenes exist: the batch of the writers' generic layout, its display list asked of the
// render thread and promised to the scene. Nothing without display lists or a scene.
void StartStandInParticles(oxGfxScene* scene);
// A bank's resource, on any thread: a material with a sprite shader becomes the emitter's (the first one
// offered is kept, with a reference).
void OfferStandInParticleMaterial(oxGfxResource* resource);
// A bank is unloading: the material goes with its bank (the next one offered is kept).
void ReleaseStandInParticleMaterial();
// Game thread, before the frame hand-shake: the sprites of this game frame (they move a fixed step per
// frame handed to the render thread, whatever the clock says).
void DrawStandInParticles();
// Before the render library ends: the batch and the material go.
void StopStandInParticles();
// The sprites the emitter writes each frame.
inline constexpr unsigned kStandInParticleCount = 6;
// Sprite i (of kStandInParticleCount) as it is written in game frame `frame`.
void PlaceStandInParticle(oxGfxParticle& particle, unsigned i, unsigned frame);
