#include "engine/render/core/records/record.h"

#include <cstring>
#include <vector>

#include "engine/render/core/library/gfxlog.h"

const char* oxGfxRecordKind::FieldName(uint32_t i) const {
    return i < count_ && fields_[i].name ? fields_[i].name : "?";
}

bool oxGfxRecordKind::CheckSchema(const oxXMBNode& node) {
    if (SchemaChecked()) return true;
    std::vector<int32_t> indices(count_), offsets(count_);
    if (oxGfxTypeDesc::BindFieldOffsets(node, indices.data(), offsets.data(), fields_, count_) != 0)
        return false;
    checked_.store(true, std::memory_order_release);
    return true;
}

oxGfxTypeDesc* oxGfxRecordKind::RegisterType() const {
    return oxGfxTypeRegistry::RegisterRecordType(typeName_, fields_, count_);
}

oxGfxTypeInstance* oxGfxRecordKind::CreateInstance() const {
    return oxGfxTypeDesc::CreateInstance(RegisterType());
}

oxGfxRecordReader::oxGfxRecordReader(const oxXMBNode& node, oxGfxRecordKind& kind)
    : node_(node), kind_(kind) {
    kind_.CheckSchema(node_);
}

bool oxGfxRecordReader::ReadFloats(uint32_t field, float* out, uint32_t count) {
    const size_t bytes = sizeof(float) * count;
    const uint8_t* data = Child(field).GetChildByName("Value").GetDataBytes(bytes);
    if (!data) {
        std::memset(out, 0, bytes);
        refused_ = true;
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxRecordReader::ReadFloats() - Field %s of a record %s has no \"Value\" of %u floats",
            kind_.FieldName(field), kind_.TypeName(), count);
        return false;
    }
    std::memcpy(out, data, bytes);
    return true;
}

bool oxGfxRecordReader::Vec3(uint32_t field, float out[3]) {
    return ReadFloats(field, out, 3);
}

bool oxGfxRecordReader::Vec4(uint32_t field, float out[4]) {
    return ReadFloats(field, out, 4);
}

bool oxGfxRecordReader::Mat4(uint32_t field, float out[16]) {
    return ReadFloats(field, out, 16);
}

void oxGfxRecordReader::Vec2(uint32_t field, float out[2]) const {
    const oxXMBNode vector = Child(field);
    out[0] = vector.GetChildByName("X").GetFloat();
    out[1] = vector.GetChildByName("Y").GetFloat();
}
