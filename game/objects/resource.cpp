#include "game/objects/resource.h"

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"

void CResource::ReadNameAndHash(CResourceBank* owner, const oxXMBNode& node) {
    bank = owner;
    id = ReadPropertyU64(node, "__Hc");
    oxXMBNode nameNode = node.GetChildByName("__Name");
    const uint8_t* text = nameNode.GetType() == kXmbString ? nameNode.GetValue() : nullptr;
    name = text ? reinterpret_cast<const char*>(text) : "";
}
