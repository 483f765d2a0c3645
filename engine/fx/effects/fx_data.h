// Effect data records as the banks store them, and the effect object that makes one effect block usable.
//
// A kind-1681 effect block is 16 bytes {u16 6, u16 1, u32 root offset, u32 byte size, u32 0} followed by
// the records. Every record starts with a 0x90-byte common part (local matrix, 64-bit id, type id, loop
// count, track id, three track slots, name) and goes on with its type's part. Child arrays and child
// records are named by byte offsets from the block's start, and stay offsets: the effect object checks
// every one of them once (inside the block, on a 4-byte boundary, no record its own ancestor) when it
// fixes the block up, and the nodes resolve them through it. What binding hands over (track chunks,
// particle images, sound data) lives in the object's side table, one entry per record; the record's eight
// spare bytes at 0x88 hold the address of its entry.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

struct oxFxTypeDesc;

// Binding kinds, first character most significant.
inline constexpr uint32_t kFxKindTrack = 0x2E54524B;      // '.TRK'
inline constexpr uint32_t kFxKindParticles = 0x2E505254;  // '.PRT'
inline constexpr uint32_t kFxKindSound = 0x2E534E44;      // '.SND'
inline constexpr uint32_t kFxKindMaterial = 0x2E4D4154;   // '.MAT'

inline constexpr uint16_t kFxBlockType = 6;
inline constexpr uint32_t kFxBlockHeader = 16;
inline constexpr uint32_t kFxRecordCommon = 0x90;
inline constexpr uint32_t kFxCompositeMaxChildren = 8;

// Offsets of the common part and the type parts.
enum : uint32_t {
    kFxDataId = 0x40,
    kFxDataTypeId = 0x48,
    kFxDataLoopCount = 0x4C,
    kFxDataTrackId = 0x50,
    kFxDataName = 0x68,
    kFxDataSide = 0x88,
    kFxDataDuration = 0x90,        // Blank, Composite
    kFxCompositeCount = 0x94,      // u32
    kFxCompositeChildren = 0x98,   // offset of 12-byte {data offset, start, end}
    kFxRandomNoRepeat = 0x90,      // u8
    kFxRandomCount = 0x94,         // u32
    kFxRandomSeed = 0x98,          // u32, rewritten at run time
    kFxRandomWeightSum = 0x9C,     // f32
    kFxRandomChoices = 0xA0,       // offset of 8-byte {data offset, weight}
    kFxRandomPrevious = 0xA4,      // u32, rewritten at run time
    kFxSelectorCount = 0x90,       // u32
    kFxSelectorEntries = 0x94,     // offset of 8-byte {data offset, key}
    kFxSelectorDefaultKey = 0xA0,  // u32, MaterialSelector
    kFxParticlesId = 0x90,         // u64
    kFxSoundId = 0x90,             // u64
    kFxSoundGain = 0x9C,
    kFxSoundPitch = 0xA0,
    kFxSoundVolumeSpread = 0xA4,
    kFxSoundPitchSpread = 0xA8,
    kFxSoundCone = 0xAC,       // 2 x f32, doubled for the voice, then a third
    kFxSoundDistances = 0xB8,  // 3 x f32
    kFxSoundFactor = 0xC8,
    kFxSoundWord = 0xCC,
};

// What binding and fixup keep for one record.
struct oxFxDataSide {
    uint8_t* base = nullptr;  // the block
    uint32_t blockSize = 0;
    // The track chunks ("FXES", "DATA", "IDS!") and their sizes.
    const uint8_t* trackFxes = nullptr;
    const uint8_t* trackData = nullptr;
    const uint8_t* trackIds = nullptr;
    uint32_t trackDataSize = 0;
    uint32_t trackIdsSize = 0;
    // A Particles record's bound image, a Sound record's bound sound data.
    const void* bound = nullptr;
    uint32_t boundSize = 0;
    // Set once a keyless curve of the bound track has been reported (nodes of the record are set up on
    // whichever thread creates them; each bound track is reported once).
    mutable std::atomic<bool> keylessReported{false};
};

// A data record: the bytes of the block. Read through the accessors (records lie on 4-byte boundaries).
struct oxFxData {
    uint8_t bytes[kFxRecordCommon];

    template <class T>
    T Get(uint32_t offset) const {
        T v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(this) + offset, sizeof v);
        return v;
    }
    template <class T>
    void Set(uint32_t offset, T v) {
        std::memcpy(reinterpret_cast<uint8_t*>(this) + offset, &v, sizeof v);
    }
    const float* Matrix() const { return reinterpret_cast<const float*>(this); }
    uint64_t Id() const { return Get<uint64_t>(kFxDataId); }
    uint32_t TypeId() const { return Get<uint32_t>(kFxDataTypeId); }
    uint32_t LoopCount() const { return Get<uint32_t>(kFxDataLoopCount); }
    const char* Name() const { return reinterpret_cast<const char*>(this) + kFxDataName; }
    oxFxDataSide* Side() const { return Get<oxFxDataSide*>(kFxDataSide); }
    // The record at a block offset that fixup accepted (offsets inside the record are the block's).
    oxFxData* At(uint32_t offset) const { return reinterpret_cast<oxFxData*>(Side()->base + offset); }
};

// The size a record of the type needs (0 for a type not known here).
uint32_t FxRecordSize(uint32_t typeId);

// One effect block made usable: copied onto a 16-byte boundary, fixed up, its side table.
class oxFxEffectObject {
  public:
    // Null (and the reason logged through the library) when the block is refused.
    static oxFxEffectObject* Create(const uint8_t* block, uint32_t size);
    static void Destroy(oxFxEffectObject* object);

    oxFxData* Root() const { return root_; }
    uint32_t Size() const { return size_; }

  private:
    bool Fixup(uint32_t offset, uint32_t depth, const char** why);

    std::vector<uint64_t> storage_;
    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
    oxFxData* root_ = nullptr;
    std::deque<oxFxDataSide> sides_;
    std::vector<uint32_t> fixed_;  // offsets of the records fixed up
    std::vector<uint8_t> marks_;   // per 4-byte offset: on the way down, fixed up
    uint32_t references_ = 0;
    friend struct oxFxDataAccess;
};

// The block's effect type (the u16 at 0): 6 for blocks that carry an effect object.
inline uint16_t FxBlockType(const uint8_t* block, uint32_t size) {
    uint16_t type = 0;
    if (block && size >= 2) std::memcpy(&type, block, 2);
    return type;
}

namespace oxFxDataOps {
// Offers an item to the children of a parent record: '.TRK' with the child's track id parses the item
// into the child's track, any other kind goes to the child's own bind hook.
void BindData(oxFxData* data, const void* item, int32_t size, uint32_t kind, uint32_t idLow, uint32_t idHigh);
// Fills the three track slots from an item of size bytes; -1 (size unknown) binds nothing.
void ParseTrack(oxFxData* data, const void* item, int32_t size);
// Loop count back to the type's default (0: the record plays once).
void ResetLoopCount(oxFxData* data);
// The child records of a parent record with their stride (12 or 8) and the count; an empty span for
// other records.
struct ChildSpan {
    const uint8_t* entries = nullptr;
    uint32_t count = 0;
    uint32_t stride = 0;
};
ChildSpan Children(const oxFxData* data);
oxFxData* ChildAt(const oxFxData* data, const ChildSpan& span, uint32_t i);
}  // namespace oxFxDataOps
