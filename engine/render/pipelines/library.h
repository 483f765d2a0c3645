// What the pipeline library registers with the render library before it starts: the generator of the
// visibility set, the camera manager with its camera sets, the meta pipeline of the shadow manager's
// shadow-map scene, and the deferred material cache the library makes at its start. Called once from the
// game's start-up; a second call changes nothing.
#pragma once

void oxGfxRegisterPipelineLibrary();
// The part of it the library's PreInit needs: the deferred material cache in the "MLIB" slot. Called
// before PreInit.
void oxGfxRegisterDeferredMaterialCache();
// Undoes the registration once the render library has ended: the camera manager goes.
void oxGfxUnregisterPipelineLibrary();
