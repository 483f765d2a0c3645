// The AI middleware's definition tree, from which it makes its world: elements with a tag, an optional
// name and text, and ordered children (a tag may repeat under one parent). Whatever reads the tree looks
// children up by tag without regard to case and takes the first match.
//
// Threads: built and read on the main thread, before the world exists.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Kaim {

class CWorldDefinition {
  public:
    CWorldDefinition() = default;
    CWorldDefinition(const CWorldDefinition&) = delete;
    CWorldDefinition& operator=(const CWorldDefinition&) = delete;

    void SetTag(const std::string& tag) { tag_ = tag; }
    void SetName(const std::string& name) { name_ = name; }
    void SetText(const std::string& text) { text_ = text; }
    // A new last child of that tag.
    CWorldDefinition& AddChild(const std::string& tag);
    // A new last child: a leaf of that tag and text.
    CWorldDefinition& AddChildWithText(const std::string& tag, const std::string& text);

    const std::string& Tag() const { return tag_; }
    const std::string& Name() const { return name_; }
    const std::string& Text() const { return text_; }
    size_t ChildCount() const { return children_.size(); }
    const CWorldDefinition* Child(size_t index) const {
        return index < children_.size() ? children_[index].get() : nullptr;
    }
    // The first child whose tag equals `tag` without regard to case; null for none.
    const CWorldDefinition* FindChild(const std::string& tag) const;

    // The tree depth first, one line per element: "tag | name | text", indented two spaces per depth.
    std::string Dump() const;

  private:
    void DumpInto(std::string& out, int depth) const;

    std::string tag_;
    std::string name_;
    std::string text_;
    std::vector<std::unique_ptr<CWorldDefinition>> children_;
};

}  // namespace Kaim
