// Finding records in a bank manifest (the JSON the content tool builds a bank from), for the AI runs that
// build a bank of their own from the demo's.
#pragma once

#include <string>

#include "tools/content/json.h"

namespace zorva::test::bank_records {

// The record of the entity of that "__Name" (anywhere in the tree), or null.
inline JsonValue* NamedEntity(JsonValue& value, const std::string& name) {
    if (value.Is(JsonValue::Kind::kObject)) {
        if (const JsonValue* children = value.Find("children"))
            for (const JsonValue& child : children->items) {
                const JsonValue* n = child.Find("name");
                const JsonValue* v = child.Find("value");
                if (n && v && n->text == "__Name" && v->text == name) return &value;
            }
    }
    for (JsonValue& item : value.items)
        if (JsonValue* found = NamedEntity(item, name)) return found;
    for (JsonMember& member : value.members)
        if (JsonValue* found = NamedEntity(member.value, name)) return found;
    return nullptr;
}

// The member of that key of an object, or null.
inline JsonValue* Member(JsonValue& value, const std::string& key) {
    for (JsonMember& m : value.members)
        if (m.key == key) return &m.value;
    return nullptr;
}

}  // namespace zorva::test::bank_records
