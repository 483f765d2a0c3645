// Fuzzes the game camera's readers: any data tree read as the follow behaviour's three configurations, as a
// game camera's and a first-person camera's target records, and as a situation's camera settings, then
// converted and blended; every value read must lie inside the input or in bank memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/camera/game/camera_settings.h"
#include "game/camera/game/game_camera.h"
#include "game/camera/game/subjective_camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode node = zorva::fuzz::TreeOf(image, data, size);
    CCamFollowVelocityConfig configs[3];
    const char* keys[3] = {"FollowConfig", "FollowConfigAlternative", "FollowConfigAlternative2"};
    for (int i = 0; i < 3; ++i) {
        configs[i].Read(node.GetChildByName(keys[i]));
        configs[i].PostLoad();
    }
    CCamFollowVelocityConfig blended;
    BlendFollowConfigs(configs[0], configs[1], 0.5f, blended);

    CGameCamera game;
    game.Load(nullptr, node);
    game.ClearRuntime();
    CSubjectiveCamera subjective;
    subjective.Load(nullptr, node);
    subjective.ClearRuntime();

    CCameraSettings settings;
    settings.Read(nullptr, node);
    if (settings.gameConfig) {
        settings.gameConfig->PostLoad();
        if (const CCamFollowConfig* reduced = settings.gameConfig->Reduced())
            ExpandFollowConfig(*reduced, configs[0], blended);
    }
    settings.Release();
    return 0;
}
