// Data-tree reader: adopts any image (either byte order) and walks every child and element it
// reaches, reading every value.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"

namespace {

void Walk(const oxXMBNode& n, int depth, int* budget) {
    if (depth > 12 || --*budget < 0) return;
    (void)n.GetTypeName();
    // Summed unsigned: reading every value is the point, and the values may be anything.
    (void)(static_cast<uint64_t>(n.GetBool()) + n.GetUInt8() + static_cast<uint64_t>(n.GetInt16()) +
           n.GetUInt16() + static_cast<uint64_t>(n.GetInt32()) + n.GetUInt32() + n.GetUInt64());
    (void)n.GetFloat();
    if (const uint8_t* s = n.GetData(); s && n.GetType() == kXmbString && !n.IsArray()) {
        (void)std::strlen(reinterpret_cast<const char*>(s));
    }
    (void)XmbReadInt(n, "X", 1);
    (void)ReadPropertyU64(n, "Hashcodes");
    (void)XmbReadFirstIntDefault(n, 2);
    for (int32_t i = 0; i < n.GetArraySize() && i < 64; ++i)
        Walk(n.GetArrayItem(i), depth + 1, budget);
    oxXMBNode::ChildIterator it;
    it.Begin(n);
    for (int32_t i = 0; i < n.GetChildCount() && i < 64; ++i, it.Next()) {
        Walk(it.Current(), depth + 1, budget);
        (void)n.GetChildDeclaredTypeName(i);
        Walk(n.GetChildByName(n.GetChild(i).GetName()), depth + 1, budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    int budget = 4000;
    Walk(oxXMBNode::InitFromBuffer(image.data(), image.size()), 0, &budget);
    return 0;
}
