// Effect library fixtures: the seven types registered with small pools, memory callbacks over malloc, and
// effect blocks written record by record.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/fx/effects/fx_types.h"

namespace zorva::test {

// A kind-1681 block built in memory.
class FxBlock {
  public:
    // The header's bytes are taken up front, so no record or array lands at offset 0 and 0 can
    // mean "no array".
    FxBlock() : bytes_(kFxBlockHeader, 0) {}

    // A record of the type (with `extra` bytes reserved beyond the type's part); its offset.
    uint32_t Record(const oxFxTypeDesc& type, const char* name = "", uint32_t loopCount = 0,
                    uint64_t id = 0) {
        const uint32_t at = Reserve(type.recordSize);
        // Elements 0, 5, 10 and 15 are the diagonal, so the record begins with a 4 by 4 identity
        // matrix.
        for (int i = 0; i < 16; ++i)
            Put<float>(at + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        Put<uint64_t>(at + kFxDataId, id);
        Put<uint32_t>(at + kFxDataTypeId, type.typeId);
        Put<uint32_t>(at + kFxDataLoopCount, loopCount);
        // At most 31 characters are copied. Reserve has zeroed the record, so the byte after the
        // longest name is already its terminator.
        std::strncpy(reinterpret_cast<char*>(bytes_.data() + at + kFxDataName), name, 31);
        return at;
    }
    // The tests pass FLT_MAX as the duration for a node that should not run out by itself.
    uint32_t Blank(float duration, uint32_t loopCount = 0, const char* name = "B") {
        const uint32_t at = Record(oxFxBlank::s_Type, name, loopCount);
        Put<float>(at + kFxDataDuration, duration);
        return at;
    }
    // A parent's child array: {offset, a, b} (12 bytes, Composite) or {offset, a} (8 bytes).
    struct Child {
        // One struct serves all parents: Composite writes a and b, Random writes a as the weight,
        // and the selectors write key. Fields a parent does not use are ignored.
        uint32_t record;
        float a;
        float b;
        uint32_t key;
    };
    uint32_t Composite(float duration, const std::vector<Child>& children, uint32_t loopCount = 0,
                       const char* name = "C") {
        const uint32_t at = Record(oxFxComposite::s_Type, name, loopCount);
        // Reserve may move the storage as it grows, so the code holds offsets and not pointers.
        // Without children nothing is reserved and the array offset stays 0.
        const uint32_t array = children.empty() ? 0 : Reserve(12 * children.size());
        for (size_t i = 0; i < children.size(); ++i) {
            Put<uint32_t>(array + 12 * uint32_t(i), children[i].record);
            Put<float>(array + 12 * uint32_t(i) + 4, children[i].a);
            Put<float>(array + 12 * uint32_t(i) + 8, children[i].b);
        }
        Put<float>(at + kFxDataDuration, duration);
        Put<uint32_t>(at + kFxCompositeCount, uint32_t(children.size()));
        Put<uint32_t>(at + kFxCompositeChildren, array);
        return at;
    }
    // The default for previous matches no choice index, so the first draw has nothing to avoid
    // repeating.
    uint32_t Random(const std::vector<Child>& choices, uint32_t loopCount, bool noRepeat, uint32_t seed = 0,
                    uint32_t previous = 0xFFFFFFFF) {
        const uint32_t at = Record(oxFxRandom::s_Type, "R", loopCount);
        const uint32_t array = Reserve(8 * choices.size());
        // The sum is stored in the record next to the choices and has to agree with them; two
        // weights of 1 give 2.
        float sum = 0.0f;
        for (size_t i = 0; i < choices.size(); ++i) {
            Put<uint32_t>(array + 8 * uint32_t(i), choices[i].record);
            Put<float>(array + 8 * uint32_t(i) + 4, choices[i].a);
            sum += choices[i].a;
        }
        Put<uint8_t>(at + kFxRandomNoRepeat, noRepeat);
        Put<uint32_t>(at + kFxRandomCount, uint32_t(choices.size()));
        Put<uint32_t>(at + kFxRandomSeed, seed);
        Put<float>(at + kFxRandomWeightSum, sum);
        Put<uint32_t>(at + kFxRandomChoices, array);
        Put<uint32_t>(at + kFxRandomPrevious, previous);
        return at;
    }
    uint32_t Selector(const oxFxTypeDesc& type, const std::vector<Child>& entries, uint32_t defaultKey,
                      uint32_t loopCount = 0) {
        const uint32_t at = Record(type, "S", loopCount);
        const uint32_t array = Reserve(8 * entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            Put<uint32_t>(array + 8 * uint32_t(i), entries[i].record);
            Put<uint32_t>(array + 8 * uint32_t(i) + 4, entries[i].key);
        }
        Put<uint32_t>(at + kFxSelectorCount, uint32_t(entries.size()));
        Put<uint32_t>(at + kFxSelectorEntries, array);
        // Both selector types share the count and entry fields, but the default key is written for
        // the material selector alone. For the other type the argument has no effect.
        if (&type == &oxFxMaterialSelector::s_Type) Put<uint32_t>(at + kFxSelectorDefaultKey, defaultKey);
        return at;
    }

    template <class T>
    void Put(uint32_t at, T v) {
        // Copied bytewise, so a value of any plain type can go to any offset. The range must have
        // been reserved before.
        std::memcpy(bytes_.data() + at, &v, sizeof v);
    }
    uint32_t Reserve(size_t n) {
        // The offset is rounded up to 16, so with 100 bytes in use the next part starts at 112.
        // Gap and new part are zero.
        const uint32_t at = uint32_t((bytes_.size() + 15) & ~size_t(15));
        bytes_.resize(at + n, 0);
        return at;
    }
    // The finished block with its root.
    std::vector<uint8_t> Finish(uint32_t root) {
        // Works on a copy, so the builder's own bytes stay as they were and records can still be
        // added afterwards.
        std::vector<uint8_t> out = bytes_;
        out.resize((out.size() + 15) & ~size_t(15), 0);
        // The root's offset and the padded size go into the header here because neither is known
        // while the records are being written.
        const uint32_t header[4] = {0x00010006u, root, uint32_t(out.size()), 0};
        std::memcpy(out.data(), header, sizeof header);
        return out;
    }

  private:
    std::vector<uint8_t> bytes_;
};

// The types registered with pools of `capacity` nodes each, callbacks over malloc, no thread.
class FxLibraryTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kCapacity = 16;

    FxLibraryTest() {
        // The ids come first, as registration, pools and the records written later all work with
        // the filled descriptors.
        FxInitTypeIds();
        for (oxFxTypeDesc* type : kFxTypesInRegistrationOrder) {
            oxFxLib::RegisterType(type);
            // Words of 8 bytes keep the area aligned. The division drops a remainder, which the
            // two extra words cover: 100 bytes give 12 + 2 words, or 112 bytes.
            areas_.emplace_back(new uint64_t[oxFxNodePools::AreaBytes(*type, kCapacity) / 8 + 2]);
            pools_.AddPool(type, kCapacity, areas_.back().get(), oxFxNodePools::AreaBytes(*type, kCapacity));
        }
        oxFxContext& c = oxFxLib::Context();
        // The context is a global shared by all tests, so it is reset before this fixture's pools
        // and callbacks go in.
        c = oxFxContext{};
        c.nodeAllocator = &pools_;
        // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32.
        c.allocCallback = [](void*, uint32_t size) { return std::aligned_alloc(16, (size + 15) & ~15u); };
        c.freeCallback = [](void*, void* p) { std::free(p); };
        oxFxLib::SetSwitches(false, false);
    }
    ~FxLibraryTest() override {
        // Nodes go first, because they sit in the pools and point at the records of the effect
        // objects; the objects follow and the pools come last.
        oxFxLib::DestroyAllInstances(oxFxLib::Context());
        for (oxFxEffectObject* object : objects_)
            oxFxEffectObject::Destroy(object);
        size_t i = 0;
        for (oxFxTypeDesc* type : kFxTypesInRegistrationOrder) {
            // The index follows the registration order, the same order in which the constructor
            // filled areas_.
            pools_.RemovePool(type, areas_[i++].get());
            oxFxLib::UnregisterType(type);
        }
        oxFxLib::Context() = oxFxContext{};
        oxFxLib::SetCurrentLanguage(0);
    }

    // The block's effect object (kept until the test ends) and its root record.
    oxFxData* Load(FxBlock& block, uint32_t root) {
        const std::vector<uint8_t> bytes = block.Finish(root);
        oxFxEffectObject* object = oxFxEffectObject::Create(bytes.data(), uint32_t(bytes.size()));
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. The null check below then stops the load.
        EXPECT_NE(object, nullptr);
        if (!object) return nullptr;
        objects_.push_back(object);
        return object->Root();
    }
    // The node is made but not started; a test can still set its fields or send it messages before
    // calling Start.
    oxFxHandle Create(oxFxData* data, uint32_t initArg = 1) {
        oxFxHandle h;
        oxFxLib::CreateInstance(oxFxLib::Context(), data, h, initArg);
        return h;
    }
    // One frame as the game runs it without the thread.
    void Frame(float dt) {
        oxFxLib::UpdateInstances(oxFxLib::Context(), false, false, dt);
        oxFxLib::DrawInstances(false, false);
    }

    oxFxNodePools pools_;
    // These must outlive the pools laid in them. The destructor removes the pools in its body,
    // before the members are freed.
    std::vector<std::unique_ptr<uint64_t[]>> areas_;
    std::vector<oxFxEffectObject*> objects_;
};

}  // namespace zorva::test
