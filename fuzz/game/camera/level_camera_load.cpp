// Fuzzes the level cameras' readers: any data tree read as a target and path camera's choosers, as a noise
// camera's block and as a fissure camera's configurations, then the views they compute without bank,
// entity or path; every value read must lie inside the input or in bank memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/camera/level/camera_noise.h"
#include "game/camera/level/fissure_camera.h"
#include "game/camera/level/target_path_camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode node = zorva::fuzz::TreeOf(image, data, size);
    CTargetPathCamera camera;
    ReadCameraProperties(camera, nullptr, node);
    camera.targetChooser = ReadPointChooser(nullptr, node.GetChildByName("ChooseTarget"), true);
    camera.positionChooser = ReadPointChooser(nullptr, node.GetChildByName("ChoosePosition"), false);
    camera.RuntimeReset();
    Vec4 target, eye, up = {0, 1, 0, 0};
    volatile bool sink = camera.ComputeTargetFrame(target, eye, up, true, false);
    sink = camera.ComputeTargetFrame(target, eye, up, false, false);
    camera.targetChooser = camera.positionChooser = {};

    CCameraNoise noise;
    noise.Load(nullptr, node);
    noise.RuntimeReset();
    sink = noise.ComputeTargetFrame(target, eye, up, false, false);
    Mat44 offset;
    float fovOffset = 0.0f;
    sink = noise.GetLayerOffset({1, 1, 1}, offset, fovOffset);
    noise.SetNoiseTilt(10.0f, 0);
    noise.ClearRuntime();

    CFissureCamera fissure;
    fissure.Load(nullptr, node);
    fissure.RuntimeResetFissure();
    fissure.BlendConfigs(0.05f);
    fissure.ClearRuntime();
    (void)sink;
    return 0;
}
