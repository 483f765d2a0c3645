// Fuzzes the hero inventory's "INV" reader: an inventory with four inventory objects its bank holds (ids 1
// to 4: a bottle of slot type 2, a clip of slot type 1, a lamp of slot type 3, a phone) restores its pockets
// from a chunk whose payload is the input. Whatever the payload, the restore reads within it, fills
// nothing from a count other than 12, puts no object into two pockets and none into a pocket of another slot
// type, and saves again a chunk of the count 12 with the restored mask.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/core/progress/chunk_stream.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/objects/behaviors/behavior_services.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Takes the comma-separated JSON of an item's fields, without enclosing brackets, wraps it in an
// "Item" node and turns it into a binary data tree image. The texts passed in are fixed, so a
// failed step means a broken harness and aborts.
std::vector<uint8_t> Image(const std::string& fields) {
    const std::string json = R"({"name": "Item", "type": "Item", "children": [)" + fields + "]}";
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    if (!ParseJson(json, &value, &error) || !XmbTreeFromJson(value, &tree, &error) ||
        !WriteXmbImage(tree, false, &image, &error))
        std::abort();
    return image;
}

// Gives two sibling fields for Image: the variant that selects the object type with sub-type 0,
// and the slot type. Object(2, 2) is type 2 in slot type 2.
std::string Object(int type, int slot) {
    return R"({"name": "ObjectType", "type": "ObjectTypeVariant", "children": [
        {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           std::to_string(type) + R"(}]},
        {"name": "then", "type": "ObjectSubType", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": 0}]}]},
        {"name": "EInventorySlotType", "type": "SINT32", "value": )" +
           std::to_string(slot) + "}";
}

// Stands in for the game's world during a run. Lookups ignore the bank, so a null one works, and
// an id outside the map gives null, which lets a payload name any id.
class Objects final : public CBehaviorWorld {
  public:
    CEntity* FindEntity(CResourceBank*, uint64_t id) override {
        auto it = entities.find(id);
        return it == entities.end() ? nullptr : it->second;
    }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
    // Holds plain pointers; the run's unique_ptrs own the objects.
    std::map<uint64_t, CEntity*> entities;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once and reused by every input. Entry 0 is the inventory's own data, and entries 1 to
    // 4 are the objects with those ids.
    static std::vector<uint8_t> images[5] = {
        Image(R"({"name": "Inventory", "type": "InventoryData", "children": [
            {"name": "ObjectsPools", "type": "UINT64", "array": true, "values": []}]})"),
        Image(Object(2, 2)),
        Image(Object(23, 1)),
        Image(Object(1, 3)),
        Image(Object(34, 1)),
    };
    zorva::fuzz::ArenaBanks banks;
    Objects world;
    SetBehaviorWorld(&world);
    {
        std::unique_ptr<CInventoryObject> objects[4];
        for (int i = 0; i < 4; ++i) {
            objects[i] = std::make_unique<CInventoryObject>();
            objects[i]->classDesc = &CInventoryObject::s_ClassDesc;
            objects[i]->Load(nullptr, oxXMBNode::InitFromBuffer(images[i + 1].data(), images[i + 1].size()));
            // Set after Load so that the id matches the map key whatever was read: objects[0]
            // comes from images[1] and gets id 1.
            objects[i]->id = uint64_t(i + 1);
            world.entities[uint64_t(i + 1)] = objects[i].get();
        }
        CHeroInventory inventory;
        inventory.classDesc = &CHeroInventory::s_ClassDesc;
        inventory.Load(nullptr, oxXMBNode::InitFromBuffer(images[0].data(), images[0].size()));
        if (!inventory.data) std::abort();
        CChunkWriter stream;
        if (!stream.Create(8192) || !stream.BeginChunk(kInventorySaveTag, kInventorySaveVersion, true))
            std::abort();
        // At most 256 words are taken, and a tail shorter than a word is dropped: 10 bytes give 2
        // words.
        std::vector<uint32_t> words((size < 1024 ? size : 1024) / 4);
        // Words are put together low byte first, so an input means the same on any host.
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 |
                       uint32_t(data[4 * i + 2]) << 16 | uint32_t(data[4 * i + 3]) << 24;
        stream.WriteWords(words.data(), words.size());
        stream.EndChunk();
        inventory.RestoreContext(stream);
        // A full payload is the count, the mask and three words per pocket: 2 + 3 * 12 = 38 words,
        // or 152 input bytes. Longer ones qualify too.
        const bool counted =
            words.size() >= 2 + 3 * kInventoryPockets && words[0] == uint32_t(kInventoryPockets);
        if (!counted && inventory.CountOccupiedPockets() != 0) std::abort();
        for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket) {
            const CInventoryObject* object = inventory.PocketObject(pocket);
            if (!object) continue;
            // The phone, type 34, shares slot type 1 with the clip, so the slot comparison alone
            // would let it through; its type is tested as well.
            if (object->slotType != inventory.PocketSlotType(pocket) || object->objectType == 34)
                std::abort();
            // Starting at pocket + 1 compares each pair of pockets once.
            for (int32_t other = pocket + 1; other < kInventoryPockets; ++other)
                if (inventory.PocketObject(other) == object) std::abort();
        }
        CChunkWriter again;
        if (!again.Create(8192)) std::abort();
        inventory.SaveContext(again);
        // The save goes to a fresh stream, so the chunk found here cannot be the input's.
        const uint32_t* chunk = again.FindChunk(nullptr, kInventorySaveTag, again.CurrentChunk());
        if (!chunk || ChunkLengthOf(chunk) != kInventorySaveWords || chunk[kChunkHeaderWords] != 12u)
            std::abort();
        // The mask follows the count. It is compared only for a counted payload, since a shorter
        // one may have no words[1].
        if (counted && chunk[kChunkHeaderWords + 1] != words[1]) std::abort();
        inventory.ClearRuntime();
        for (auto& object : objects)
            object->ClearRuntime();
    }
    // Runs after the inner block, so the inventory and objects are destroyed with the world still
    // set, and no pointer to this local outlives the call.
    SetBehaviorWorld(nullptr);
    return 0;
}
