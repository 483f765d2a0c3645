/*
 * Builds, searches and prints a tree in which each element owns its children in insertion order.
 */
#include "engine/ai/world_definition.h"

#include <strings.h>

namespace Kaim {

CWorldDefinition& CWorldDefinition::AddChild(const std::string& tag) {
    children_.push_back(std::make_unique<CWorldDefinition>());
    children_.back()->tag_ = tag;
    // Children are separate heap objects, so this reference stays valid when later additions make
    // the vector reallocate.
    return *children_.back();
}

CWorldDefinition& CWorldDefinition::AddChildWithText(const std::string& tag, const std::string& text) {
    CWorldDefinition& child = AddChild(tag);
    child.text_ = text;
    return child;
}

const CWorldDefinition* CWorldDefinition::FindChild(const std::string& tag) const {
    // Only direct children are compared; a deeper element is reached by calling this again on the
    // result.
    for (const auto& child : children_)
        if (strcasecmp(child->tag_.c_str(), tag.c_str()) == 0) return child.get();
    return nullptr;
}

std::string CWorldDefinition::Dump() const {
    std::string out;
    DumpInto(out, 0);
    return out;
}

void CWorldDefinition::DumpInto(std::string& out, int depth) const {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += tag_ + " | " + name_ + " | " + text_ + "\n";
    for (const auto& child : children_)
        child->DumpInto(out, depth + 1);
}

}  // namespace Kaim
