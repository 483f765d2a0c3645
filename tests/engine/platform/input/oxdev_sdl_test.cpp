#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "compat/sys/sdl_lock.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/input/oxdev_backend.h"

namespace zorva::test {
namespace {

// The SDL2 backend without a window: the system keyboard and mouse are there and read as idle, the pad
// slot exists, and whatever controllers the machine has are opened or left to the pads.
TEST(InputSdlBackend, RunsWithoutAWindow) {
    oxDevSetBackend(nullptr);
    oxDevInitParams& params = g_oxDev.params;
    params = {};
    params.mice = params.keyboards = params.joysticks = params.pads = 1;
    params.actionCount = 115;
    params.linkCount = 690;
    uint32_t estimate = oxDevEstimateMemory(params);
    EXPECT_GT(estimate, 0u);
    EXPECT_EQ(params.mice, 1);
    EXPECT_EQ(params.keyboards, 1);
    std::vector<uint8_t> block((estimate + 115 * sizeof(oxDevAction) + 690 * sizeof(oxDevLink)) * 20);
    params.memory = block.data();
    params.memorySize = uint32_t(block.size());
    ASSERT_EQ(g_oxDev.Init(), 0u);

    oxDevice* keyboard = oxDevFindDeviceByType(kDevKeyboard);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->digitalCount, 126);
    EXPECT_GE(oxDevFindChannelByName(keyboard, "SUP"), 0);
    oxDevice* mouse = oxDevFindDeviceByType(kDevMouse);
    ASSERT_NE(mouse, nullptr);
    EXPECT_GE(oxDevFindChannelByName(mouse, "WHEEL_UP"), 0);
    EXPECT_GE(oxDevFindDeviceIndexByName("X360PAD", 0), 0);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(oxDevReadAll());
        EXPECT_TRUE(oxDevUpdate(0.016f));
        EXPECT_TRUE(oxDevOutputAll());
    }
    EXPECT_EQ(keyboard->firstDown, -1);
    EXPECT_FALSE(oxDevFindDeviceByType(kDevMouse)->channels[0].IsDown());
    oxDevSuspendAll();
    oxDevResumeAll();
    g_oxDev.Term();
}

// The window system's events may be pumped on another thread (the one that owns the window) than the one
// that reads the devices: the mouse's movement and wheel, summed as the events arrive, reach the next read
// there, once.
TEST(InputSdlBackend, MouseEventsOfAnotherThreadReachTheRead) {
    oxDevBackend& backend = oxDevSdlBackend();
    ASSERT_TRUE(backend.Start());
    int32_t mouse = -1;
    for (int32_t device = 0; device < backend.DeviceCount(); ++device) {
        oxDevBackendDevice info;
        if (backend.Describe(device, info) && info.type == kDevMouse) mouse = device;
    }
    ASSERT_GE(mouse, 0);
    oxDevMouseState state;
    backend.ReadMouse(mouse, state);  // nothing left from before
    std::thread pump([] {
        auto push = [](SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); };
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        for (auto [x, y] : {std::pair{5, -3}, {2, 7}}) {
            motion.motion.xrel = x;
            motion.motion.yrel = y;
            push(motion);
        }
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.y = 2;
        push(wheel);
        wheel.wheel.y = 1;
        wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
        push(wheel);
    });
    pump.join();
    ASSERT_TRUE(backend.ReadMouse(mouse, state));
    EXPECT_EQ(state.x, 7);
    EXPECT_EQ(state.y, 4);
    EXPECT_EQ(state.z, 120);  // two notches up, one flipped: one up
    ASSERT_TRUE(backend.ReadMouse(mouse, state));
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.y, 0);
    EXPECT_EQ(state.z, 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    backend.Stop();
}

// Keys and buttons follow their events as they arrive on the thread that queues them, never SDL's own
// state: a key pressed and released between two reads reads down once, one held reads down until its
// release, and a key repeat adds no press.
TEST(InputSdlBackend, KeysAndButtonsOfAnotherThreadReachTheReadOnce) {
    oxDevBackend& backend = oxDevSdlBackend();
    ASSERT_TRUE(backend.Start());
    int32_t keyboard = -1, mouse = -1;
    for (int32_t device = 0; device < backend.DeviceCount(); ++device) {
        oxDevBackendDevice info;
        if (!backend.Describe(device, info)) continue;
        if (info.type == kDevKeyboard) keyboard = device;
        if (info.type == kDevMouse) mouse = device;
    }
    ASSERT_GE(keyboard, 0);
    ASSERT_GE(mouse, 0);
    uint8_t keys[256];
    oxDevMouseState buttons;
    backend.ReadKeyboard(keyboard, keys);  // nothing left from before
    backend.ReadMouse(mouse, buttons);

    auto onOtherThread = [](std::vector<SDL_Event> events) {
        std::thread pump([&] {
            for (SDL_Event& event : events)
                ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        });
        pump.join();
    };
    auto key = [](Uint32 type, SDL_Scancode code, Uint8 repeat = 0) {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.scancode = code;
        event.key.repeat = repeat;
        return event;
    };
    auto button = [](Uint32 type, Uint8 which) {
        SDL_Event event{};
        event.type = type;
        event.button.button = which;
        return event;
    };
    constexpr uint8_t kA = 0x1E, kLeftAlt = 0x38;
    // A tapped between two reads, Alt held, the right button clicked.
    onOtherThread({key(SDL_KEYDOWN, SDL_SCANCODE_A), key(SDL_KEYUP, SDL_SCANCODE_A),
                   key(SDL_KEYDOWN, SDL_SCANCODE_LALT), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT),
                   button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT)});
    ASSERT_TRUE(backend.ReadKeyboard(keyboard, keys));
    EXPECT_EQ(keys[kA], 0x80);
    EXPECT_EQ(keys[kLeftAlt], 0x80);
    ASSERT_TRUE(backend.ReadMouse(mouse, buttons));
    EXPECT_EQ(buttons.buttons[0], 0);
    EXPECT_EQ(buttons.buttons[1], 0x80);  // right
    ASSERT_TRUE(backend.ReadKeyboard(keyboard, keys));
    EXPECT_EQ(keys[kA], 0);
    EXPECT_EQ(keys[kLeftAlt], 0x80);
    ASSERT_TRUE(backend.ReadMouse(mouse, buttons));
    EXPECT_EQ(buttons.buttons[1], 0);
    // A repeat of a released key does not press it; the release of Alt ends its hold.
    onOtherThread({key(SDL_KEYDOWN, SDL_SCANCODE_A, 1), key(SDL_KEYUP, SDL_SCANCODE_LALT)});
    ASSERT_TRUE(backend.ReadKeyboard(keyboard, keys));
    EXPECT_EQ(keys[kA], 0);
    EXPECT_EQ(keys[kLeftAlt], 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    backend.Stop();
}

// The render thread pumps the window's events while the main thread starts and stops the input
// backend (and with it the controller and haptic subsystems, whose state the pump reads): the backend
// takes the SDL state lock, which the pump holds too. Without it the pump can find the joystick lock
// half made, unlock it untaken and hang at its next pump, or break the heap.
TEST(InputSdlBackend, StartsAndStopsBesideAPumpOnAnotherThread) {
    oxDevBackend& backend = oxDevSdlBackend();
    std::atomic<bool> stop{false};
    std::atomic<int> pumps{0};
    std::thread pump([&] {
        while (!stop.load()) {
            compat::ScopedLock sdl(compat::SdlStateLock());
            SDL_PumpEvents();
            pumps.fetch_add(1);
        }
        SDL_TLSCleanup();  // the error text SDL keeps for this thread, which it does not start itself
    });
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(backend.Start());
        backend.Stop();
    }
    stop.store(true);
    pump.join();
    EXPECT_GT(pumps.load(), 0);

    // While the lock is held elsewhere, a start waits for it.
    std::atomic<bool> started{false};
    std::thread starter;
    {
        compat::ScopedLock sdl(compat::SdlStateLock());
        starter = std::thread([&] {
            backend.Start();
            started.store(true);
            SDL_TLSCleanup();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(started.load());
    }
    starter.join();
    EXPECT_TRUE(started.load());
    backend.Stop();
}

}  // namespace
}  // namespace zorva::test
