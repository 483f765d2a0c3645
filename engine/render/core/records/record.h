// Reading field-named graphics records: what a loader keeps for its record kind and how it reads a bank
// record's fields.
//
// A loader keeps one static oxGfxRecordKind: its record type's name and its field table in bank order.
// Each record node is checked against the table until one node of the kind has passed (the order of the
// fields is part of the format), and its fields are then always read by position: field i from child i,
// whatever the check said. Vector and matrix fields are nodes whose child "Value" holds the floats.
//
//     static constexpr oxGfxRecordField kFields[] = {{"FourCC", kGfxTypeUInt32}, {"Name", kGfxTypeUInt64},
//                                                     {"Position", kGfxTypeObject, "oxGfxVec3"}};
//     static oxGfxRecordKind s_Kind("oxGfxThing", kFields);
//     oxGfxRecordReader record(node, s_Kind);
//     name = record.UInt64(1);
//     if (!record.Vec3(2, position)) return 1;   // refused, with an error in the log
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/records/typeregistry.h"

class oxGfxRecordKind {
  public:
    template <size_t N>
    constexpr oxGfxRecordKind(const char* typeName, const oxGfxRecordField (&fields)[N])
        : typeName_(typeName), fields_(fields), count_(static_cast<uint32_t>(N)) {}
    oxGfxRecordKind(const oxGfxRecordKind&) = delete;
    oxGfxRecordKind& operator=(const oxGfxRecordKind&) = delete;

    const char* TypeName() const { return typeName_; }
    const oxGfxRecordField* Fields() const { return fields_; }
    uint32_t FieldCount() const { return count_; }
    // The name of field i, or "?" beyond the table.
    const char* FieldName(uint32_t i) const;

    // The schema check (oxGfxTypeDesc::BindFieldOffsets) while no node of the kind has passed it; true
    // when this node or an earlier one passed. A failed check writes nothing and is tried again on the
    // next node.
    bool CheckSchema(const oxXMBNode& node);
    bool SchemaChecked() const { return checked_.load(std::memory_order_acquire); }

    // The record type, registered with the table's fields unless it is registered already; null while the
    // registry is down.
    oxGfxTypeDesc* RegisterType() const;
    // A new record tree of the type (registering it first when needed); null when it cannot be made.
    oxGfxTypeInstance* CreateInstance() const;

  private:
    const char* typeName_;
    const oxGfxRecordField* fields_;
    uint32_t count_;
    std::atomic<bool> checked_{false};
};

// Reads one record node of a kind by field position. A node with fewer children than the table reads
// the missing fields as 0.
class oxGfxRecordReader {
  public:
    // Runs the kind's schema check while it has not passed yet.
    oxGfxRecordReader(const oxXMBNode& node, oxGfxRecordKind& kind);

    const oxXMBNode& Node() const { return node_; }
    // Child i: the node of field i.
    oxXMBNode Child(uint32_t field) const { return node_.GetChild(static_cast<int32_t>(field)); }

    uint32_t UInt32(uint32_t field) const { return Child(field).GetUInt32(); }
    int32_t SInt32(uint32_t field) const { return Child(field).GetInt32(); }
    float Float(uint32_t field) const { return Child(field).GetFloat(); }
    // Name and node references: the stored 8 bytes of a 64-bit value, else the value converted.
    uint64_t UInt64(uint32_t field) const { return Child(field).GetUInt64(); }

    // Vector and matrix fields: the first 3, 4 or 16 floats of the field's "Value" (an array, or raw data).
    // False, with the output zeroed and an error logged, when the field has no "Value" holding that many
    // bytes: the record cannot be read and its loader refuses it.
    bool Vec3(uint32_t field, float out[3]);
    bool Vec4(uint32_t field, float out[4]);
    bool Mat4(uint32_t field, float out[16]);
    // oxGfxVec2 fields: the children "X" and "Y" (0 when absent).
    void Vec2(uint32_t field, float out[2]) const;

    // True once a field could not be read.
    bool Refused() const { return refused_; }

  private:
    bool ReadFloats(uint32_t field, float* out, uint32_t count);

    oxXMBNode node_;
    oxGfxRecordKind& kind_;
    bool refused_ = false;
};
