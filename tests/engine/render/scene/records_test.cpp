// Scene records written back: an instance, a hierarchy with its nodes, and the three lights exported as
// record trees, turned into bank data and loaded again into fresh objects, which then hold the same state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/core/geometry/lod.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"
#include "tests/engine/render/core/resources/scenedata_fixture.h"
#include "tests/engine/render/scene/scene_fixture.h"

namespace {

using scenetest::SceneLibraryTest;

constexpr oxGfxHashcode kRecordsOtherBank{0x0123456789ABCDEFull};

template <class T>
T RecordsField(const oxGfxTypeInstance* record, const char* name) {
    T v{};
    const oxGfxTypeInstance* field = record ? record->Field(name) : nullptr;
    if (field && field->Value() && field->Value()->GetData())
        std::memcpy(&v, field->Value()->GetData(), sizeof(T));
    return v;
}

Mat44 RecordsTranslation(float x, float y, float z) {
    return Mat44SetTranslation({x, y, z, 1});
}

class SceneRecordsTest : public SceneLibraryTest {
  protected:
    // The record types, as the library's start makes them.
    SceneRecordsTest() {
        oxGfxTypeRegistry::Init();
        oxGfxTypeRegistry::RegisterVectorTypes();
    }
    template <class T>
    T* Named(const char* name, oxGfxHashcode bank = kGfxDefaultContext) {
        oxGfxResource* made =
            g_GfxResourceManager->CreateNamedResource(oxGfxHashcode::FromString(name), bank, T::kType);
        EXPECT_NE(made, nullptr);
        return static_cast<T*>(made);
    }
    // The record as bank data, read back by a fresh object.
    template <class T>
    uint32_t Reload(T* target, oxGfxTypeInstance* record) {
        return target->LoadFromNode(images.Root(record), *g_GfxResourceManager);
    }
    static bool SameMatrix(const Mat44& a, const Mat44& b) { return std::memcmp(&a, &b, sizeof(Mat44)) == 0; }

    scenetest::Images images;
};

TEST_F(SceneRecordsTest, AnInstanceExportsItsNodeAndGeometryNames) {
    oxGfxNode* node = Named<oxGfxNode>("InstanceNode");
    oxGfxGenericLod* lod = Named<oxGfxGenericLod>("InstanceLod");
    struct Case {
        bool withNode, withGeometry;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.withNode << ", geometry " << c.withGeometry);
        auto* source = Make<oxGfxInstance>();
        if (c.withNode) source->SetNode(node);
        if (c.withGeometry) source->SetGeometry(lod);
        oxGfxTypeInstance* record = source->Export();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(RecordsField<uint64_t>(record, "Node"),
                  c.withNode ? node->Name().value : kGfxNullHashcode.value);
        auto* again = Make<oxGfxInstance>();
        ASSERT_EQ(Reload(again, record), 0u);
        EXPECT_EQ(again->node, c.withNode ? node : nullptr);
        EXPECT_EQ(again->geometry, c.withGeometry ? static_cast<oxGfxResource*>(lod) : nullptr);
    }
    // A name that no longer resolves makes the load fail, as for any bank record.
    auto* orphan = Make<oxGfxInstance>();
    orphan->SetNode(Make<oxGfxNode>());  // an unnamed node: the null hash is written, nothing to resolve
    oxGfxTypeInstance* record = orphan->Export();
    ASSERT_NE(record, nullptr);
    record->SetUInt64("Geom", oxGfxHashcode::FromString("NoSuchGeometry").value);
    EXPECT_EQ(Reload(Make<oxGfxInstance>(), record), 1u);
}

TEST_F(SceneRecordsTest, AHierarchyExportsItsTreeAndLoadsBackWithTheSameMatrices) {
    // root -> A (with A1, A2) and B, each named, with its own local matrix.
    oxGfxNode* root = Named<oxGfxNode>("Root");
    oxGfxNode* a = Named<oxGfxNode>("A");
    oxGfxNode* b = Named<oxGfxNode>("B");
    oxGfxNode* a1 = Named<oxGfxNode>("A1");
    oxGfxNode* a2 = Named<oxGfxNode>("A2");
    ASSERT_EQ(a->SetParent(root), 0u);
    ASSERT_EQ(b->SetParent(root), 0u);
    ASSERT_EQ(a1->SetParent(a), 0u);
    ASSERT_EQ(a2->SetParent(a), 0u);
    root->name = 11;
    a->name = 12;
    b->name = 13;
    a1->name = 14;
    a2->name = 15;
    auto* source = Named<oxGfxHierarchy>("Hier");
    source->AddRef();
    ASSERT_EQ(source->SetRoot(root), 0u);
    float step = 1.0f;
    for (oxGfxNode* n : {root, a, b, a1, a2}) {
        source->SetLocalMatrix(n->link[1].index, RecordsTranslation(step, 2 * step, 3 * step));
        step += 1.0f;
    }
    source->UpdateWorldMatrices(1, root);

    oxGfxTypeInstance* record = source->Export();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(RecordsField<uint32_t>(record, "NodeCount"), 5u);

    // The same names in another bank: the loader makes the nodes afresh there.
    auto* again = Named<oxGfxHierarchy>("Hier", kRecordsOtherBank);
    again->AddRef();
    ASSERT_EQ(Reload(again, record), 0u);
    ASSERT_EQ(again->NodeCount(), 5u);
    ASSERT_NE(again->Root(), nullptr);
    // Every node comes back under its names, with the local and world matrices of the source.
    struct Pair {
        const oxGfxNode* from;
        const oxGfxNode* to;
    };
    std::vector<Pair> pairs;
    std::vector<const oxGfxNode*> stack{again->Root()};
    while (!stack.empty()) {
        const oxGfxNode* n = stack.back();
        stack.pop_back();
        for (oxGfxNode* from : {root, a, b, a1, a2})
            if (from->Name() == n->Name()) pairs.push_back({from, n});
        for (auto* it = n->children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it))
            stack.push_back(it->key);
    }
    ASSERT_EQ(pairs.size(), 5u);
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.from->name);
        EXPECT_EQ(p.to->name, p.from->name);
        EXPECT_EQ(p.to->Context(), kRecordsOtherBank);
        EXPECT_EQ(p.to->parent ? p.to->parent->Name() : kGfxNullHashcode,
                  p.from->parent ? p.from->parent->Name() : kGfxNullHashcode);
        EXPECT_TRUE(
            SameMatrix(again->local[1][p.to->link[1].index], source->local[1][p.from->link[1].index]));
        EXPECT_TRUE(SameMatrix(p.to->World(1), p.from->World(1)));
        EXPECT_TRUE(SameMatrix(p.to->World(0), p.from->World(1)));  // both sets after a load
    }
    ReleaseGfxResource(again);

    // The arrays hold NodeCount slots: a tree with more nodes than that is refused, not overrun.
    oxGfxTypeInstance* short_ = source->Export();
    ASSERT_NE(short_, nullptr);
    short_->SetUInt32("NodeCount", 4);
    constexpr oxGfxHashcode kThirdBank{0x0BADC0DE0BADC0DEull};
    auto* refused = Named<oxGfxHierarchy>("Hier", kThirdBank);
    refused->AddRef();
    EXPECT_EQ(Reload(refused, short_), 1u);
    EXPECT_NE(Log().find("holds more nodes than its NodeCount 4"), std::string::npos);
    ReleaseGfxResource(refused);

    // A NodeCount far above the tree (a damaged word) gets the tree's five slots, not a hundred thousand.
    oxGfxTypeInstance* huge = source->Export();
    ASSERT_NE(huge, nullptr);
    huge->SetUInt32("NodeCount", 100000u);
    constexpr oxGfxHashcode kFourthBank{0x0BADC0DE0BADC0DFull};
    auto* sized = Named<oxGfxHierarchy>("Hier", kFourthBank);
    sized->AddRef();
    EXPECT_EQ(Reload(sized, huge), 0u);
    EXPECT_EQ(sized->NodeCount(), 5u);
    ReleaseGfxResource(sized);
    ReleaseGfxResource(source);

    // A hierarchy without a root has no record.
    EXPECT_EQ(Make<oxGfxHierarchy>()->Export(), nullptr);
}

TEST_F(SceneRecordsTest, ANodeOutsideAHierarchyExportsTheIdentity) {
    oxGfxNode* node = Named<oxGfxNode>("Lonely");
    node->ltm =
        RecordsTranslation(4, 5, 6);  // kept by the node only; what a reload starts from is the identity
    oxGfxTypeInstance* record = node->Export();
    ASSERT_NE(record, nullptr);
    oxGfxNode* again = Named<oxGfxNode>("Lonely", kRecordsOtherBank);
    EXPECT_EQ(Reload(again, record), 1u);  // outside a hierarchy the matrix stays in the node
    EXPECT_TRUE(SameMatrix(again->ltm, kMat44Identity));
}

TEST_F(SceneRecordsTest, LightsExportTheirColoursAndTheirClassFields) {
    oxGfxNode* node = Named<oxGfxNode>("LightNode");
    const Vec4 ambient = {0.1f, 0.2f, 0.3f, 1.0f}, diffuse = {0.4f, 0.5f, 0.6f, 0.7f},
               specular = {0.9f, 0.8f, 0.7f, 0.5f};
    auto colour = [&](oxGfxLight& light) {
        light.SetNode(node);
        light.ambient = ambient;
        light.diffuse = diffuse;
        light.specular = specular;
    };
    auto sameColours = [&](const oxGfxLight& light) {
        EXPECT_EQ(light.node, node);
        EXPECT_EQ(std::memcmp(&light.ambient, &ambient, sizeof(Vec4)), 0);
        EXPECT_EQ(std::memcmp(&light.diffuse, &diffuse, sizeof(Vec4)), 0);
        EXPECT_EQ(std::memcmp(&light.specular, &specular, sizeof(Vec4)), 0);
    };

    auto* spot = Make<oxGfxSpotLight>();
    colour(*spot);
    spot->distanceCutOff = 30.0f;
    spot->distanceDropOff = 20.0f;
    spot->distanceAttenuation = 2;
    spot->angularCutOff = 1.0f;
    spot->angularDropOff = 0.5f;
    spot->angularAttenuation = 3;
    auto* spotAgain = Make<oxGfxSpotLight>();
    ASSERT_EQ(Reload(spotAgain, spot->Export()), 0u);
    sameColours(*spotAgain);
    EXPECT_EQ(spotAgain->distanceCutOff, 30.0f);
    EXPECT_EQ(spotAgain->distanceDropOff, 20.0f);
    EXPECT_EQ(spotAgain->distanceAttenuation, 2u);
    EXPECT_EQ(spotAgain->angularCutOff, 1.0f);
    EXPECT_EQ(spotAgain->angularDropOff, 0.5f);
    EXPECT_EQ(spotAgain->angularAttenuation, 3u);
    EXPECT_NEAR(spotAgain->angularScale, 10.94932f, 1e-3f);  // recomputed by the load
    EXPECT_NEAR(spotAgain->distanceScale[1], 0.1f, 1e-6f);

    struct PointCase {
        uint8_t mode;
    } pointCases[] = {{0}, {1}, {3}, {oxGfxPointLight::kHalfOmni | 2}};
    for (const PointCase& c : pointCases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto* point = Make<oxGfxPointLight>();
        colour(*point);
        point->distanceCutOff = 8.0f;
        point->distanceDropOff = 8.0f;
        point->mode = c.mode;
        point->plane = {0, 1, 0, -2};
        oxGfxTypeInstance* record = point->Export();
        ASSERT_NE(record, nullptr);
        const oxGfxTypeInstance* planeRecord = record->Field("PlaneEquation");
        ASSERT_NE(planeRecord, nullptr);
        const oxGfxTypeInstance* planeValue = planeRecord->Field("Value");
        ASSERT_TRUE(planeValue && planeValue->Value() && planeValue->Value()->GetCount() == 4);
        EXPECT_EQ(static_cast<const float*>(planeValue->Value()->GetData())[3], -2.0f);
        auto* pointAgain = Make<oxGfxPointLight>();
        ASSERT_EQ(Reload(pointAgain, record), 0u);
        sameColours(*pointAgain);
        EXPECT_EQ(pointAgain->mode, c.mode);
        EXPECT_EQ(pointAgain->distanceCutOff, 8.0f);
        EXPECT_EQ(pointAgain->distanceScale[1], oxGfxLight::kFlatScale);
        EXPECT_EQ(pointAgain->plane.w, 0.0f);  // the loader leaves the plane as it is
    }

    auto* directional = Make<oxGfxDirectionalLight>();
    colour(*directional);
    directional->farPlane = 500.0f;
    directional->nearPlane = 0.5f;
    auto* directionalAgain = Make<oxGfxDirectionalLight>();
    ASSERT_EQ(Reload(directionalAgain, directional->Export()), 0u);
    sameColours(*directionalAgain);
    EXPECT_EQ(directionalAgain->farPlane, 500.0f);
    EXPECT_EQ(directionalAgain->nearPlane, 0.5f);
}

TEST(SceneClipPlanes, EnabledEntriesBecomeBlocksInOrder) {
    oxGfxClipPlaneAttachment planes;
    EXPECT_EQ(planes.type, oxGfxClipPlaneAttachment::kKind);
    const Mat44 view = Mat44SetTranslation({0, 0, -5, 1});
    struct Case {
        bool first, second;
        uint32_t blocks;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << c.second);
        planes.entries[0] = {c.first, {0, 0, 2, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}};
        planes.entries[1] = {c.second, {0, 3, 0, 4}, {4, 0, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0}};
        Mat44 out[2] = {};
        ASSERT_EQ(BuildClipPlanes(planes, view, out), c.blocks);
        if (c.blocks == 0) continue;
        const bool firstIsFirst = c.first;
        const Mat44& block = out[0];
        // Row 0: the plane times the view, over its four-component length; then B, C, A.
        if (firstIsFirst) {
            // (0, 0, 2, 0) x view = (0, 0, 2, 0): a direction, the translation does not move it.
            EXPECT_NEAR(block.r[0].z, 1.0f, 1e-6f);
            EXPECT_NEAR(block.r[0].w, 0.0f, 1e-6f);
            EXPECT_EQ(block.r[1].x, 2.0f);
            EXPECT_EQ(block.r[2].x, 3.0f);
            EXPECT_EQ(block.r[3].x, 1.0f);
        } else {
            // (0, 3, 0, 4) x view = (0, 3, -20, 4), over sqrt(425).
            const float n = std::sqrt(425.0f);
            EXPECT_NEAR(block.r[0].y, 3.0f / n, 1e-6f);
            EXPECT_NEAR(block.r[0].z, -20.0f / n, 1e-6f);
            EXPECT_NEAR(block.r[0].w, 4.0f / n, 1e-6f);
            EXPECT_EQ(block.r[1].x, 5.0f);
            EXPECT_EQ(block.r[2].x, 6.0f);
            EXPECT_EQ(block.r[3].x, 4.0f);
        }
        if (c.blocks == 2) {
            EXPECT_EQ(out[1].r[3].x, 4.0f);
        }
    }
    // A zero plane stays zero instead of dividing by its length.
    planes.entries[0] = {1, {0, 0, 0, 0}, {}, {}, {}};
    planes.entries[1].enabled = 0;
    Mat44 out[2] = {};
    ASSERT_EQ(BuildClipPlanes(planes, kMat44Identity, out), 1u);
    EXPECT_EQ(out[0].r[0].x, 0.0f);
    EXPECT_EQ(out[0].r[0].w, 0.0f);
}

}  // namespace
