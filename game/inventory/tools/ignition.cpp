/*
 * Forwards each request synchronously to the one installed sink, inside QueueIgnition, and builds
 * the axis-aligned box a request carries; nothing is queued for later.
 */
#include "game/inventory/tools/ignition.h"

#include "engine/platform/contract.h"

namespace {
void (*s_sink)(const CIgnitionRequest&) = nullptr;
}  // namespace

void SetIgnitionSink(void (*sink)(const CIgnitionRequest& request)) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_sink = sink;
}

void QueueIgnition(const CIgnitionRequest& request) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (s_sink) s_sink(request);
}

CIgnitionRequest IgnitionBoxAround(const Vec4& point, float radius, float power) {
    CIgnitionRequest request;
    // With x = 5 and radius 0.1, low.x is 4.9 and high.x is 5.1; w becomes 1 whatever the point
    // held.
    request.low = {point.x - radius, point.y - radius, point.z - radius, 1.0f};
    request.high = {point.x + radius, point.y + radius, point.z + radius, 1.0f};
    request.centre = {point.x, point.y, point.z, 1.0f};
    request.power = power;
    return request;
}
