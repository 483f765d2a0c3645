// The contents of an inventory object: a container component (`CObjectContents`) that owns one content per
// slot (`CObjectContent`, one class per content kind) and a shared volume counted in units. A bottle holds
// a liquid, a clip its bullets, a lamp its battery, a spray can its gas.
//
// Content types 0-8 (9: none) and their sub-types are script constants; for every type the value equal to
// its sub-type count is its "none" sub-type (nothing chosen, the content empty). A content counts its
// amount in volume units; one unit of a sub-type takes `GetUnitVolume` (sub-type) of them. Counted contents
// share the container's volume counter (maximum = capacity, current = used volume); an own-capacity
// content measures its room against the capacity alone; an unlimited one never runs out and is never
// counted.
//
// Every array and content lives in the arena of the bank that read it and is never freed one by one.
// Main thread only, as the objects that own them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/platform/math/mathlib.h"
#include "game/world/scenario/object_type_condition.h"

class CChunkWriter;
class CChunkReader;
class CResourceBank;
class CObjectContents;
class CEntity;
class oxXMBNode;

// ---- Content types ------------------------------------------------------------------------------------
enum EContentType : int32_t {
    ECONTENT_TYPE_Liquid = 0,
    ECONTENT_TYPE_Ammo = 1,
    ECONTENT_TYPE_Cloth = 2,
    ECONTENT_TYPE_Battery = 3,
    ECONTENT_TYPE_Tape = 4,
    ECONTENT_TYPE_Gas = 5,
    ECONTENT_TYPE_Stick = 6,
    ECONTENT_TYPE_BloodPack = 7,
    ECONTENT_TYPE_AmmoBox = 8,
};
inline constexpr int32_t kContentTypeNone = 9;
inline constexpr int32_t kContentTypeCount = 9;

// The sub-type count of a content type 0-8 (its none sub-type); -1 for any other value.
int32_t GetSubTypeCount(int32_t type);

// Sub-types of the liquids (the others are named where they are used).
inline constexpr int32_t kLiquidWater = 0;
inline constexpr int32_t kLiquidFlammable = 1;
inline constexpr int32_t kLiquidBlood = 2;

// `ContentFlags`.
inline constexpr int32_t kContentUnlimited = 0x1;
inline constexpr int32_t kContentOwnCapacity = 0x2;

// Runtime flags of a container.
inline constexpr int32_t kContentsBreakFxRunning = 0x2;
inline constexpr int32_t kContentsBroken = 0x4;
inline constexpr int32_t kContentsExploding = 0x8;
inline constexpr int32_t kContentsExplosionOver = 0x10;

// The object flag that lets a single-content container be poured out into another as its content.
inline constexpr uint32_t kObjectFlagPoursAsContent = 0x2000;
// The object flag of a lit stick.
inline constexpr uint32_t kObjectFlagLit = 0x10;

// The contents save chunk: 'GCN' version 1 (header word 0x0147434E).
inline constexpr uint32_t kContentsSaveTag = 0x0047434E;
inline constexpr uint8_t kContentsSaveVersion = 1;

// A content key: a content type and a sub-type (-1 in the sub-type: any, where a query says so).
struct CContentKey {
    int16_t type = -1;
    int16_t subType = -1;
};

// What a content asks of the object that owns its container: the object's kind and flags, its own
// contents (for an object being absorbed), where it stands, and the object events a content sends it.
class IContentsOwner {
  public:
    virtual ~IContentsOwner() = default;
    virtual int16_t ContentsObjectType() const = 0;
    virtual int16_t ContentsObjectSubType() const = 0;
    virtual uint32_t ContentsObjectFlags() const = 0;
    virtual CObjectContents* OwnContents() = 0;
    virtual Mat44 ContentsWorldMatrix() const = 0;
    // The owner's name in the log.
    virtual const char* ContentsName() const { return "an object"; }
    // The entity that carries the contents' effects and whose bank they are found in (none: no effect).
    virtual CEntity* ContentsEntity() { return nullptr; }
    // Only inventory objects ("AOBJ" in the class chain) hear content events.
    virtual bool HearsContentEvents() const = 0;
    // datum: the content the event is about, where the event carries one.
    virtual void OnContentEvent(int32_t code, void* datum = nullptr) = 0;
};

// Where the explosive containers decide whether contents full of fuel blow up; without a decider
// installed nothing explodes.
class IContentsExplosives {
  public:
    virtual ~IContentsExplosives() = default;
    // True when the owner's explosive data choose an explosion and it was set off.
    virtual bool TryExplode(CObjectContents& contents, IContentsOwner& owner) = 0;
    // Advances a running explosion; false once it is over.
    virtual bool UpdateExplosion(CObjectContents& contents) = 0;
    // The contents go away: an explosion of theirs still playing ends now.
    virtual void ForgetExplosion(CObjectContents& contents) { (void)contents; }
};
void SetContentsExplosives(IContentsExplosives* explosives);

// Where the flow and break effects are played; without one installed no effect exists and a break is
// over at once. Effects are found by id in the bank of the owner's entity.
class IContentsEffects {
  public:
    virtual ~IContentsEffects() = default;
    // An instance of the effect standing at the matrix; 0 when the effect cannot be played.
    virtual uint64_t Start(uint64_t fx, const Mat44& where, IContentsOwner& owner) = 0;
    // An instance carried by the owner's entity, following it as it moves; 0 when it cannot be played.
    virtual uint64_t Link(uint64_t fx, IContentsOwner& owner) = 0;
    virtual bool IsRunning(uint64_t instance) = 0;
    virtual void Stop(uint64_t instance) = 0;
};
void SetContentsEffects(IContentsEffects* effects);
IContentsEffects* ContentsEffects();

// ---- Counter, unit volumes and data records ---------------------------------------------------------

// A counter with a maximum and a current value ("MaxNum", "StartNum").
struct CMaxNumCounter {
    int32_t maxNum = 0;
    int32_t current = 0;
    void Read(const oxXMBNode& node);
    // Up, clamped to the maximum; down, not below 0.
    void Add(int32_t volume);
    void Remove(int32_t volume);
};

struct CUnitSlotVolume {
    int32_t SubType = -1;
    int32_t NumSlotsNeeded = 1;
};

struct CBreakFxDesc {
    int32_t SubType = -1;
    uint64_t Fx = 0;
    uint64_t FxOnFire = 0;
    uint64_t instance = 0;  // the running effect
};

// What a content starts with: a content key and a number of units.
struct CContentSpec {
    CContentKey ContentType;  // "ContentType", an object-type condition
    int32_t NumUnits = 0;     // "NumUnits"
    void Read(const oxXMBNode& node);
};

// What a break hands each content.
struct CContentBreakContext {
    Mat44 matrix = kMat44Identity;
    Vec4 position{0, 0, 0, 1};
    bool quiet = false, hit = false, burning = false;
    Vec4 hitPoint{0, 0, 0, 1};
    Vec4 hitDirection{0, 0, 0, 0};
    void* hitter = nullptr;
};

template <typename T>
struct CContentArray {
    uint32_t capacity = 0;
    uint32_t count = 0;
    T* items = nullptr;
    T* begin() const { return items; }
    T* end() const { return items ? items + count : nullptr; }
};

// Room for count elements in the bank's arena; null, with an error naming `who` and `what`, when it has
// none.
void* AllocContentItems(CResourceBank* owner, size_t bytes, size_t alignment, int32_t count, const char* who,
                        const char* what);

// An array of count default elements from the bank's arena; empty (logged) when it has no room.
template <typename T>
CContentArray<T> NewContentArray(CResourceBank* owner, int32_t count, const char* who, const char* what) {
    CContentArray<T> array;
    if (count <= 0) return array;
    auto* items =
        static_cast<T*>(AllocContentItems(owner, sizeof(T) * size_t(count), alignof(T), count, who, what));
    if (!items) return array;
    for (int32_t i = 0; i < count; ++i)
        new (&items[i]) T();
    array.capacity = uint32_t(count);
    array.count = uint32_t(count);
    array.items = items;
    return array;
}

// ---- One content --------------------------------------------------------------------------------------

class CObjectContent {
  public:
    explicit CObjectContent(int32_t none)
        : SubTypeRequired(none), StartingSubType(none), noneSubType_(none) {}
    virtual ~CObjectContent() = default;

    // The base keys; every kind reads them first, then its own.
    virtual void Read(CResourceBank* owner, const oxXMBNode& node);
    virtual void Clear();
    virtual void Resolve(IContentsOwner* owner, int32_t type);
    virtual void Unresolve();
    virtual void Reset();
    virtual void Update(float dt, bool paused) { (void)dt, (void)paused; }
    virtual bool HasUnitStates() const { return false; }
    virtual bool IsBloodSource() const { return false; }
    virtual bool IsAmmoBox() const { return false; }
    virtual IContentsOwner* GetOwnerObject() const;
    virtual void CopyFrom(const CObjectContent& other);
    virtual bool IsEmpty() const;
    virtual void Empty();
    virtual void SetFromSpec(const CContentSpec& spec);
    // One unit of the object's sub-type when the object is of the kind that stands for one unit.
    virtual bool AbsorbObject(IContentsOwner& object, int32_t* outUnits);
    virtual int32_t AddUnitsOf(int32_t subType, int32_t n) { return AddUnits(n, subType, nullptr); }
    int32_t AddFrom(CObjectContent& source, int32_t n, bool removeFromSource);
    int32_t TransferTo(int32_t n, CObjectContent* target);
    int32_t GetUnitVolume(int32_t subType) const;
    virtual void SetUnitsHidden(bool hidden) { (void)hidden; }
    virtual void PlayBreakFx(const CContentBreakContext& context);
    virtual void TakeFrom(CObjectContent& source, int32_t index) { (void)source, (void)index; }
    virtual void AfterReset() {}
    // Returns the volume added.
    virtual int32_t AddUnits(int32_t n, int32_t subType, CObjectContent* source);
    virtual void RemoveUnits(int32_t n);
    void SetUnits(int32_t n, int32_t subType);
    virtual void OnFilled() {}
    virtual void OnEmptied(int32_t previousSubType) { (void)previousSubType; }
    int32_t GetNoneSubType() const { return noneSubType_; }
    virtual void ResetSubType() { subType = int16_t(noneSubType_); }

    // Room for count units of the sub-type; outN the units that fit.
    bool CanAdd(int32_t subType, int32_t count, int32_t* outN) const;
    // Whether the sub-type is one this content may take now.
    bool Accepts(int32_t subType) const;
    int32_t GetUnitCount() const;
    void SetCurrentSubType(int32_t s);
    bool IsUnlimited() const { return (ContentFlags & kContentUnlimited) != 0; }
    bool IsCounted() const { return !(ContentFlags & kContentOwnCapacity) && !IsUnlimited(); }

    // The save record: its words after the amount and before the sub-type, as the kind lays them out.
    // Record sizes follow the type (see RecordWords).
    virtual void SaveRecord(CChunkWriter& stream) const;
    // Reads a record of this content's type; false when the payload ends before it.
    virtual bool RestoreRecord(CChunkReader& reader);
    static uint32_t RecordWords(int32_t type);

    int32_t SubTypeRequired;
    int32_t StartingSubType;
    int32_t StartingNumUnits = 0;
    CObjectTypeCondition SpawnObjectType;
    CContentArray<CUnitSlotVolume> UnitSlotVolumes;
    int32_t ContentFlags = 0;
    int32_t AddToInventoryType = 3;
    CContentArray<CBreakFxDesc> BreakFxDescs;
    int16_t type = -1;
    int16_t subType = -1;
    int32_t amount = 0;
    CObjectContents* container = nullptr;

  protected:
    // The sub-type's unit volume applied to the counter as the kind changes its amount.
    void CountUp(int32_t volume);
    void CountDown(int32_t volume);
    void Start();

  private:
    int32_t noneSubType_;
};

// One element of a container's `Contents`: the content ("Content"'s "then") and its type ("if").
class CContentSlot {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node);
    void Clear();
    void Resolve(IContentsOwner* owner);
    void CopyFrom(const CContentSlot& other);

    CObjectContent* content = nullptr;
    int32_t type = kContentTypeNone;
};

// ---- The container ------------------------------------------------------------------------------------

class CObjectContents {
  public:
    virtual ~CObjectContents() = default;

    // "Contents", "SlotCapacity", "FxBreak", "Flags"; then the volume counter.
    virtual void Read(CResourceBank* owner, const oxXMBNode& node);
    virtual void Clear();
    virtual void Resolve(IContentsOwner* owner);
    virtual void Unresolve();
    virtual void Reset();
    virtual void Update(float dt, bool paused);
    virtual void CopyFrom(const CObjectContents& other);

    // ---- What the hero's actions see: the first content's type and sub-type, and the pour's link.
    virtual uint32_t Type() const;
    virtual uint32_t SubType() const;
    // Liquids convert themselves; no other content does.
    virtual void ConvertTo(uint32_t type) { (void)type; }
    virtual void SetTransferSource(CObjectContents* source) { transferSource = source; }
    virtual bool IsFull() const;
    // The amount of the target's content type this container still holds.
    virtual float TransferAmount(const CObjectContents& target) const;
    virtual void OnHeroActionDone() {}

    uint32_t SlotCount() const { return Contents.count; }
    CObjectContent* FindByType(int32_t type) const;
    CObjectContent* GetContentAt(uint32_t i) const;
    bool IsEmpty() const;
    int32_t GetFreeUnits(CContentKey key, const CObjectContent* content) const;
    float GetFillRatio(CContentKey key) const;
    bool CanAccept(CContentKey key, int32_t* outUnits, CObjectContent** outContent) const;
    int32_t GetCapacityUnits(CContentKey key) const;
    bool HasLiquidUnits(int32_t subType) const;
    bool HasFuel() const;
    // The content that would receive the object; null when none.
    CObjectContent* AbsorbObject(IContentsOwner& object, CObjectContent** outContent = nullptr);
    // The object into the content: true when the object was used up (one unit absorbed, or poured out
    // to its last unit); units the units taken.
    bool TakeFromObject(IContentsOwner& object, CObjectContent* content, int32_t* units = nullptr);
    void EmptyAll();
    bool Break(bool quiet, bool hit, bool burning, const Vec4& hitPoint, void* hitter);
    bool TryExplode();
    void RecomputeUsedVolume();
    void SaveContext(CChunkWriter& stream) const;
    void RestoreContext(CChunkWriter& stream);
    // The chunk's payload into the slots; false, restoring nothing, when it does not match them.
    bool RestorePayload(CChunkReader reader);

    CContentArray<CContentSlot> Contents;
    int32_t SlotCapacity = 0;
    uint64_t FxBreak = 0;
    int32_t runtimeFlags = 0;
    int32_t Flags = 0;
    uint64_t breakFxInstance = 0;
    CMaxNumCounter* counter = nullptr;
    IContentsOwner* owner = nullptr;
    CObjectContents* transferSource = nullptr;

  private:
    void StopBreakFx();
};
