// Fuzzes the contents chunk's reader: a container of one slot per content kind (read from a fixed data
// tree) restores from a "GCN" chunk whose payload is the input. Whatever the payload, the restore reads
// within it, restores nothing or every record whole, and leaves each content consistent: no negative
// amount, a sub-type of its kind or none, at most 256 bullet states and no stick lit above its count, and
// a used volume within the capacity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/core/progress/chunk_stream.h"
#include "game/inventory/contents/content_kinds.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

std::vector<uint8_t> ContainerImage() {
    std::string slots;
    for (int type = 0; type < 9; ++type) {
        if (!slots.empty()) slots += ",";
        slots += R"({"children": [{"name": "Content", "type": "Content", "children": [
            {"name": "if", "type": "ContentTypeIf", "children": [
                {"name": "Type", "type": "SINT32", "value": )" +
                 std::to_string(type) + R"(}]},
            {"name": "then", "type": "Then", "children": [
                {"name": "StartingSubType", "type": "SINT32", "value": 0},
                {"name": "StartingNumUnits", "type": "SINT32", "value": 2}]}]}]})";
    }
    const std::string json = R"({"name": "Item", "type": "Item", "children": [
        {"name": "Contents", "type": "ContentSlot", "array": true, "values": [)" +
                             slots + R"(]},
        {"name": "SlotCapacity", "type": "SINT32", "value": 100}]})";
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    if (!ParseJson(json, &value, &error) || !XmbTreeFromJson(value, &tree, &error) ||
        !WriteXmbImage(tree, false, &image, &error))
        std::abort();
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> image = ContainerImage();
    zorva::fuzz::ArenaBanks banks;
    CObjectContents contents;
    contents.Read(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    contents.Resolve(nullptr);
    if (contents.SlotCount() != 9) std::abort();
    CChunkWriter stream;
    if (!stream.Create(8192) || !stream.BeginChunk(kContentsSaveTag, kContentsSaveVersion, true))
        std::abort();
    std::vector<uint32_t> words((size < 6000 ? size : 6000) / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
                   uint32_t(data[4 * i + 3]) << 24;
    stream.WriteWords(words.data(), words.size());
    stream.EndChunk();
    contents.RestoreContext(stream);
    for (uint32_t i = 0; i < contents.SlotCount(); ++i) {
        const CObjectContent* content = contents.GetContentAt(i);
        if (!content) std::abort();
        if (content->amount < 0 || content->subType < 0 || content->subType > content->GetNoneSubType())
            std::abort();
        if (content->type == ECONTENT_TYPE_Ammo &&
            static_cast<const CAmmoContent*>(content)->bulletCount > CAmmoContent::kMaxBullets)
            std::abort();
        if (content->type == ECONTENT_TYPE_Stick) {
            const auto* stick = static_cast<const CStickContent*>(content);
            for (int32_t unit = stick->GetUnitCount(); unit < 32; ++unit)
                if (stick->litMask & (1u << unit)) std::abort();
        }
    }
    if (contents.counter && contents.counter->current > contents.counter->maxNum) std::abort();
    contents.Clear();
    return 0;
}
