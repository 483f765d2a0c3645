// Fuzzes the path readers: any data tree read as a "RoadPath" record (its path arrays read in place, its
// widths copied into bank memory), linked, and every sampler swept over ordinary and extreme times and
// distances, on tracks whose arrays may be short, mismatched, unordered or not numbers; then a motion
// along it. Every value read must lie inside the input or in bank memory, and no sample may hang.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/world/scene/anim_path.h"
#include "game/world/scene/path_motion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    CRoadPath path;
    path.Load(nullptr, zorva::fuzz::TreeOf(image, data, size));
    path.Link();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, 0.5f, 1.0f, 3.7f, -2.0f, 1e30f, -1e30f, inf, -inf, std::nanf("")};
    volatile float sink = 0.0f;
    for (int32_t wrap : {path.wrapMode, 0, 1, 2, 3, 9}) {
        path.wrapMode = wrap;
        for (float v : values) {
            Vec4 direction;
            Mat44 m;
            sink = sink + path.PointAtTime(v, &direction).x + direction.z + path.PointAtDistance(v).y;
            path.MatrixAtDistance(v, m, &direction, true);
            sink = sink + m.r[3].x + path.TimeAtDistance(v) + path.DistanceAtTrackTime(v);
            sink = sink + path.TimeAtTrackDistance(v) + path.RotationAtTime(v).w;
            sink = sink + path.LeftWidthAt(v) + path.RightEdgeAt(v).x + path.LeftEdgeAt(v).z;
            const Vec4 point = {v, 1.0f, -v, 1.0f};
            float time = 0, distance = 0, gap = 0;
            CAnimPath::KeyRef key;
            path.FindClosestPoint(point, &time, &distance, &key, &gap);
            sink = sink + time + distance + gap + float(key.i1 + path.FindNearestKey(point));
        }
    }
    CPathMotion motion;
    for (int32_t kind : {0, 1}) {
        motion.kind = kind;
        motion.starting.waypoint = 3;
        motion.Bind(&path);
        motion.Advance(0.25f);
        motion.MoveTowards(0.5f, 2.0f);
        motion.SetMotion(1 - kind, 2.0f);
        Vec4 linear, angular;
        motion.GetVelocities(&linear, &angular);
        sink = sink + linear.x + angular.y + motion.GetStepLength() + float(motion.GetCurrentKeyIndex());
    }
    (void)sink;
    path.Unlink();
    path.Clear();
    return 0;
}
