/*
 * Turns a raw effect block into records that nodes can read, and refuses blocks whose offsets do
 * not hold up. Create copies the block, then Fixup walks from the root down, gives a record its
 * side entry before Children reads its child array, and runs the type's fixup hook once the
 * children are done. BindData and ChildAt do not check record offsets again and lean on that walk.
 * Types have to be registered with the library beforehand, since an unknown type id refuses the
 * whole block.
 */
#include "engine/fx/effects/fx_data.h"

#include <algorithm>

#include "engine/fx/effects/fx_library.h"
#include "engine/fx/effects/fx_types.h"
#include "engine/fx/oxfx.h"

namespace {

// Deeper trees than this are refused: no effect nests so far, and the walks recurse.
constexpr uint32_t kMostDepth = 32;
// Child references followed in one block: records may share children, and a block of shared child arrays
// could otherwise ask for a walk of billions of steps.
constexpr uint32_t kMostReferences = 65536;
// States in marks_: 0 is not seen yet, kVisiting is a parent on the path to the current record,
// kFixed is finished.
constexpr uint8_t kVisiting = 1;
constexpr uint8_t kFixed = 2;

constexpr uint32_t kTagFxes = 0x53455846;  // "FXES" as it lies in memory
constexpr uint32_t kTagData = 0x41544144;  // "DATA"
constexpr uint32_t kTagIds = 0x21534449;   // "IDS!"

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool IsParentType(uint32_t typeId) {
    return typeId == oxFxComposite::s_Type.typeId || typeId == oxFxRandom::s_Type.typeId ||
           typeId == oxFxMaterialSelector::s_Type.typeId || typeId == oxFxLanguageSelector::s_Type.typeId;
}

}  // namespace

uint32_t FxRecordSize(uint32_t typeId) {
    oxFxTypeDesc* type = oxFxLib::FindType(typeId);
    return type ? type->recordSize : 0;
}

namespace oxFxDataOps {

// Needs the record's side entry, which holds the base that the array offset is added to; without
// one the span stays empty. A count of zero leaves entries null, so no pointer is formed from an
// offset that Fixup does not check.
ChildSpan Children(const oxFxData* data) {
    ChildSpan span;
    if (!data || !data->Side()) return span;
    const uint32_t type = data->TypeId();
    uint32_t countAt = 0, arrayAt = 0;
    if (type == oxFxComposite::s_Type.typeId) {
        countAt = kFxCompositeCount, arrayAt = kFxCompositeChildren, span.stride = 12;
    } else if (type == oxFxRandom::s_Type.typeId) {
        countAt = kFxRandomCount, arrayAt = kFxRandomChoices, span.stride = 8;
    } else if (type == oxFxMaterialSelector::s_Type.typeId || type == oxFxLanguageSelector::s_Type.typeId) {
        countAt = kFxSelectorCount, arrayAt = kFxSelectorEntries, span.stride = 8;
    } else {
        return span;
    }
    span.count = data->Get<uint32_t>(countAt);
    span.entries = span.count ? data->Side()->base + data->Get<uint32_t>(arrayAt) : nullptr;
    return span;
}

// Reads the first word of the entry, the child's offset: entry 2 of a Composite lies 24 bytes into
// the array.
oxFxData* ChildAt(const oxFxData* data, const ChildSpan& span, uint32_t i) {
    if (i >= span.count) return nullptr;
    return data->At(Load32(span.entries + size_t(span.stride) * i));
}

// Chunks are {tag, length, payload} back to back: one at 0 with length 16 has its payload at 8,
// and the next starts at 24. The slots point into the item, which has to outlive their use. They
// are cleared first, so a null item or an unknown size unbinds the old track.
void ParseTrack(oxFxData* data, const void* item, int32_t size) {
    oxFxDataSide* side = data ? data->Side() : nullptr;
    if (!side) return;
    side->trackFxes = side->trackData = side->trackIds = nullptr;
    side->trackDataSize = side->trackIdsSize = 0;
    side->keylessReported.store(false);
    // An item of unknown size is not walked: nothing would say where it ends.
    if (!item || size < 0) return;
    const auto* p = static_cast<const uint8_t*>(item);
    const uint64_t end = uint64_t(size);
    for (uint64_t at = 0; at + 8 <= end;) {
        const uint32_t tag = Load32(p + at), length = Load32(p + at + 4);
        const uint8_t* payload = p + at + 8;
        // Summed in 64 bits, so a huge length cannot wrap past the test. A chunk that runs over
        // the end stops the walk; chunks found before it stay bound.
        if (at + 8 + length > end) break;
        if (tag == kTagFxes) {
            side->trackFxes = payload;
        } else if (tag == kTagData) {
            side->trackData = payload;
            side->trackDataSize = length;
        } else if (tag == kTagIds) {
            side->trackIds = payload;
            side->trackIdsSize = length;
        } else {
            break;  // "EOF!" or an unknown tag
        }
        at += 8 + uint64_t(length);
    }
}

void BindData(oxFxData* data, const void* item, int32_t size, uint32_t kind, uint32_t idLow,
              uint32_t idHigh) {
    const ChildSpan span = Children(data);
    const uint64_t id = uint64_t(idHigh) << 32 | idLow;
    for (uint32_t i = 0; i < span.count; ++i) {
        oxFxData* child = ChildAt(data, span, i);
        // Several children may share a track id, so the loop goes on after a match.
        if (kind == kFxKindTrack) {
            if (id == child->Get<uint64_t>(kFxDataTrackId)) ParseTrack(child, item, size);
            continue;
        }
        oxFxTypeDesc* type = oxFxLib::FindType(child->TypeId());
        if (type && type->bindHook) type->bindHook(child, item, size, kind, idLow, idHigh);
    }
}

void ResetLoopCount(oxFxData* data) {
    if (!data) return;
    oxFxTypeDesc* type = oxFxLib::FindType(data->TypeId());
    data->Set<uint32_t>(kFxDataLoopCount, type && type->loopCountHook ? type->loopCountHook() : 0);
}

}  // namespace oxFxDataOps

oxFxData* oxFxLib::FixupData(oxFxData* data) {
    if (!data || !data->Side()) return nullptr;
    oxFxTypeDesc* type = FindType(data->TypeId());
    if (!type) return nullptr;
    // Cleared before the hook runs, so whatever the hook stores here survives.
    data->Set<uint64_t>(kFxDataTrackId, 0);
    oxFxDataSide* side = data->Side();
    side->trackFxes = side->trackData = side->trackIds = nullptr;
    side->trackDataSize = side->trackIdsSize = 0;
    return !type->fixupHook || type->fixupHook(data) ? data : nullptr;
}

// ---- The effect object ------------------------------------------------------------------------------------

oxFxEffectObject* oxFxEffectObject::Create(const uint8_t* block, uint32_t size) {
    const char* why = nullptr;
    if (!block || size < kFxBlockHeader) {
        why = "shorter than its header";
    } else if (FxBlockType(block, size) != kFxBlockType || Load32(block + 12) != 0 ||
               (Load32(block) >> 16) != 1) {
        why = "not an effect block of type 6";
    } else if (Load32(block + 8) > size || Load32(block + 8) < kFxBlockHeader) {
        why = "its byte size is not within the item";
    }
    if (why) {
        g_oxFx.Error("Effect block refused (%s)\n", why);
        return nullptr;
    }
    auto* object = new oxFxEffectObject;
    // The item may be longer than the block; the header's byte size is what gets copied and what
    // the later checks use as their bound.
    object->size_ = Load32(block + 8);
    object->storage_.assign((size_t(object->size_) + 7) / 8, 0);
    object->base_ = reinterpret_cast<uint8_t*>(object->storage_.data());
    std::memcpy(object->base_, block, object->size_);
    object->marks_.assign(object->size_ / 4 + 1, 0);
    const uint32_t root = Load32(block + 4);
    if (!object->Fixup(root, 0, &why)) {
        g_oxFx.Error("Effect block refused (record at %u: %s)\n", root, why);
        delete object;
        return nullptr;
    }
    object->root_ = reinterpret_cast<oxFxData*>(object->base_ + root);
    return object;
}

void oxFxEffectObject::Destroy(oxFxEffectObject* object) {
    if (!object) return;
    // No node may outlive the records it reads.
    for (const uint32_t offset : object->fixed_)
        oxFxLib::DestroyInstancesOfData(reinterpret_cast<oxFxData*>(object->base_ + offset));
    delete object;
}

// Depth-first; true means the record and everything below it is usable. On false the block is
// given up as a whole, so marks and side entries of a half-done walk are not undone.
bool oxFxEffectObject::Fixup(uint32_t offset, uint32_t depth, const char** why) {
    auto refuse = [why](const char* reason) {
        *why = reason;
        return false;
    };
    // Covers the common part alone, enough to read the type id; the type's full size is tested
    // once the type is known.
    if (offset < kFxBlockHeader || offset % 4 != 0 || uint64_t(offset) + kFxRecordCommon > size_)
        return refuse("record outside the block");
    // Counted before the marks are looked at, so repeated references to a shared record use up the
    // limit as well.
    if (++references_ > kMostReferences) return refuse("too many child references");
    uint8_t& mark = marks_[offset / 4];
    if (mark == kFixed) return true;  // shared by parents
    if (mark == kVisiting) return refuse("a record is its own ancestor");
    if (depth > kMostDepth) return refuse("the tree is too deep");
    auto* data = reinterpret_cast<oxFxData*>(base_ + offset);
    oxFxTypeDesc* type = oxFxLib::FindType(data->TypeId());
    if (!type) return refuse("unregistered node type");
    if (uint64_t(offset) + type->recordSize > size_) return refuse("record outside the block");
    // The name is read as a string: it ends inside its 32 bytes.
    reinterpret_cast<uint8_t*>(data)[kFxDataName + 31] = 0;
    // A deque keeps its elements in place when it grows at the end, which the pointers stored in
    // the records depend on.
    sides_.emplace_back();
    oxFxDataSide* side = &sides_.back();
    side->base = base_;
    side->blockSize = size_;
    data->Set<oxFxDataSide*>(kFxDataSide, side);
    if (IsParentType(data->TypeId())) {
        const oxFxDataOps::ChildSpan span = oxFxDataOps::Children(data);
        const uint64_t array = span.count ? uint64_t(span.entries - base_) : 0;
        // The product is 64 bits wide: 0x20000000 entries of 8 bytes would come to 0 in 32 bits
        // and pass.
        if (span.count &&
            (array % 4 != 0 || array < kFxBlockHeader || array + uint64_t(span.count) * span.stride > size_))
            return refuse("child array outside the block");
        mark = kVisiting;
        for (uint32_t i = 0; i < span.count; ++i)
            if (!Fixup(Load32(span.entries + size_t(span.stride) * i), depth + 1, why)) return false;
    }
    // Comes after the children, so a parent's hook meets child records that are already fixed up.
    if (!oxFxLib::FixupData(data)) return refuse("the node type refuses the record");
    mark = kFixed;
    fixed_.push_back(offset);
    return true;
}
