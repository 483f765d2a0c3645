// Record nodes for the record tests: data trees written with the content tool's writer, and a registry
// that lives for one test with a log that catches its errors.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/typeregistry.h"
#include "support/test_support.h"
#include "tools/content/data/xmb_tree.h"

namespace rectest {

inline XmbTree Scalar(const char* name, uint32_t type, uint64_t bits) {
    XmbTree t;
    t.name = name;
    t.type = type;
    t.bits = bits;
    return t;
}
inline XmbTree U32(const char* name, uint32_t v) {
    return Scalar(name, kXmbUInt32, v);
}
inline XmbTree S32(const char* name, int32_t v) {
    return Scalar(name, kXmbSInt32, static_cast<uint32_t>(v));
}
inline XmbTree F32(const char* name, float v) {
    return Scalar(name, kXmbFloat, std::bit_cast<uint32_t>(v));
}
inline XmbTree U64(const char* name, uint64_t v) {
    return XmbTree::UInt64(name, v);
}
inline XmbTree FloatArray(const char* name, std::initializer_list<float> values) {
    XmbTree a = XmbTree::Array(name, kXmbFloat);
    for (float v : values)
        a.Add(Scalar("", kXmbFloat, std::bit_cast<uint32_t>(v)));
    return a;
}
// Raw data: the floats' bytes stored as the node's text.
inline XmbTree RawFloats(const char* name, std::initializer_list<float> values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return XmbTree::String(name, bytes);
}
// A vector field: a node whose "Value" child holds the floats.
inline XmbTree Vector(const char* name, XmbTree value, const char* layout = "oxGfxVec3") {
    XmbTree v = XmbTree::Object(name, layout);
    v.Add(std::move(value));
    return v;
}
inline XmbTree Record(const char* layout, std::vector<XmbTree> fields) {
    XmbTree r = XmbTree::Object("Record", layout);
    for (XmbTree& f : fields)
        r.Add(std::move(f));
    return r;
}

// Keeps an image alive and hands out its root.
class Image {
  public:
    explicit Image(const XmbTree& root) {
        std::string error;
        EXPECT_TRUE(WriteXmbImage(root, false, &bytes_, &error)) << error;
    }
    oxXMBNode Root() { return oxXMBNode::InitFromBuffer(bytes_.data(), bytes_.size()); }

  private:
    std::vector<uint8_t> bytes_;
};

// The registry for one test, and a render log whose text the test can read.
class RegistryTest : public testing::Test {
  protected:
    RegistryTest() {
        oxGfxTypeRegistry::Init();
        EXPECT_EQ(log_.Open(logPath_.c_str()), 0u);
        g_GfxLog = &log_;
    }
    ~RegistryTest() override {
        g_GfxLog = nullptr;
        oxGfxTypeRegistry::Shutdown();
    }
    std::string Log() const { return zorva::test::ReadFile(logPath_); }

    zorva::test::TempDir dir_;
    std::string logPath_ = dir_ / "records.log";
    oxGfxLog log_;
};

// Owns a record tree for a test.
using InstancePtr = std::unique_ptr<oxGfxTypeInstance>;

}  // namespace rectest
