// Graphics records read from a bank's data tree: the bytes are adopted as a tree image, and the root and
// each of its children are checked against a field table and read by position as the loaders do, vector
// and matrix fields included, with a fresh record kind per input so that the schema check runs each time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/records/record.h"

namespace {

constexpr oxGfxRecordField kFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"Range", kGfxTypeFloat},
    {"Position", kGfxTypeObject, "oxGfxVec3"},
    {"Color", kGfxTypeObject, "oxGfxVec4"},
    {"Matrix", kGfxTypeObject, "oxGfxMat4"},
    {"Scale", kGfxTypeObject, "oxGfxVec2"},
    {"Count", kGfxTypeSInt32},
};

void ReadRecord(const oxXMBNode& node) {
    oxGfxRecordKind kind("oxGfxFuzzed", kFields);
    oxGfxRecordReader record(node, kind);
    float sum = static_cast<float>(record.UInt32(0)) + static_cast<float>(record.UInt64(1)) +
                record.Float(2) + static_cast<float>(record.SInt32(7));
    float v[16];
    if (record.Vec3(3, v)) sum += v[2];
    if (record.Vec4(4, v)) sum += v[3];
    if (record.Mat4(5, v)) sum += v[15];
    record.Vec2(6, v);
    sum += v[1];
    // Every field position the node has, whatever the table says.
    for (int32_t i = 0; i < node.GetChildCount() && i < 64; ++i)
        if (record.Vec4(static_cast<uint32_t>(i), v)) sum += v[0];
    (void)sum;

    // The schema check against the node's own children: it passes exactly when the names are distinct.
    std::vector<oxGfxRecordField> own;
    for (int32_t i = 0; i < node.GetChildCount() && i < 64; ++i)
        own.push_back({node.GetChild(i).GetName(), kGfxTypeUInt32});
    std::vector<int32_t> indices(own.size()), offsets(own.size());
    (void)oxGfxTypeDesc::BindFieldOffsets(node, indices.data(), offsets.data(), own.data(),
                                          static_cast<uint32_t>(own.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    ReadRecord(root);
    for (int32_t i = 0; i < root.GetChildCount() && i < 32; ++i)
        ReadRecord(root.GetChild(i));
    return 0;
}
