// What the frame hands the render thread of the scene manager's renderers: each renderer's frame data,
// handed over only when the renderer exists, the frame producers and the particle draw step that run
// before, and the scene's full-screen fade.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

#include <cstdint>

void RunFrameProducers();  // the frame hook of every frame producer, in list order

// exists.
void HandOverFireFrame();
class IFireBrushRenderView;
// A burning brush's call on the fire pipeline (0 add, 1 update, 2 remove); 1 without a pipeline.
uint32_t CallFireBurningBrush(int32_t call, IFireBrushRenderView* brush);
void HandOverRopeFrame();    // the ropes' snapshots, buffers and materials change sides
void HandOverSceneFrames();  // the two scenes' current-frame values, the fade among them
void HandOverWaterFrame();
void HandOverSceneCounter();
// The scene counter of the first frame handed over in game play (0 before it): frames shown from then on
// are the play's frames. Written by the main thread at the hand-shake, read by any thread.
uint32_t FirstPlayFrame();
void HandOverPostFxFrame();
void SetSceneFade(uint32_t argb);  // the scene manager's full-screen fade colour, switched on
