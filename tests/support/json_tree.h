// A data tree built from its JSON form, kept alive with its root: the tests' way to hand readers a node.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace zorva::test {

// The stored image of a data tree given in its JSON form (empty, with a test failure, when it does not
// build).
inline std::vector<uint8_t> TreeImage(const std::string& json) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(ParseJson(json, &value, &error)) << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error << json;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

class JsonTree {
  public:
    explicit JsonTree(const std::string& json) : image_(TreeImage(json)) {
        root_ = oxXMBNode::InitFromBuffer(image_.data(), image_.size());
    }
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;

    const oxXMBNode& Root() const { return root_; }
    oxXMBNode operator[](const char* child) const { return root_.GetChildByName(child); }

  private:
    std::vector<uint8_t> image_;
    oxXMBNode root_;
};

// A root record holding the given children (JSON nodes, comma-separated).
inline std::string RootJson(const std::string& children) {
    return R"({"name": "Root", "type": "Root", "children": [)" + children + "]}";
}

}  // namespace zorva::test
