/*
 * Keeps places under names and turns a name into a world point. Reading makes one entry per array
 * item, the entries on the heap and each position object in the bank's arena, so the two are given
 * back differently. References are looked up in a later pass over the entries that reading made.
 */
#include "game/characters/body/ik/look_at_setup_list.h"

#include <cstring>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/object_banks.h"
#include "game/world/scene/position.h"

namespace {

// Anything but a single string with a value gives empty text, not null, so Find can hand each name
// to strcmp unchecked.
const char* TextOf(const oxXMBNode& node) {
    return node.GetType() == kXmbString && !node.IsArray() && node.HasValue()
               ? reinterpret_cast<const char*>(node.GetValue())
               : "";
}

}  // namespace

void CLookAtSetupList::Read(CResourceBank* bank, const oxXMBNode& node) {
    Clear();
    const oxXMBNode list = node.GetChildByName("LootAtTargetsSetups");
    if (!list.IsArray() || list.GetArraySize() <= 0) return;
    const int32_t n = list.GetArraySize();
    entries = new (std::nothrow) CLookAtSetupEntry[static_cast<size_t>(n)];
    if (!entries) {
        lost = n;
        return;
    }
    // The count includes entries that end up without a position: of 5 items with one failed arena
    // allocation, count is 5 and lost is 1, whereas a failed entry array leaves count 0 and lost
    // 5.
    count = n;
    for (int32_t i = 0; i < n; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        CLookAtSetupEntry& entry = entries[i];
        entry.name = TextOf(item.GetChildByName("SetupName"));
        void* room = ArenaAllocAligned(bank, sizeof(CPositionChoice), alignof(CPositionChoice));
        if (!room) {
            ++lost;
            continue;
        }
        entry.position = new (room) CPositionChoice();
        entry.position->Read(bank, item.GetChildByName("LookAt"));
    }
}

void CLookAtSetupList::Resolve(CResourceBank* bank) {
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].position) entries[i].position->Resolve(bank);
}

void CLookAtSetupList::Unresolve() {
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].position) entries[i].position->Unresolve();
}

void CLookAtSetupList::Clear() {
    for (int32_t i = 0; i < count; ++i) {
        CPositionChoice* position = entries[i].position;
        if (!position) continue;
        // Placement new built the object, so it is destroyed by hand, not with delete, and Release
        // has to run while it is still alive.
        position->Release();
        position->~CPositionChoice();  // the bank's arena keeps the memory
    }
    delete[] entries;
    entries = nullptr;
    count = 0;
    lost = 0;
}

const CLookAtSetupEntry* CLookAtSetupList::Find(const char* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(entries[i].name, name) == 0) return &entries[i];
    return nullptr;
}

bool CLookAtSetupList::PointOf(const char* name, Vec4& point) const {
    const CLookAtSetupEntry* entry = Find(name);
    if (!entry || !entry->position) return false;
    Mat44 m;
    entry->position->GetMatrix(m);
    point = {m.r[3].x, m.r[3].y, m.r[3].z, 1.0f};
    return true;
}
