#include "game/objects/resource.h"

#include <atomic>
#include <cstring>

#include "engine/platform/xmb/xmb_node.h"

namespace {

// Child positions of "__Hc" and "__Name" in the last node that held them, -1 until found. Every reader
// checks the name at the remembered position before trusting it, so a node of another layout reads its
// own children (and is remembered in turn).
std::atomic<int32_t> g_HashPosition{-1};
std::atomic<int32_t> g_NamePosition{-1};

oxXMBNode NamedChild(const oxXMBNode& node, std::atomic<int32_t>& position, const char* key) {
    int32_t at = position.load(std::memory_order_relaxed);
    if (at >= 0) {
        oxXMBNode child = node.GetChild(at);
        if (child.HasValue() && std::strcmp(child.GetName(), key) == 0) return child;
    }
    at = node.FindChild(key);
    if (at < 0) return oxXMBNode();
    position.store(at, std::memory_order_relaxed);
    return node.GetChild(at);
}

}  // namespace

void CResource::ReadNameAndHash(CResourceBank* owner, const oxXMBNode& node) {
    bank = owner;
    oxXMBNode hash = NamedChild(node, g_HashPosition, "__Hc");
    id = hash.HasValue() && !hash.IsArray() ? hash.GetUInt64() : 0;
    oxXMBNode nameNode = NamedChild(node, g_NamePosition, "__Name");
    const uint8_t* text = nameNode.GetType() == kXmbString ? nameNode.GetValue() : nullptr;
    name = text ? reinterpret_cast<const char*>(text) : "";
}
