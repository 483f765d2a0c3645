// Fuzzes the cluster entity's reader: any data tree read as a "_CLT" entity (kind, props, language and
// platform masks, the "Banks" records with their boxes, zones, ids and file names, the three object
// lists), then its priority, readiness and load priority at a few points; every value read must lie inside
// the input or in bank memory.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/world/streaming/cluster_streaming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    CClusterEntity cluster;
    cluster.Load(nullptr, zorva::fuzz::TreeOf(image, data, size));
    volatile float sink = 0.0f;
    for (float v : {-2.0f, 0.0f, 1.0f, 1000.0f, NAN, INFINITY}) {
        const Vec4 point = {v, v * 0.5f, -v, 1.0f};
        sink = sink + cluster.ComputePriority(point, true) + float(cluster.IsClearOfUnreadyParts(point));
    }
    sink = sink + cluster.GetLoadPriority() + float(cluster.FindClusterIndex(1));
    for (uint32_t i = 0; i < cluster.recordCount; ++i)
        sink = sink + float(cluster.records[i].fileName[0]);
    cluster.ClearRuntime();
    return 0;
}
