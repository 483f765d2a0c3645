// Data-tree fields in their JSON form, for the handled-object record tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorva::test::handled {

inline std::string Int(const std::string& name, int64_t v, const std::string& type = "SINT32") {
    return R"({"name": ")" + name + R"(", "type": ")" + type + R"(", "value": )" + std::to_string(v) + "}";
}
inline std::string Float(const std::string& name, float v) {
    return R"({"name": ")" + name + R"(", "type": "FLOAT", "value": )" + std::to_string(v) + "}";
}
inline std::string Text(const std::string& name, const std::string& v) {
    return R"({"name": ")" + name + R"(", "type": "STRING", "value": ")" + v + R"("})";
}
inline std::string Node(const std::string& name, const std::string& children) {
    return R"({"name": ")" + name + R"(", "type": "N)" + name + R"(", "children": [)" + children + "]}";
}
inline std::string Ints(const std::string& name, const std::vector<int>& values) {
    std::string list;
    for (int v : values)
        list += (list.empty() ? "" : ", ") + std::to_string(v);
    return R"({"name": ")" + name + R"(", "type": "SINT32", "array": true, "values": [)" + list + "]}";
}
// An input word: a node whose first child holds the integer.
inline std::string Word(const std::string& name, int64_t v) {
    return Node(name, Int("Value", v, "UINT32"));
}
// A variant node: its number in "if", its fields in "then".
inline std::string Variant(const std::string& name, int32_t number, const std::string& fields) {
    return Node(name, Node("if", Int("Type", number)) + "," + Node("then", fields));
}
// A node holding a "SwitchDesc" of the kind.
inline std::string Switch(const std::string& name, int32_t kind, const std::string& fields) {
    return Node(name, Variant("SwitchDesc", kind, fields));
}

}  // namespace zorva::test::handled
