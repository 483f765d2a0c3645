// What an entity carries along: the link items read from its "CarriedEntities", "CarriedZones",
// "CarriedPaths" and "FXes" arrays, and the run-time links made from them, taken from four fixed pools
// sized by the configuration. Main thread only.
#pragma once

#include <cstdint>

#include "engine/fx/fx_handle.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/carry/carry_links.h"
#include "game/objects/weak_ref.h"

class CEntity;
class oxXMBNode;

// A zone or path of the world that an entity can carry: it reports and takes its placement.
class CCarriedPlacement {
  public:
    virtual ~CCarriedPlacement() = default;
    virtual Mat44 GetCarriedMatrix() const = 0;
    virtual void SetCarriedMatrix(const Mat44& matrix) = 0;
};

// ---- Link items, as read ----------------------------------------------------------------------------

enum ECarriedEntityFlags : uint32_t {
    kCarriedNotAtAttach = 0x1,  // not carried by AttachAll
};

struct CCarriedEntity {
    static void Read(CCarriedEntity& item, const oxXMBNode& node);

    uint32_t entityFlags = 0;    // "EntityFlags"
    uint64_t entityId = 0;       // "Entity"
    int32_t bone = 0;            // "LinkToBone"; 0 is not on a bone
    uint64_t hierarchyNode = 0;  // "LinkToHierarchy"; 0 is not on a node
    float linkValue = -1.0f;     // "LinkAtValue"
    uint64_t draggedBody = 0;    // "DraggedBody"
    uint32_t flags = 0;          // "Flags"
    CEntity* entity = nullptr;   // resolved at Init
};

// A carried zone or path: the same layout with the id first.
struct CCarriedObject {
    uint64_t id = 0;                      // "Zone" or "Path"
    int32_t bone = 0;                     // "LinkToBone"
    uint64_t hierarchyNode = 0;           // "LinkToHierarchy"
    float linkValue = -1.0f;              // "LinkAtValue"
    uint32_t flags = 0;                   // "Flags"
    CCarriedPlacement* object = nullptr;  // resolved at Init
};

struct CCarriedZone : CCarriedObject {
    static void Read(CCarriedZone& item, const oxXMBNode& node);
};

struct CCarriedPath : CCarriedObject {
    static void Read(CCarriedPath& item, const oxXMBNode& node);
};

class CFxResource;

enum EFxLinkFlags : uint32_t {
    kFxLinkStartWithEntity = 0x1,
    kFxLinkAttachToDisplay = 0x2,
    kFxLinkWeather = 0x4,
    kFxLinkFadedOut = 0x8,
    kFxLinkPaused = 0x10,  // held by a script until it resumes or plays it
};

// An effect link ("FXes" item), with its running effect.
struct CCarriedFx {
    static void ReadProperties(CCarriedFx& item, const oxXMBNode& node);

    uint32_t fxFlags = 0;                 // "FxFlags"
    uint64_t fxId = 0;                    // "Fx"
    int32_t bone = 0;                     // "LinkToBone"
    uint64_t hierarchyNode = 0;           // "LinkToHierarchy"
    float linkValue = -1.0f;              // "LinkAtValue"
    int32_t fireBoneStarter = 0;          // "FireBoneStarter"
    uint32_t carryFlags = 0;              // "CarryFlags"
    Quat rotation = kQuatIdentity;        // "Rot"
    Vec4 position = {0, 0, 0, 1};         // "Pos"
    float fadeInTime = 0.0f;              // "FadeInTime"
    float fadeOutTime = 0.0f;             // "FadeOutTime"
    float triggerDelay = 0.0f;            // "TriggerDelayTime"
    const CFxResource* effect = nullptr;  // resolved at Init
    float intensity = 1.0f;
    oxFxHandle handle;  // the running effect
};

// The runtime form of a link: flags (bit 3 linked), options (6 at start), the offset and the handle of
// the linked object.
struct CEntityLink {
    static constexpr uint32_t kLinked = 0x8;

    uint32_t flags = 0;
    uint32_t options = 6;
    Vec4 offsetPosition = {0, 0, 0, 1};
    Quat offsetRotation = kQuatIdentity;
    oxFxHandle handle;
    uint32_t last = 0;
};

// The six aim offsets: "TargetOffsetLeft", "TargetOffsetUp", "TargetOffsetFront" and their "Debug"
// forms, each 0 when absent.
void ReadAimOffsets(float (&offsets)[6], const oxXMBNode& node);

class CResourceBank;

// A chain of bones of a skeleton, read for the animation library: its name (the hash of "name"), its root
// bone ("chainRoot") and its bones, the "physBone" hash of each "chainBones" item, in the bank's arena.
struct CBoneChain {
    // Without "chainBones", or without bank memory, the chain has no bones.
    static void Read(CBoneChain& chain, CResourceBank* bank, const oxXMBNode& node);

    uint64_t nameHash = 0;
    uint64_t rootBone = 0;
    uint64_t* bones = nullptr;
    uint32_t boneCount = 0;
};

// ---- Run-time links ---------------------------------------------------------------------------------

template <class Link>
struct CLinkList {
    Link* head = nullptr;
    Link* tail = nullptr;

    void Append(Link* link) {
        link->prev = tail;
        link->next = nullptr;
        (tail ? tail->next : head) = link;
        tail = link;
    }
    // The link must be in this list.
    void Unlink(Link* link) {
        (link->prev ? link->prev->next : head) = link->next;
        (link->next ? link->next->prev : tail) = link->prev;
        link->prev = link->next = nullptr;
    }
    bool Contains(const Link* link) const {
        for (const Link* l = head; l; l = l->next)
            if (l == link) return true;
        return false;
    }
    // Unlinks the link when it is in this list; a link of no list (or of another) stays as it is.
    bool Remove(Link* link) {
        if (!link || !Contains(link)) return false;
        Unlink(link);
        return true;
    }
};

// The carried entity links (older code calls them by this name).
using CCarriedEntityLink = CEntityCarryLink;

// An object told about attachment changes; linked through its own two words.
struct CAttachmentListener {
    CAttachmentListener* next = nullptr;
    CAttachmentListener* prev = nullptr;
};

// How LinkFxInstance starts an effect: its start placement in the world (kept relative to the carrier's
// anchor unless an explicit local matrix is given), the carry flags and anchor, and its scale.
struct CFxStartParams {
    Mat44 matrix = kMat44Identity;
    const Mat44* local = nullptr;  // the placement relative to the anchor, instead of the matrix
    uint32_t carryFlags = kCarryDefault;
    uint32_t boneId = 0;
    uint64_t subObjectId = 0;
    float anchorValue = kCarryNoAnchorValue;
    bool attachToDisplay = false;
    bool releaseWhenDone = true;
    float scale = 1.0f;
};

// The four pools, sized from [System] "MaxCarriedEntities", "MaxCarriedZones", "MaxCarriedPaths" and
// "MaxCarriedFxes".
void CreateAttachmentPools();
void DestroyAttachmentPools();
// Objects in use of each pool: entities, zones, paths, effects.
uint32_t AttachmentPoolUsed(uint32_t pool);

// Whether it rains around the entity's bank; the world installs the answer (no rain until then).
using RainQuery = bool (*)(const CEntity& entity);
void SetRainQuery(RainQuery query);
