// Small records that many data classes embed: text and Flash references of the user interface, the
// chapter-validity rules of an entity or record, hit descriptions, and a model's level-of-detail and
// progressive-mesh settings.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/resources/progressive_mesh_params.h"
#include "game/resources/ref_lists.h"

class CResourceBank;
class IDisplayModel;

// An id and what it binds to.
struct BoundRef {
    uint64_t id = 0;
    void* object = nullptr;
};

// Ids read from an array (one per element, from the element's first child), bound later by the owner.
struct IdItem {
    uint64_t id;
    void* object;
};

struct IdArray {
    int32_t count = 0;
    int32_t capacity = 0;
    IdItem* items = nullptr;
};

// Items from the bank's arena; an absent or empty array leaves the span empty.
void ReadResourceIdArray(IdArray& out, CResourceBank* bank, const oxXMBNode& array);
// Each id becomes the object the finder gives (null for id 0 or a miss).
template <class Finder>
void BindIdArray(IdArray& ids, Finder find) {
    for (int32_t i = 0; i < ids.count; ++i)
        ids.items[i].object = ids.items[i].id != 0 ? find(ids.items[i].id) : nullptr;
}
void UnbindIdArray(IdArray& ids);  // objects cleared, ids kept

struct TextsAndFlashRefs {
    uint64_t textsId = 0;
    void* texts = nullptr;  // the bound text resource
    ResourceRefList flash;
    CResourceBank* bank = nullptr;
};

// "Texts" (the first kind-1683 reference) and "Flash" (a reference list).
void ReadTextsAndFlashRefs(TextsAndFlashRefs& record, CResourceBank* bank, const oxXMBNode& node);

// The chapter state the rules test; the progress code installs it (until then no chapter is current).
class IChapterState {
  public:
    virtual ~IChapterState() = default;
    virtual bool IsCurrentChapter(const void* chapter) const = 0;
    // True when the current checkpoint was made current by a start or a restore, false when reached.
    virtual bool WasRestored() const = 0;
};
void SetChapterState(const IChapterState* state);

struct ChapterValidity {
    IdArray validIn;                 // "ValidInChapters"
    IdArray exceptIn;                // "ExceptInChapters"
    uint64_t restoredChapterId = 0;  // "ValidOnlyWhenThisChapterRestored"
    void* restoredChapter = nullptr;
};

void ReadChapterValidity(ChapterValidity& record, CResourceBank* bank, const oxXMBNode& node);
void ClearChapterValidity(ChapterValidity& record);
bool IsValidInCurrentChapter(const ChapterValidity& record);

// Hit type codes shared with scripts ("MSG_HIT_TYPE_UNKNOWN" ... "MSG_HIT_TYPE_HANDLER").
enum EHitType : uint32_t {
    kHitUnknown = 0,
    kHitCrack,
    kHitFire,
    kHitBlow,
    kHitBullet,
    kHitExplosion,
    kHitSpit,
    kHitElectrocution,
    kHitShaderZ,
    kHitTentacle,
    kHitHandler,
};

struct DamageHit {
    float value = 0.0f;
    uint32_t damageType = 0;
    uint32_t hitType = kHitUnknown;
    Vec4 direction = {0, 0, 0, -1.0f};
    uint32_t addedDamageType = 0;
    float mftIntensity = -1.0f;
};

void InitDamageHit(DamageHit& hit);
void SetDamageHit(DamageHit& hit, float value, const Vec4& direction, uint32_t damageType, uint32_t hitType,
                  uint32_t addedDamageType);

// Fills the hit from "DamageValue", "DamageType", "HitType", "MFTIntensity", the rotated Z axis of
// "FixedQuat_Hidden" as its direction (zero for the identity) and the first "HitAddDamageType".
void ReadDamageHit(DamageHit& hit, const oxXMBNode& node);

// The hit description: what a hit does to the entity it strikes. Carried by hit messages, hit ranges,
// triggers and the fight rules; an owner that resets its hit keeps a read copy beside the working one.
struct CDamageDesc {
    float damageValue = 0.0f;
    int32_t damageType = 0;
    int32_t hitType = 0;
    Quat fixedOrientation = {0, 0, 0, -1};
    int32_t additionalDamageType = 0;
    float effectIntensity = -1.0f;  // -1: the impact effect's own intensity

    // Reads "DamageValue", "DamageType", "HitType", "FixedQuat_Hidden" (normalised; one shorter than
    // 0.00001 gives the identity), the first "HitAddDamageType" and "MFTIntensity".
    void Read(const oxXMBNode& node);
};

// "LODDistances": distances per detail level, read in place from the data tree.
struct LodDistances {
    int32_t count = 0;
    int32_t capacity = 0;
    const uint8_t* distances = nullptr;

    float At(int32_t i) const;
};

void ReadLodDistances(const oxXMBNode& node, LodDistances& out);
// Level i of every level-of-detail instance switches at (distances[i] * [System]
// LodDistanceMultiplicator)^2, kept squared; levels beyond the stored distances keep theirs.
void ApplyLodDistances(IDisplayModel& model, const LodDistances& distances);
void ResetLodDistances(IDisplayModel& model);  // every level at 1e20: no switching
