// Fuzzes the camera's record reader: any data tree read as a camera's block, then the conversions of its
// initialisation, the transition rules between it and a camera read from the same tree and a step of its
// inertia; every value read must lie inside the input or in bank memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/camera/camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode node = zorva::fuzz::TreeOf(image, data, size);
    CCamera camera, other;
    ReadCameraProperties(camera, nullptr, node);
    ReadCameraProperties(other, nullptr, node);
    other.worldMatrix.r[3] = {3, 1, 2, 1};
    camera.RuntimeReset();
    volatile float sink =
        camera.GetTransitionInTime(&other, nullptr) + camera.GetTransitionOutTime(&other, nullptr);
    if (camera.restrictionAngles) {
        Mat44 view = Mat44RotationY(1.0f);
        CRestrictionResult result;
        sink = sink + float(camera.ApplyRestriction(view, &result)) + result.heading;
    }
    // The inertia's preparation and one step of smoothing the other camera's place towards a turned view.
    camera.globalInertia.Resolve(nullptr);
    if (const CPositionInertia* inertia = camera.GetInertia()) {
        Mat44 view = Mat44RotationY(0.5f), smoothed;
        view.r[3] = {1, 2, 3, 1};
        sink = sink + float(inertia->ApplyToMatrix(smoothed, other.worldMatrix, view)) + smoothed.r[3].x;
    }
    if (const CCameraContextCondition* context = camera.Context())
        sink =
            sink + float(CameraContextBecomesValid(*context)) + float(CameraContextBecomesInvalid(*context));
    return 0;
}
