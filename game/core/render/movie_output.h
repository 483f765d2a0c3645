// Where the movies are drawn: a batch of textured vertices whose display list the 2-D scene draws (over the
// 3-D scene), with a material for textured and one for plain-coloured primitives, both alpha blended with
// no depth test, handed to the movie host.
#pragma once

class oxGfxScene;

// After the render scenes exist; nothing without display lists or a scene.
void StartMovieDrawing(oxGfxScene* scene2D);
// Before the render library ends.
void StopMovieDrawing();
