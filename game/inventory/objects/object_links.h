// The points at which an inventory object holds other inventory objects, and the rules that pair the link
// types. Link types 0, 1 and 2 pair with 3, 4 and 5; 6 and the "no type" value 7 pair with nothing.
//
// The link-point array lives in the loading bank's arena and is never freed element by element.
// Main thread only, as every entity.
#pragma once

#include <cstdint>

#include "game/world/scene/position.h"

class CInventoryObject;
class CResourceBank;
class oxXMBNode;

inline constexpr int32_t kLinkTypeNone = 7;
inline constexpr int32_t kLinkTypeCount = 7;  // types 0..6 name a link; 7 names none

// 0<->3, 1<->4, 2<->5; every other value has the counterpart 7.
int32_t LinkCounterpart(int32_t type);
// 0 for 0 and 3, 1 for 1 and 4, 2 for 2 and 5; 7 for every other value.
int32_t LinkPairIndex(int32_t type);

class CObjectLinkPoint {
  public:
    virtual ~CObjectLinkPoint() = default;
    // "Type" (7 when absent), then "TransformOffset" as a position choice.
    virtual void Read(CResourceBank* owner, const oxXMBNode& node);
    virtual void Clear();
    // The position resolved, then no object attached.
    virtual void Resolve(CResourceBank* owner);
    virtual void Unresolve();
    virtual void DetachObject() { attached = nullptr; }

    int32_t linkType = kLinkTypeNone;
    CPositionChoice transformOffset;  // where the attached object sits relative to the holder
    CInventoryObject* attached = nullptr;
};

struct CObjectLinkPoints {
    uint32_t capacity = 0;
    uint32_t count = 0;
    CObjectLinkPoint* items = nullptr;

    CObjectLinkPoint* begin() const { return items; }
    CObjectLinkPoint* end() const { return items ? items + count : nullptr; }
};

// One link point per item of the array node, from the owner's arena, each read from its item. An arena
// that cannot hold the array leaves it empty (logged).
void ReadLinkPoints(CResourceBank* owner, const oxXMBNode& node, CObjectLinkPoints& array);
// Every element cleared and destroyed, last to first; the array emptied (the memory stays with the arena).
void ClearLinkPoints(CObjectLinkPoints& array);
