// Where the movies are drawn: a batch of textured vertices whose display list the 2-D scene draws (over the
// 3-D scene), with a material for textured and one for plain-coloured primitives, both alpha blended with
// no depth test, handed to the movie host.
#pragma once

#include <cstdint>

class oxGfxScene;

// After the render scenes exist; nothing without display lists or a scene.
void StartMovieDrawing(oxGfxScene* scene2D);
// Before the render library ends.
void StopMovieDrawing();
// The loading animation's quad, drawn over the movies in the same batch: its list of the loading screen
// written and handed over with the texture given (0: the material's). Nothing before StartMovieDrawing.
void DrawLoadingScreen(uintptr_t texture);
