/*
 * Holds the link-type pairing rules and the life of an object's link-point array. Reading builds
 * the array from an XMB node, with one point per item; resolving a point readies its offset and
 * leaves it holding nothing; clearing destroys the points again. The arena owns the memory, so
 * nothing here frees it.
 */
#include "game/inventory/objects/object_links.h"

#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

int32_t LinkCounterpart(int32_t type) {
    switch (type) {
        case 0:
            return 3;
        case 1:
            return 4;
        case 2:
            return 5;
        case 3:
            return 0;
        case 4:
            return 1;
        case 5:
            return 2;
        default:
            return kLinkTypeNone;
    }
}

int32_t LinkPairIndex(int32_t type) {
    // The range test comes first because the remainder alone would put 6 in pair 0. For example, 1
    // and 4 both give 1.
    if (type >= 0 && type <= 5) return type % 3;
    return kLinkTypeNone;
}

void CObjectLinkPoint::Read(CResourceBank* owner, const oxXMBNode& node) {
    linkType = XmbReadInt(node, "Type", kLinkTypeNone);
    transformOffset.ReadChoice(owner, node.GetChildByName("TransformOffset"));
}

void CObjectLinkPoint::Clear() {
    transformOffset.Release();
}

void CObjectLinkPoint::Resolve(CResourceBank* owner) {
    transformOffset.Resolve(owner);
    DetachObject();
}

void CObjectLinkPoint::Unresolve() {
    transformOffset.Unresolve();
}

void ReadLinkPoints(CResourceBank* owner, const oxXMBNode& node, CObjectLinkPoints& array) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Whatever the array held is dropped here without destruction, so a filled array has to pass
    // through ClearLinkPoints before it is read again.
    array = CObjectLinkPoints();
    const int32_t size = node.GetArraySize();
    if (size <= 0) return;
    auto* items = static_cast<CObjectLinkPoint*>(
        ArenaAllocAligned(owner, sizeof(CObjectLinkPoint) * size_t(size), alignof(CObjectLinkPoint)));
    if (!items) {
        ObjectLog().Error("Inventory object: no room for %d link points in the bank's arena\n", size);
        return;
    }
    array.capacity = uint32_t(size);
    array.count = uint32_t(size);
    array.items = items;
    for (int32_t i = 0; i < size; ++i) {
        // Arena memory is raw, so each point must be constructed before its virtual Read can be
        // called.
        new (&items[i]) CObjectLinkPoint();
        items[i].Read(owner, node.GetArrayItem(i));
    }
}

void ClearLinkPoints(CObjectLinkPoints& array) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The test precedes the decrement, so a count of 3 visits 2, 1, 0 and a count of 0 visits
    // nothing, without the unsigned index wrapping.
    for (uint32_t i = array.count; i-- > 0;) {
        array.items[i].Clear();
        array.items[i].~CObjectLinkPoint();
    }
    array = CObjectLinkPoints();
}
