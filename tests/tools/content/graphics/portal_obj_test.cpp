// The portal world of the demo bank as OBJ text: the hut's two rooms (a box each) and its two portals (a
// quad each), and the refusal of a polygon that names a vertex it does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/graphics/portal_obj.h"
#include "tools/content/json.h"

namespace {

// The demo bank's main tree, laid out as the bank holds it.
std::vector<uint8_t> MainTreeImage(const std::string& manifestText) {
    // Finds the entry named "Bank/MAIN" in the manifest's "entries", which must be present, and
    // turns its JSON tree into XMB bytes. Without such an entry the result stays empty, so a
    // caller has to check for that before using it.
    JsonValue manifest;
    std::string error;
    EXPECT_TRUE(ParseJson(manifestText, &manifest, &error)) << error;
    const JsonValue* entries = manifest.Find("entries");
    std::vector<uint8_t> image;
    for (const JsonValue& entry : entries->items) {
        const JsonValue* name = entry.Find("name");
        if (!name || name->text != "Bank/MAIN") continue;
        XmbTree tree;
        EXPECT_TRUE(XmbTreeFromJson(*entry.Find("tree"), &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    }
    return image;
}

size_t CountLines(const std::string& text, const std::string& start) {
    // Counts the lines that begin with the given text. For "g a\nv 1 2 3\nv 4 5 6\n" and "v " the
    // positions tried are 0, 4 and 12, giving 2.
    size_t n = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, start.size(), start) == 0) ++n;
        const size_t end = text.find('\n', at);
        // A last line without a newline has to stop here: npos + 1 wraps to 0 and the scan would
        // begin again.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return n;
}

TEST(PortalObj, TheDemoHutsRoomsAndPortalsAreWrittenAsGroups) {
    std::vector<uint8_t> image =
        MainTreeImage(zorva::test::ReadFile(zorva::test::SourceDir() + "/content/banks/zorva/zorva.json"));
    ASSERT_FALSE(image.empty());
    std::string obj, error;
    ASSERT_TRUE(DumpPortalObj(oxXMBNode::InitFromBuffer(image.data(), image.size()), &obj, &error)) << error;
    EXPECT_NE(obj.find("g cell HutFront\n"), std::string::npos) << obj;
    EXPECT_NE(obj.find("g cell HutBack\n"), std::string::npos);
    EXPECT_NE(obj.find("g portal HutDoor\n"), std::string::npos);
    EXPECT_NE(obj.find("g portal HutOpening\n"), std::string::npos);
    // Eight corners for each box and four for each quad, 24 in all. OBJ numbers vertices from 1
    // across the whole text, so the 16 box corners put the first portal at 17 to 20.
    EXPECT_EQ(CountLines(obj, "v "), 8u + 8u + 4u + 4u);
    EXPECT_EQ(CountLines(obj, "f "), 6u + 6u + 1u + 1u);
    // The door's quad uses the four vertices written after both rooms' boxes.
    EXPECT_EQ(CountLines(obj, "f 17 ") + CountLines(obj, "f 18 ") + CountLines(obj, "f 19 ") +
                  CountLines(obj, "f 20 "),
              1u)
        << obj;
    EXPECT_NE(obj.find("v -1 0 4.6\n"), std::string::npos) << obj;
}

TEST(PortalObj, APolygonNamingAMissingVertexIsRefused) {
    std::string manifest =
        zorva::test::ReadFile(zorva::test::SourceDir() + "/content/banks/zorva/zorva.json");
    const std::string door = R"("type": "UINT32", "array": true, "values": [3, 2, 1, 0]}]}]}]})";
    const size_t at = manifest.find(door);
    // The search needs the manifest's exact spacing. If its layout changes, the test stops here
    // instead of going on with an undamaged manifest.
    ASSERT_NE(at, std::string::npos);
    // Four vertices allow the indices 0 to 3, so 9 is out of range while the JSON and the tree
    // still parse.
    manifest.replace(at, door.size(), R"("type": "UINT32", "array": true, "values": [3, 2, 1, 9]}]}]}]})");
    std::vector<uint8_t> image = MainTreeImage(manifest);
    std::string obj, error;
    EXPECT_FALSE(DumpPortalObj(oxXMBNode::InitFromBuffer(image.data(), image.size()), &obj, &error));
    EXPECT_NE(error.find("names vertex 9 of 4"), std::string::npos) << error;
}

TEST(PortalObj, ATreeWithoutPortalTablesIsRefused) {
    // The image itself is written without error, so the refusal comes from the absent tables and
    // not from unreadable bytes.
    XmbTree tree = XmbTree::Object("Main", "BankMain");
    std::vector<uint8_t> image;
    std::string error, obj;
    ASSERT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    EXPECT_FALSE(DumpPortalObj(oxXMBNode::InitFromBuffer(image.data(), image.size()), &obj, &error));
}

}  // namespace
