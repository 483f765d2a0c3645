// Constant maps read from their records: entries bound to their generators in ascending name-hash order
// and uploaded through the device's constant shadow, clipped to each entry's registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/shaders/constants.h"
#include "tests/engine/render/core/device/device_fixture.h"
#include "tools/content/data/xmb_tree.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// The map is keyed by this hash, so entries, generators and lookups all have to build their key
// from the same spelling.
oxGfxHashcode MapName(const char* name) {
    return oxGfxHashcode::FromString(name);
}

// Writes `count` registers of `value` from register `first` on and notes its name in the order of calls.
class NotingGenerator final : public oxGfxConstantGenerator {
  public:
    // The order vector is borrowed, not owned, so it must outlive the last Apply call.
    NotingGenerator(std::vector<std::string>* order, std::string name, uint32_t first, uint32_t count)
        : oxGfxConstantGenerator(0), order_(order), name_(std::move(name)), first_(first), count_(count) {}
    // Replaces the caller's first and count with its own. The first register is an offset within
    // the bound entry: 1 on an entry at register 10 means register 11.
    void Apply(float* dest, const oxGfxDrawContext&, uint32_t* first, uint32_t* count) override {
        order_->push_back(name_);
        *first = first_;
        *count = count_;
        // Four floats per register, so a count of 4 writes the values 0 to 15.
        for (uint32_t i = 0; i < 4 * count_; ++i)
            dest[i] = static_cast<float>(i);
    }

  private:
    std::vector<std::string>* order_;
    std::string name_;
    uint32_t first_, count_;
};

class ConstantMapTest : public WrappedDeviceTest {
  protected:
    // The shader library is registered before PreInit runs, and the destructor undoes the two
    // steps in reverse order.
    ConstantMapTest() {
        oxGfxRegisterShaderLibrary();
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
    }
    ~ConstantMapTest() override {
        oxGfxGenericLib::Term();
        oxGfxUnregisterShaderLibrary();
    }

    // The image is kept in a fixture member so that its bytes outlast this call. The next call
    // overwrites them, so read a returned node into a map before building another record.
    oxXMBNode MapRecord(std::vector<std::tuple<const char*, uint16_t, uint16_t>> entries) {
        XmbTree map = XmbTree::Array("Map", kXmbObject, "oxGfxConstantTable::Entry");
        for (const auto& [name, first, count] : entries) {
            XmbTree e = XmbTree::Object("", "oxGfxConstantTable::Entry");
            e.Add(XmbTree::String("Name", name));
            // One node serves both fields: its 16-bit type stays, and only the name and bits
            // change between the two Add calls.
            XmbTree r;
            r.name = "Register";
            r.type = kXmbUInt16;
            r.bits = first;
            e.Add(r);
            r.name = "Count";
            r.bits = count;
            e.Add(r);
            map.Add(std::move(e));
        }
        XmbTree root = XmbTree::Object("Record", "oxGfxConstantTable");
        root.Add(std::move(map));
        std::string error;
        EXPECT_TRUE(WriteXmbImage(root, false, &image_, &error)) << error;
        return oxXMBNode::InitFromBuffer(image_.data(), image_.size());
    }

    std::vector<uint8_t> image_;
};

TEST_F(ConstantMapTest, EntriesRunInAscendingHashOrderWhateverTheRecordOrder) {
    std::vector<std::string> order;
    g_GfxConstantManager->RegisterConstantGenerator(MapName("matW"),
                                                    new NotingGenerator(&order, "matW", 0, 4));
    g_GfxConstantManager->RegisterConstantGenerator(MapName("g_mWorld"),
                                                    new NotingGenerator(&order, "g_mWorld", 0, 4));
    // The expected order is worked out from the hashes at run time, so the test does not depend on
    // which name happens to hash lower.
    const bool matWFirst = MapName("matW") < MapName("g_mWorld");
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        // Both passes run the same two generators, which append to this one vector; without the
        // clear the second pass would end with four names.
        order.clear();
        oxGfxShaderConstants map;
        if (reversed)
            map.Read(MapRecord({{"g_mWorld", 4, 4}, {"matW", 0, 4}}), *g_GfxConstantManager);
        else
            map.Read(MapRecord({{"matW", 0, 4}, {"g_mWorld", 4, 4}}), *g_GfxConstantManager);
        ASSERT_EQ(map.Constants().Count(), 2u);
        ASSERT_NE(map.Find(MapName("matW")), nullptr);
        // Sorting must carry each entry's register along with its name: matW stays at 0 and
        // g_mWorld at 4 in both passes.
        EXPECT_EQ(map.Find(MapName("matW"))->firstRegister, 0u);
        EXPECT_EQ(map.Find(MapName("g_mWorld"))->firstRegister, 4u);
        EXPECT_EQ(map.Find(MapName("unknown")), nullptr);
        // False selects the vertex shader's registers.
        map.EvaluateConstants(Cache(), false, oxGfxDrawContext{});
        const std::vector<std::string> expected = matWFirst ? std::vector<std::string>{"matW", "g_mWorld"}
                                                            : std::vector<std::string>{"g_mWorld", "matW"};
        EXPECT_EQ(order, expected);
    }
}

// The entry owns registers 10 to 13. The generator moves on by one and writes four, which would
// reach 14, so the last is cut and three remain, 11 to 13.
TEST_F(ConstantMapTest, AGeneratorThatMovesItsFirstRegisterUploadsOnlyWhatFits) {
    std::vector<std::string> order;
    g_GfxConstantManager->RegisterConstantGenerator(MapName("Shifted"),
                                                    new NotingGenerator(&order, "Shifted", 1, 4));
    oxGfxShaderConstants map;
    map.Read(MapRecord({{"Shifted", 10, 4}}), *g_GfxConstantManager);
    // Pending uploads go out and are then dropped from the log, so the single call counted below
    // can come only from this map.
    Cache().FlushShaderConstants();
    Log().Clear();
    map.EvaluateConstants(Cache(), false, oxGfxDrawContext{});
    // Evaluation only fills the shadow; the flush sends the changed registers to the device.
    Cache().FlushShaderConstants();
    const std::vector<Call> calls = Calls({CallId::SetVertexShaderConstantF});
    ASSERT_EQ(calls.size(), 1u);
    // Argument 0 is the start register, argument 1 the float data and argument 2 the register
    // count.
    EXPECT_EQ(calls[0].U32At(0), 11u);
    EXPECT_EQ(calls[0].U32At(2), 3u);
    const std::vector<float> values = calls[0].ArrayAt<float>(1);
    ASSERT_EQ(values.size(), 12u);
    EXPECT_FLOAT_EQ(values[0], 0.0f);
    // Clipping drops the tail, not the head: the data still starts at the generator's first float
    // and ends at 11 instead of 15.
    EXPECT_FLOAT_EQ(values[11], 11.0f);
}

}  // namespace
