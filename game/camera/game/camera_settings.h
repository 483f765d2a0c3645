// The camera settings a game situation (a vehicle seat, for example) carries: a follow configuration for
// the game camera, first-person view parameters, a scenaric camera to activate and a flag for the hero.
// The owner reads them with its own data, applies them when the situation begins and restores the
// defaults when it ends.
#pragma once

#include <cstdint>

#include "game/camera/game/follow_config.h"

class CCamera;
class CEntity;
class CResourceBank;
class CSubjectiveViewParams;
class oxXMBNode;

// A configuration of either kind from "CameraGameConfig": built in the bank's arena when the node has
// children, else none.
CCameraGameConfigChoice* ReadCameraGameConfigChoice(CResourceBank* bank, const oxXMBNode& node);
// First-person view parameters from "SubjectiveView": built in the bank's arena when the node has
// children, else none.
CSubjectiveViewParams* ReadSubjectiveViewParams(CResourceBank* bank, const oxXMBNode& node);

struct CCameraSettings {
    enum : int32_t { kAdjustHeroFlags = 0x01 };

    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Release();
    // Degree conversions, the view parameters resolved, the scenaric camera found in the owner's bank.
    void PostLoad(CEntity* owner);
    void Stop();
    void Apply();
    void Restore();

    int32_t flags = 0;                                // "Flags"
    CCameraGameConfigChoice* gameConfig = nullptr;    // "CameraGameConfig"
    CSubjectiveViewParams* subjectiveView = nullptr;  // "SubjectiveView"
    uint64_t scenaricCameraId = 0;                    // "ScenaricCamera"
    CCamera* scenaricCamera = nullptr;
};
