// Cameras built in place for the camera tests: the camera manager's pools and a host whose frame time the
// test sets, test camera classes with the manager's class flags, and a hero whose context timers the test
// writes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/core/config/game_config.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {

// Gives a test class the shared manager and CCamera as its parent, so that its cameras differ from
// each other only in code and flags.
inline CCameraClassDesc MakeCameraClass(const char* code, uint32_t flags) {
    CCameraClassDesc desc;
    desc.code = MakeClassCode(code);
    desc.manager = &g_CameraManager;
    desc.parent = &CCamera::s_ClassDesc;
    desc.cameraFlags = flags;
    return desc;
}

// Inline variables are one object in the whole program, so every test file that includes this
// header means the same class by the same address.
inline CCameraClassDesc g_PlainCameraClass = MakeCameraClass("TCAM", 0);
inline CCameraClassDesc g_GameCameraClass = MakeCameraClass("TGAM", 0x0a);
inline CCameraClassDesc g_SubjectiveCameraClass = MakeCameraClass("TSUB", 0x0c);
inline CCameraClassDesc g_CinematicCameraClass = MakeCameraClass("TCIN", 0x10);

// A camera at a place, always valid, of the plain class unless told.
class TestCamera : public CCamera {
  public:
    explicit TestCamera(const char* cameraName, float cameraPriority = 50.0f,
                        const CCameraClassDesc* desc = &g_PlainCameraClass) {
        classDesc = desc;
        name = cameraName;
        alwaysValid = 1;
        record.priority = cameraPriority;
        disableOutOfWorld = 1;
        // Comes last because it sets the running values from the record. A test that changes the
        // record's fov or activation count afterwards must call it again.
        RuntimeReset();
    }
    // The heading is in radians. The rotation overwrites the whole matrix, so the position row has
    // to be written after it.
    void PlaceAt(const Vec4& position, float heading = 0.0f) {
        worldMatrix = Mat44RotationY(heading);
        worldMatrix.r[3] = position;
    }
};

class TestHero : public CCameraHero {
  public:
    // Out of each context for 100 seconds: past the delays these tests use for becoming valid, and
    // never long enough in a context to become invalid.
    TestHero() {
        for (float& t : timers)
            t = -100.0f;
    }
    bool Exists() const override { return true; }
    bool IsAlive() const override { return alive; }
    float ContextTimer(uint32_t context) const override {
        return context < kHeroContextCount ? timers[context] : 0;
    }
    float timers[kHeroContextCount];
    bool alive = true;
};

struct RecordedEvent {
    int32_t event;
    CCamera* previous;
    CCamera* current;
};

// Keeps events in the order they arrive. The cameras are held as plain pointers to be compared,
// and the recorder must be removed from the manager before it goes.
class EventRecorder : public ICameraListener {
  public:
    void OnCameraEvent(int32_t event, CCamera* previous, CCamera* current) override {
        events.push_back({event, previous, current});
    }
    std::vector<int32_t> Numbers() const {
        std::vector<int32_t> numbers;
        for (const RecordedEvent& e : events)
            numbers.push_back(e.event);
        return numbers;
    }
    std::vector<RecordedEvent> events;
};

// Bank memory as a bank's arena hands it out, freed with the test.
class TestArenaBanks final : public CObjectBanks {
  public:
    TestArenaBanks() { SetObjectBanks(this); }
    ~TestArenaBanks() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    // Rounds up to whole 16-byte blocks: 20 bytes give (20 + 15) / 16 = 2 blocks, zeroed. When the
    // outer vector grows, the inner ones are moved with their buffers, so memory handed out
    // earlier stays where it is.
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.emplace_back((bytes + 15) / 16);
        return blocks.back().data();
    }
    struct alignas(16) Block {
        uint8_t bytes[16];
    };
    std::vector<std::vector<Block>> blocks;
};

class CameraTest : public ObjectModelTest {
  protected:
    CameraTest() {
        // One frame is a twentieth of a second; the frame counts in the tests are worked out from
        // it.
        frameTime = 0.05f;
        g_GameConfig.Camera.DisableScenaricCameras = false;
        g_CameraManager.CreatePools();
        g_CameraManager.OnEngineCreate();
        g_CameraManager.OnEngineStart();
    }
    ~CameraTest() override {
        // The manager outlives the test, while a sink is often a local of the test body and
        // already gone here. The last start call puts back the manager's start values for the next
        // test.
        g_CameraManager.SetViewSink(nullptr);
        g_CameraManager.DestroyPools();
        g_CameraManager.OnEngineStart();
        SetCameraHero(nullptr);
        g_GameConfig.Camera.DisableScenaricCameras = false;
    }
    // Built before the constructor's body and destroyed after the destructor's, so the arena is
    // there both when the pools are made and when they go.
    TestArenaBanks arena;
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            g_CameraManager.UpdatePass3();
    }
};

}  // namespace zorva::test
