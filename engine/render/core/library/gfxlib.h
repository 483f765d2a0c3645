// The render library's record "zuDidozuvo": its version and log channel, and the operations the game
// starts and ends the library with.
#pragma once

#include "engine/platform/oxlib.h"

class oxGfxInitParams;

class oxGfxLib final : public oxLib {
  public:
    oxGfxLib();
    // Starts the library from its settings: message types, render thread, log; waits until the render
    // thread has finished its own initialisation. 0 on success, 1 on failure, 3 when the log file cannot
    // be opened. The banner follows in every case.
    uint32_t Init() override;
    // Deletes the settings' base loop and the settings, then terminates the library.
    void Term() override;
    // Asks the render thread to stop and empties the settings' pool-size table.
    void StopRenderThread();

    oxGfxInitParams* settings = nullptr;  // created by GetGfxConfig on first use
};

extern oxGfxLib g_GfxLib;
