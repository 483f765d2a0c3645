/*
 * Starts and stops the effect library's thread and keeps its flags; a thread that fails to start
 * is only reported, and Init still answers initResult.
 */
#include "engine/fx/oxfx.h"

#include "engine/fx/effects/fx_library.h"

oxFx g_oxFx;

uint32_t oxFx::Init() {
    started = true;
    if (initResult == 0 && !initialised) initialised = true;
    oxFxLib::ResetReports();
    if (!oxFxLib::StartThread())
        Error("The \"Fx Thread\" cannot be started: effects run on the main thread\n");
    return initResult;
}

void oxFx::Term() {
    initialised = false;
    oxFxLib::StopThread();
    started = false;
}
