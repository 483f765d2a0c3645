// SDL's displays as the adapters of a graphics system.
#pragma once

#include <vector>

#include "compat/gfx/recording.h"

// The displays of a video driver that shows on a real screen, each with its monitor rectangle, desktop
// mode and its 32-bit and 16-bit modes; empty without video and for SDL's dummy and offscreen drivers,
// whose one fixed display stands for no screen at all.
std::vector<compat::gfx::AdapterConfig> oxGfxReadDisplays();

// The graphics system of a backend, with its reference; null for an unknown backend. A recording system,
// which has no displays of its own, stands for the screens that SDL shows when its video runs and shows any.
compat::gfx::ISystem* oxGfxCreateSystem(const char* backend);

// Makes the backends beyond the recording one known to the device layer (the OpenGL one, its reports going
// to the render log). oxGfxCreateSystem calls it; calling it again does nothing more.
void oxGfxRegisterBackends();

// Whether the backend draws on the window, which must then be made for OpenGL.
bool oxGfxBackendDraws(const char* backend);
