// Until the ShaderZ swarm is built, its batch draws one small fixed surface: the first material a bank
// gives that uses the ShaderZ shader, on a square lying on the ground of the 3-D scene, written into the
// frame's immediate geometry every frame so that the scene's ShaderZ pipeline draws it.
#pragma once

class oxGfxResource;

// A bank's graphics resource: a ShaderZ material is remembered (by name and bank) for the surface.
void NoteShaderZMaterial(const oxGfxResource* resource);
// Game thread, each frame before the hand-shake: the surface's batch (made on first use, once the 3-D
// scene exists) writes the square.
void DrawShaderZSurface();
// Game thread, before the render library ends: the batch goes.
void EndShaderZSurface();
