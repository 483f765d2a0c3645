// The demo bank's meshes are drawn with their materials' cull modes, which a device honours with Direct3D's
// winding (clockwise on screen is the front). Every triangle of a mesh whose material culls must show its
// front to the demo's start camera, or the mesh is culled away and never seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace {

// The value of a record field in the bank manifest's tree form.
const JsonValue* DwtField(const JsonValue& record, const std::string& name) {
    const JsonValue* children = record.Find("children");
    if (!children) return nullptr;
    for (const JsonValue& child : children->items) {
        const JsonValue* n = child.Find("name");
        if (n && n->text == name) return &child;
    }
    return nullptr;
}

std::string DwtText(const JsonValue* field) {
    const JsonValue* value = field ? field->Find("value") : nullptr;
    return value ? value->text : std::string();
}

// Vertex data is stored as the bank's bytes: 32-bit floats, most significant byte first.
float DwtFloat(const JsonValue& bytes, size_t at) {
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i)
        bits = (bits << 8) | static_cast<uint32_t>(std::stoul(bytes.items[at + i].text));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

TEST(DemoMeshWinding, EveryCulledTriangleFacesTheStartCamera) {
    JsonValue manifest;
    std::string error;
    ASSERT_TRUE(
        ParseJson(zorva::test::ReadFile(zorva::test::SourceDir() + "/content/banks/zorva/zorva__gfx.json"),
                  &manifest, &error))
        << error;
    const JsonValue* entries = manifest.Find("entries");
    ASSERT_NE(entries, nullptr);
    std::map<std::string, int> cullModes;  // material name -> material cull mode (0 none, 1 cw, 2 ccw)
    std::map<std::string, const JsonValue*> data;  // vertex buffer name -> its bytes
    std::vector<const JsonValue*> geometries;
    for (const JsonValue& entry : entries->items) {
        const JsonValue* tree = entry.Find("tree");
        const JsonValue* type = tree ? tree->Find("type") : nullptr;
        if (!type) continue;
        if (type->text == "oxGfxMaterial")
            cullModes[DwtText(DwtField(*tree, "Name"))] = std::stoi(DwtText(DwtField(*tree, "CullMode")));
        if (type->text == "oxGfxVertexBuffer") {
            const JsonValue* bytes = DwtField(*tree, "Data");
            if (bytes) data[DwtText(DwtField(*tree, "Name"))] = bytes->Find("values");
        }
        if (type->text == "oxGfxGeometry") geometries.push_back(tree);
    }
    // The start camera's eye; the demo's meshes stand near the origin, well in front of it.
    const float eye[3] = {2.0f, 1.6f, 4.0f};
    int culledMeshes = 0;
    for (const JsonValue* geometry : geometries) {
        const std::string name = DwtText(DwtField(*geometry, "Name"));
        const JsonValue* subs = DwtField(*geometry, "SubGeometries");
        const JsonValue* indexBuffer = DwtField(*geometry, "IndexBuffer");
        const JsonValue* indices = indexBuffer ? DwtField(*indexBuffer, "Data16") : nullptr;
        ASSERT_TRUE(subs && indices) << name;
        for (const JsonValue& sub : subs->Find("values")->items) {
            const int cull = cullModes[DwtText(DwtField(sub, "Material"))];
            if (cull == 0) continue;
            ++culledMeshes;
            const JsonValue* primitive = DwtField(sub, "Primitive");
            const JsonValue* streams = DwtField(*primitive, "Streams");
            const std::string buffer =
                DwtText(DwtField(streams->Find("values")->items.at(0), "VertexBuffer"));
            const JsonValue* bytes = data[buffer];
            ASSERT_NE(bytes, nullptr) << name;
            const std::vector<JsonValue>& list = indices->Find("values")->items;
            for (size_t t = 0; t + 2 < list.size(); t += 3) {
                float p[3][3];
                for (int v = 0; v < 3; ++v)
                    for (int a = 0; a < 3; ++a)
                        p[v][a] = DwtFloat(*bytes, std::stoul(list[t + v].text) * 12 + 4 * a);
                const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
                const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
                const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                    e1[0] * e2[1] - e1[1] * e2[0]};
                const float facing =
                    n[0] * (eye[0] - p[0][0]) + n[1] * (eye[1] - p[0][1]) + n[2] * (eye[2] - p[0][2]);
                // With these axes a triangle clockwise on screen has its edge product pointing away from
                // the eye: a counter-clockwise cull (2) keeps those, a clockwise cull (1) the others.
                EXPECT_TRUE(cull == 2 ? facing < 0.0f : facing > 0.0f)
                    << name << ": triangle " << t / 3 << " shows its back to the camera and is culled";
            }
        }
    }
    // The object is drawn from both sides: the sun behind it sees its back when it casts its shadow.
    EXPECT_GE(culledMeshes, 3) << "the multipass object, the plant and the decal";
}

}  // namespace
