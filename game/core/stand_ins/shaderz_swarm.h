// Until the ShaderZ swarm is built, its batch draws one small fixed surface: the first material a bank
// gives that uses the ShaderZ shader, on a square lying on the ground of the 3-D scene, written into the
// frame's immediate geometry every frame so that the scene's ShaderZ pipeline draws it.
#pragma once

class oxGfxResource;
class oxGfxScene;

// After the render scenes exist: the surface's batch, its display list asked of the render thread and
// promised to the scene. Nothing without display lists or a scene.
void StartShaderZSurface(oxGfxScene* scene);
// A bank's resource, on any thread: a ShaderZ material becomes the surface's (the first one offered is
// kept, with a reference).
void OfferShaderZMaterial(oxGfxResource* resource);
// A bank is unloading: the material goes with its bank (the next one offered is kept).
void ReleaseShaderZMaterial();
// Game thread, each frame before the hand-shake: the batch writes the square.
void DrawShaderZSurface();
// Before the render library ends: the batch and the material go.
void StopShaderZSurface();
