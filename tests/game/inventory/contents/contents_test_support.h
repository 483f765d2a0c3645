// Shared by the contents tests: containers read from small JSON trees, and an owner object the test
// describes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/inventory/contents/content_kinds.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {

// One "Contents" element of the content type holding the JSON keys.
inline std::string Slot(int type, const std::string& keys) {
    // The element is a variant: "if" holds the type that selects the content, "then" the keys for
    // it. The keys are spliced in as given, so the caller joins several with commas; an empty
    // string leaves an empty child list, as the blood pack test uses.
    return R"({"children": [{"name": "Content", "type": "Content", "children": [
        {"name": "if", "type": "ContentTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           std::to_string(type) + R"(}]},
        {"name": "then", "type": "ContentThen", "children": [)" +
           keys + "]}]}]}";
}
inline std::string IntKey(const char* name, int value) {
    return std::string(R"({"name": ")") + name + R"(", "type": "SINT32", "value": )" + std::to_string(value) +
           "}";
}
inline std::string FloatKey(const char* name, float value) {
    // std::to_string prints a float with six decimals: 2.0f becomes 2.000000, and a value far
    // below a millionth is written as zero.
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}
// "UnitSlotVolumes" of {sub-type, slots} pairs.
inline std::string Volumes(const std::vector<std::pair<int, int>>& volumes) {
    std::string items;
    for (const auto& [sub, slots] : volumes) {
        // The comma goes before all but the first element: {{0, 1}, {1, 1}} gives two elements and
        // one comma, and an empty list gives an empty array.
        if (!items.empty()) items += ",";
        items += R"({"children": [)" + IntKey("SubType", sub) + "," + IntKey("NumSlotsNeeded", slots) + "]}";
    }
    return R"({"name": "UnitSlotVolumes", "type": "UnitSlotVolume", "array": true, "values": [)" + items +
           "]}";
}
inline std::string FlagsKey(const char* name, int flags) {
    // Unlike IntKey, the word is wrapped in an array of one value.
    return std::string(R"({"name": ")") + name + R"(", "type": "SINT32", "array": true, "values": [)" +
           std::to_string(flags) + "]}";
}
// "SpawnObjectType": an object-type condition.
inline std::string SpawnType(int type, int subType) {
    return R"({"name": "SpawnObjectType", "type": "ObjectTypeCondition", "children": [
        {"name": "AdvancedType", "type": "ObjectTypeVariant", "children": [
            {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           std::to_string(type) + R"(}]},
            {"name": "then", "type": "ObjectSubType", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": )" +
           std::to_string(subType) + "}]}]}]}";
}

// An owner of a container: its kind, flags and contents as the test sets them; the events it heard.
class FakeContentsOwner : public IContentsOwner {
  public:
    int16_t ContentsObjectType() const override { return objectType; }
    int16_t ContentsObjectSubType() const override { return objectSubType; }
    uint32_t ContentsObjectFlags() const override { return flags; }
    CObjectContents* OwnContents() override { return contents; }
    Mat44 ContentsWorldMatrix() const override { return matrix; }
    bool HearsContentEvents() const override { return inventoryObject; }
    void OnContentEvent(int32_t code, void* datum = nullptr) override {
        // The two lists grow in step, so data[i] is the datum that came with events[i]. A test
        // that clears one must clear the other.
        events.push_back(code);
        data.push_back(datum);
    }

    int16_t objectType = -1, objectSubType = -1;
    uint32_t flags = 0;
    CObjectContents* contents = nullptr;
    Mat44 matrix = kMat44Identity;
    bool inventoryObject = true;
    std::vector<int32_t> events;
    std::vector<void*> data;
};

class ContentsTest : public ObjectModelTest {
  protected:
    // Clears all the containers before the vector frees the first of them. Containers can be
    // linked to one another, and clearing one reaches into the container it is linked to.
    ~ContentsTest() override {
        for (auto& contents : made)
            contents->Clear();
    }
    // A container read from the slots and the further container keys, resolved for the owner.
    template <class Contents = CObjectContents>
    Contents& Make(const std::vector<std::string>& slots, int capacity, const std::string& more = "",
                   IContentsOwner* owner = nullptr) {
        std::string items;
        for (const std::string& slot : slots)
            items += (items.empty() ? "" : ",") + slot;
        std::string fields = R"({"name": "Contents", "type": "ContentSlot", "array": true, "values": [)" +
                             items + "]}," + IntKey("SlotCapacity", capacity);
        if (!more.empty()) fields += "," + more;
        // Kept in the fixture so that the bytes outlive this call. When the outer vector grows it
        // moves the inner ones, which leaves their heap buffers where they are.
        images.push_back(ItemTree(fields));
        auto made_contents = std::make_unique<Contents>();
        // Taken before the move below, which leaves the local pointer null. The object itself
        // stays on the heap, so the returned reference holds while later calls grow the list.
        Contents& contents = *made_contents;
        made.push_back(std::move(made_contents));
        // Reading comes first: resolving for the owner works on the slots just read. The owner may
        // be null, which is the default.
        contents.Read(nullptr, Root(images.back()));
        contents.Resolve(owner);
        return contents;
    }

    FakeBanks banks;
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::unique_ptr<CObjectContents>> made;
};

}  // namespace zorva::test
