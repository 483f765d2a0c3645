/*
 * Loads a bundle of camera options, applies it and undoes it. Read builds the nested records in
 * the bank's arena and stores the scenaric camera as an id; PostLoad then converts units and turns
 * that id into a pointer. Apply and Restore work from those pointers and skip whatever is null, so
 * they have an effect only between loading and Release or Stop.
 */
#include "game/camera/game/camera_settings.h"

#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/camera.h"
#include "game/camera/camera_context.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/game_camera.h"
#include "game/camera/level/target_path_camera.h"
#include "game/camera/subjective_view_params.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_banks.h"

namespace {

// Rounds the arena block up to a 16-byte boundary: 0x1008 becomes 0x1010. The 16 extra bytes cover
// the largest shift, 15. The result may differ from the block's own address, so it must not be
// handed back as if it were that address.
template <class Record>
Record* NewSettingsRecord(CResourceBank* bank) {
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(Record) + 16);
    if (!block) return nullptr;
    auto address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15);
    return new (reinterpret_cast<void*>(address)) Record();
}

}  // namespace

// Null means either a childless node or a full arena, and callers treat both as no configuration.
CCameraGameConfigChoice* ReadCameraGameConfigChoice(CResourceBank* bank, const oxXMBNode& node) {
    if (node.GetChildCount() <= 0) return nullptr;
    CCameraGameConfigChoice* choice = NewSettingsRecord<CCameraGameConfigChoice>(bank);
    if (choice) choice->Read(bank, node);
    return choice;
}

CSubjectiveViewParams* ReadSubjectiveViewParams(CResourceBank* bank, const oxXMBNode& node) {
    if (node.GetChildCount() <= 0) return nullptr;
    CSubjectiveViewParams* params = NewSettingsRecord<CSubjectiveViewParams>(bank);
    if (params) params->ReadProperties(bank, node);
    return params;
}

void CCameraSettings::Read(CResourceBank* bank, const oxXMBNode& node) {
    flags = int32_t(ReadFlagWord(node, "Flags"));
    gameConfig = ReadCameraGameConfigChoice(bank, node.GetChildByName("CameraGameConfig"));
    subjectiveView = ReadSubjectiveViewParams(bank, node.GetChildByName("SubjectiveView"));
    scenaricCameraId = ReadPropertyU64(node, "ScenaricCamera");
}

// Clearing the pointers makes a second Release, or a later Apply, skip both records. The scenaric
// camera pointer is left to Stop.
void CCameraSettings::Release() {
    if (gameConfig) gameConfig->Release();
    if (subjectiveView) subjectiveView->Release();
    gameConfig = nullptr;
    subjectiveView = nullptr;
}

// Run this once per Read: the configuration scales its angles in place, so a second pass would
// scale them again.
void CCameraSettings::PostLoad(CEntity* owner) {
    if (gameConfig) gameConfig->PostLoad();
    CResourceBank* bank = owner ? owner->bank : nullptr;
    if (subjectiveView) subjectiveView->Resolve(bank);
    // Id 0 means no camera. The kind test guards the cast, so an id that names another sort of
    // entity gives null.
    CEntity* found = scenaricCameraId ? BehaviorWorld().FindEntity(bank, scenaricCameraId) : nullptr;
    scenaricCamera =
        found && found->IsKindOf(CCamera::s_ClassDesc.code) ? static_cast<CCamera*>(found) : nullptr;
}

// The id stays, but Restore can no longer deactivate the camera after this, so it has to run
// first.
void CCameraSettings::Stop() {
    scenaricCamera = nullptr;
}

void CCameraSettings::Apply() {
    CCameraHero& hero = CameraHero();
    if (flags & kAdjustHeroFlags) {
        // Without a hero flag word nothing changes. Otherwise 0x08 is cleared, and 0x20 is set if
        // 0x01 or 0x8000 is present: 0x8008 becomes 0x8020.
        if (uint32_t* state = hero.StateFlags()) {
            *state &= ~0x08u;
            if (*state & (0x01u | 0x8000u)) *state |= 0x20u;
        }
    }
    // The result is dropped, so a refused activation does not hold back the settings below.
    if (scenaricCamera) static_cast<void>(g_CameraManager.ActivateCamera(scenaricCamera, false, -1.0f));
    if (subjectiveView) hero.SetSubjectiveViewContext(subjectiveView);
    if (gameConfig) {
        if (const CCamFollowVelocityConfig* full = gameConfig->Full())
            ApplyCameraFollowConfig(GameCamera(), full, -1.0f);
        else if (const CCamFollowConfig* reduced = gameConfig->Reduced())
            ApplyHeroCameraFollowConfig(reduced);
    }
}

void CCameraSettings::Restore() {
    if (gameConfig) {
        // Tests the stored kind, not the record, and passes null to the same function that Apply
        // gave the record to.
        if (gameConfig->kind == CCameraGameConfigChoice::kFull)
            ApplyCameraFollowConfig(GameCamera(), nullptr, -1.0f);
        else if (gameConfig->kind == CCameraGameConfigChoice::kReduced)
            ApplyHeroCameraFollowConfig(nullptr);
    }
    if (scenaricCamera) static_cast<void>(g_CameraManager.DeactivateCamera(scenaricCamera, -1.0f));
    if (subjectiveView) CameraHero().SetSubjectiveViewContext(nullptr);
}
