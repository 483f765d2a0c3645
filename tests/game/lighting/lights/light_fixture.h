// Light entities for tests: bank memory, a light world with the render library's own light classes and
// cells as records, and a fixture that reads lights from JSON fields into update list 3.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/scene/light.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/objects_fixture.h"
#include "game/objects/registry/object_banks.h"

namespace zorva::test {

// Installs itself as the process-wide object banks when constructed and removes itself when
// destroyed, so one instance at a time should live. Arena blocks have no individual free: they
// stay valid until this object goes, which the fixture arranges by declaring banks before lights.
class LightTestBanks final : public CObjectBanks {
  public:
    LightTestBanks() { SetObjectBanks(this); }
    ~LightTestBanks() override {
        SetObjectBanks(nullptr);
        for (void* block : blocks_)
            std::free(block);
    }
    // Every lookup comes back empty, so a test that needs a material must set the light's
    // reference itself, as the flare tests do with flareMaterial.
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // A request above what is left fails without touching the budget. A test sets budget to 0
        // to see how a light loads when the arena is full.
        if (bytes > budget) return nullptr;
        budget -= bytes;
        // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32,
        // while the budget is charged the 20 asked for.
        void* block = std::aligned_alloc(16, (bytes + 15) & ~size_t(15));
        // Filled with a non-zero pattern so that a field the loading code forgets to set shows up
        // instead of reading as zero.
        std::memset(block, 0xCD, bytes);
        blocks_.push_back(block);
        return block;
    }
    size_t budget = 1 << 20;

  private:
    std::vector<void*> blocks_;
};

// Handed out under the type CLightCell by reinterpret_cast. Only this world's own methods may look
// inside such a pointer, since they cast it back.
struct FakeCell {
    uint32_t flags = 0;
    bool visible = true;
    std::vector<CLightCellPlacement> placements;
};

// Render lights of the library's own classes, cells as records, a camera the test moves.
class FakeLightWorld final : public CLightWorld {
  public:
    bool CameraPosition(Vec4& out) override {
        out = camera;
        return true;
    }
    const ConvexVolume* CameraFrustum() override { return frustum; }
    oxGfxLight* CreateRenderLight(CLightEntity&, int32_t type) override {
        // The casts give the branches one common pointer type. The world owns the result through
        // lights, and the caller gets a plain pointer.
        oxGfxLight* light = type == 0   ? static_cast<oxGfxLight*>(new oxGfxPointLight)
                            : type == 1 ? static_cast<oxGfxLight*>(new oxGfxSpotLight)
                                        : static_cast<oxGfxLight*>(new oxGfxDirectionalLight);
        lights.emplace_back(light);
        return light;
    }
    void SetRenderLightMatrix(oxGfxLight&, const Mat44&) override { ++pushes; }
    // Shown, a light's values and flags are kept as the render thread would receive them.
    bool RenderLightShown(const oxGfxLight&) override { return shown; }
    bool SetRenderLightValues(oxGfxLight& light, const oxGfxLightValues& values) override {
        // While shown is false the base class handles the values. While it is true the light is
        // left untouched and the values are only recorded, or refused when handOverRoom is false.
        if (!shown) return CLightWorld::SetRenderLightValues(light, values);
        if (!handOverRoom) return false;
        handed.push_back(values);
        return true;
    }
    bool SetRenderLightFlags(oxGfxLight& light, uint32_t mask, uint32_t bits) override {
        if (!shown) return CLightWorld::SetRenderLightFlags(light, mask, bits);
        if (!handOverRoom) return false;
        flagPosts.push_back({mask, bits});
        return true;
    }
    // Counted but not deleted: the object stays in lights, so a test can still read it after the
    // entity has given it up. Released cells are treated the same way.
    void DestroyRenderLight(oxGfxLight*) override { ++destroyed; }
    CLightCell* TakeCellObject(CLightEntity&, uint32_t flags) override {
        cells.push_back(std::make_unique<FakeCell>());
        cells.back()->flags = flags;
        ++taken;
        return reinterpret_cast<CLightCell*>(cells.back().get());
    }
    void ReleaseCellObject(CLightCell*) override { ++released; }
    void PlaceCellObject(CLightCell& cell, const CLightCellPlacement& placement) override {
        reinterpret_cast<FakeCell&>(cell).placements.push_back(placement);
    }
    bool IsCellObjectVisible(const CLightCell& cell) override {
        return reinterpret_cast<const FakeCell&>(cell).visible;
    }
    FadeDistances Fades() override { return fades; }

    Vec4 camera = {0, 0, 0, 1};
    const ConvexVolume* frustum = nullptr;
    FadeDistances fades;
    std::vector<std::unique_ptr<oxGfxLight>> lights;
    std::vector<std::unique_ptr<FakeCell>> cells;
    int pushes = 0, destroyed = 0, taken = 0, released = 0;
    bool shown = false, handOverRoom = true;
    std::vector<oxGfxLightValues> handed;
    std::vector<std::pair<uint32_t, uint32_t>> flagPosts;
};

class LightFixture : public zorva::test::ObjectModelTest {
  protected:
    LightFixture() { SetLightWorld(&world); }
    ~LightFixture() override {
        // The entities are detached and destroyed while a light world is still installed; only
        // then is the world removed. Render light and cell pointers are cleared first because the
        // entities do not own those objects.
        for (auto& light : lights) {
            light->LeaveList(3);
            light->renderLight = nullptr;
            light->cellObject = nullptr;
            light->SetManager(nullptr);
        }
        lights.clear();
        SetLightWorld(nullptr);
    }
    // A light read from the fields, in update list 3 of a manager of its own.
    CLightEntity& Make(const std::string& fields, bool join = true) {
        // The image is kept for the fixture's lifetime because the nodes are read straight from
        // its bytes. When images grows, the inner vectors move but their heap bytes stay where
        // they are.
        images.push_back(ItemTree(fields));
        lights.push_back(std::make_unique<CLightEntity>());
        CLightEntity& light = *lights.back();
        light.classDesc = &CLightEntity::s_ClassDesc;
        light.Load(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
        light.SetManager(&manager);
        light.stateFlags |= kEntityEnabled;
        // Set after Load and before JoinList, so the light may enter list 3 whatever lists its
        // fields would have allowed.
        light.permissionsC = kAllClientLists;
        if (join) {
            EXPECT_TRUE(light.JoinList(3));
        }
        return light;
    }
    // Returns one field with no comma around it; callers join fields themselves. to_string writes
    // six decimals, so 0.25 becomes 0.250000 and anything smaller than about 0.0000005 is lost.
    static std::string Floats(const char* name, std::initializer_list<float> values) {
        std::string text =
            std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "array": true, "values": [)";
        bool first = true;
        for (float v : values) {
            text += (first ? "" : ", ") + std::to_string(v);
            first = false;
        }
        return text + "]}";
    }
    static std::string Float(const char* name, float value) {
        return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "value": )" +
               std::to_string(value) + "}";
    }
    static std::string Int(const char* name, int value) {
        return std::string(R"({"name": ")") + name + R"(", "type": "SINT32", "value": )" +
               std::to_string(value) + "}";
    }

    // Members are destroyed in reverse order, so the banks outlive the world, the manager, the
    // images and the lights that use them.
    LightTestBanks banks;
    FakeLightWorld world;
    CManager manager{17, "lights test"};
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::unique_ptr<CLightEntity>> lights;
};

}  // namespace zorva::test
