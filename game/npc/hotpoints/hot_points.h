// Hot points: the interaction points an entity offers to characters. Each point has a position, a list
// of typed attributes (kinds 0 to 9: what can be done there) and a validity that the game switches on
// and off. An entity's "CompHotPoint" becomes one component; the manager g_CompEntHotPointManager keeps
// the components that have a valid point while their entity is in update list 3, and answers queries
// over them: collect every match, or keep the best-scored one.
//
// Threads: main thread only (entity life, list changes, physics notifications, behaviour updates). No
// query may run while a filter or score callback registers or unregisters a component.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/manager.h"
#include "game/objects/weak_ref.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/scene/position.h"

class CEntity;
class CResourceBank;
class oxXMBNode;
class CCompHotPoint;
class CHotPoint;

// A weak reference to an entity with the index of one of its hot points; -1 when empty.
struct CHotPointHandle {
    CHotPointHandle() = default;
    CHotPointHandle(CEntity* owner, int32_t pointIndex);
    CHotPointHandle(const CHotPointHandle& other);
    CHotPointHandle& operator=(const CHotPointHandle& other);
    ~CHotPointHandle() { entity.Reset(); }

    CEntity* Entity() const { return static_cast<CEntity*>(entity.value); }
    // The hot point when the entity is set, has a component and the index is in range; else null.
    static CHotPoint* GetHotPoint(const CHotPointHandle& handle);
    static bool GetPosition(const CHotPointHandle& handle, Mat44& out);
    static uint64_t GetRefBody(const CHotPointHandle& handle);
    // -1 when the handle does not resolve.
    static float GetRadius(const CHotPointHandle& handle);
    static void Assign(CHotPointHandle& to, const CHotPointHandle& from);
    void Release();

    CWeakRef entity;
    int32_t index = -1;
};

// The result buffer of a query: capacity, count and the handles (usually 64 held by the query's owner).
struct CHotPointResults {
    int32_t capacity = 0;
    int32_t count = 0;
    CHotPointHandle* data = nullptr;
    // A copy when count < capacity.
    static bool Append(CHotPointResults& results, const CHotPointHandle& handle);
};

// The head of every filter and score context.
struct CHotPointSearchContext {
    uint32_t attributeMask = 0;
    // The context's own word: the nearest-point score keeps its reference point here.
    const void* user = nullptr;
    bool includeSwitchedOff = false;
};

using HotPointFilter = bool (*)(const CHotPointHandle* handle, void* context);
using HotPointScore = float (*)(const CHotPointHandle* handle, void* context);

// What a caller fills and hands to CHotPointManager::Query.
struct CHotPointQuery {
    HotPointFilter filter = nullptr;
    void* filterContext = nullptr;  // begins with a CHotPointSearchContext
    HotPointScore score = nullptr;
    void* scoreContext = nullptr;  // begins with a CHotPointSearchContext
    // Bit k: the point must have a valid attribute of kind k (0: no condition).
    uint32_t attributeMask = 0;
    CCompHotPoint* component = nullptr;
    const std::vector<CCompHotPoint*>* componentList = nullptr;
    CHotPointResults results;
};

// Query option bits.
enum EHotPointQueryOptions : uint32_t {
    kHotPointAppend = 0x1,
    kHotPointLateFilter = 0x2,
    kHotPointCollectAll = 0x4,
    kHotPointIncludeSwitchedOff = 0x8,
};

inline constexpr int32_t kHotPointKinds = 10;
// The holder of an "if" that is absent or out of range.
inline constexpr int32_t kHotPointNoKind = 10;

// The attribute base, used as it is for kinds 0, 1, 3, 5 and 6.
class CHotPointAttribute {
  public:
    virtual ~CHotPointAttribute() = default;
    virtual void Read(CResourceBank* bank, const oxXMBNode& node);
    virtual void Release() {}
    virtual void Init(CResourceBank* bank);
    virtual void Term() {}
    virtual void Reset() { valid = IsValidAtStart; }
    virtual void Start() {}

    bool IsValidAtStart = true;
    float Priority = 1.0f;  // kept for the users
    bool valid = false;
    CHotPoint* owner = nullptr;
};

// Kind 2: a place where an object is put.
class CHotPointOccupantAttribute final : public CHotPointAttribute {
  public:
    ~CHotPointOccupantAttribute() override { occupant.Reset(); }
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Reset() override;
    static void SetOccupant(CHotPointOccupantAttribute& attribute, CEntity* entity);

    bool AllowBreakOnVelocity = false;
    bool occupied = false;
    CWeakRef occupant;
};

// One element of "Infos": a category's animations and cost at the point.
struct CHotPointInfo {
    int32_t ForCategory = 0;
    float Cost = 0.0f;
    CAnimRef EnterAnim, KeepAnim, ExitAnim;
};

// Kind 4: category-specific animations at the point.
class CHotPointCategoryAttribute final : public CHotPointAttribute {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Release() override { infos.clear(); }
    void Init(CResourceBank* bank) override;
    void Term() override;
    // The first info of the category; null for none.
    const CHotPointInfo* FindInfo(int32_t category) const;

    std::vector<CHotPointInfo> infos;
};

// Kinds 7 and 8: a creature's buckler sits there.
class CHotPointBucklerAttribute final : public CHotPointAttribute {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Init(CResourceBank* bank) override;
    void Term() override { FissureBuckler = {0}; }

    union {
        uint64_t id;
        CEntity* entity;
    } FissureBuckler = {0};
};

// Kind 9: the point goes off when every named constraint of the owner's body has broken.
class CHotPointConstraintAttribute final : public CHotPointAttribute {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Release() override { constraintNames.clear(); }
    void Term() override;
    void Start() override;
    // A constraint of the controller broke (the listener's mask 0x20).
    void OnControllerNotify(oxPhysController* controller);

    class Listener final : public oxPhysControllerListener {
      public:
        // Mask 0x20 brings both a broken constraint and a broken link of the body.
        void OnConstraintBroken(const oxPhysConstraintBreakInfo& info) override;
        void OnLinkBroken(const oxPhysLinkEvent& event) override;
        uint32_t GetEventMask() const override { return kPhysEventConstraintBroken; }
        CHotPointConstraintAttribute* self = nullptr;
        oxPhysController* controller = nullptr;
    };

    std::vector<uint64_t> constraintNames;  // HashStringUpper64 of each "ConstraintName"
    Listener listener;
};

// One element of "Attributes": its kind and the attribute the kind makes (null for none).
class CHotPointAttributeHolder {
  public:
    CHotPointAttributeHolder() = default;
    CHotPointAttributeHolder(CHotPointAttributeHolder&& other) noexcept;
    CHotPointAttributeHolder& operator=(CHotPointAttributeHolder&&) = delete;
    ~CHotPointAttributeHolder();
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Release();

    CHotPointAttribute* attribute = nullptr;
    int32_t kind = kHotPointNoKind;
};

class CHotPoint {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Release();
    void Init(CResourceBank* bank);
    void Term();
    void Reset();

    // The first holder of the kind's attribute; null when none.
    static CHotPointAttribute* FindAttribute(const CHotPoint& point, int32_t kind);
    static CHotPointAttribute* LookupAttribute(const CHotPointHandle& handle, int32_t kind);
    // The position's matrix, else the owner entity's; false without either.
    static bool GetPosition(const CHotPoint& point, Mat44& out);
    static void Disable(CHotPoint& point, bool notify);
    static void RefreshValidity(CHotPoint& point, bool notify);

    CPositionChoice Position;
    std::vector<CHotPointAttributeHolder> attributes;
    uint32_t Flags = 0;  // bit 0: starts switched off
    uint64_t RefBody = 0;
    float Radius = 1.0f;
    bool valid = false;
    CCompHotPoint* owner = nullptr;

  private:
    void ApplyStartOff();
};

class CCompHotPoint {
  public:
    ~CCompHotPoint();
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Release();
    void Init(CResourceBank* bank, CEntity* ownerEntity);
    void Term();
    void Reset();

    static void UpdateRegistration(CCompHotPoint& component);
    static void DisableAll(CCompHotPoint& component);
    static void ResetAll(CCompHotPoint& component);

    std::vector<CHotPoint> points;
    CEntity* owner = nullptr;
    bool active = false;

  private:
    void SyncRegistration();
};

// The manager of the registered components, with its pool of 256 nodes. It has no per-pass work; the end
// of a frame in which the registered set changed reports the new counts.
class CHotPointManager final : public CManagerInterface {
  public:
    static constexpr int32_t kNodeCapacity = 256;
    static constexpr uint32_t kManagerId = 49;

    CHotPointManager() : CManagerInterface(kManagerId, "g_CompEntHotPointManager") {}
    ~CHotPointManager() override { ReleasePool(); }
    // "Hot points: %d components registered (%d points)" when the counts differ from the last report.
    void Flush() override;

    // Takes the node pool (once; a second Init keeps it and empties the list).
    void Init();
    // Empties the list and gives the pool back.
    void ReleasePool();
    // Every node back to the free list.
    void ClearList();

    bool Register(CCompHotPoint* component);
    bool Unregister(CCompHotPoint* component);
    bool IsRegistered(const CCompHotPoint* component) const;
    int32_t RegisteredCount() const { return registeredCount_; }
    int32_t PointCount() const;
    // The registered components from the head (the list order every list search walks).
    const std::vector<CCompHotPoint*>& Registered() const { return order_; }

    bool Query(uint32_t options, CHotPointQuery& query);
    bool CollectInComponent(CCompHotPoint* component, HotPointFilter filter, void* context,
                            CHotPointResults& results);
    bool CollectInList(const std::vector<CCompHotPoint*>* list, HotPointFilter filter, void* context,
                       CHotPointResults& results);
    bool BestInComponent(CCompHotPoint* component, CHotPointHandle& best, HotPointScore score,
                         void* scoreContext, bool lateFilter, HotPointFilter filter, void* filterContext,
                         float* bestScore);
    bool BestInList(const std::vector<CCompHotPoint*>* list, CHotPointHandle& best, HotPointScore score,
                    void* scoreContext, bool lateFilter, HotPointFilter filter, void* filterContext);
    bool BestInHandles(const CHotPointResults& handles, CHotPointHandle& best, HotPointScore score,
                       void* scoreContext);
    static bool MatchesMask(const CHotPointHandle& handle, uint32_t mask);
    // Releases a query's result handles and empties the buffer.
    static void UnlinkAll(CHotPointResults& results);

    // Ready-made callbacks: a free kind-2 slot; 1/d² to the point the context's user word names.
    static bool IsFreeOccupantSlot(const CHotPointHandle* handle, void* context);
    static float ScoreNearest(const CHotPointHandle* handle, void* context);

  private:
    struct Node {
        Node* prev = nullptr;
        Node* next = nullptr;
        CCompHotPoint* component = nullptr;
    };
    Node* pool_ = nullptr;
    Node* free_ = nullptr;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int32_t used_ = 0;
    int32_t registeredCount_ = 0;
    // The list's components in order, kept beside the nodes for the searches.
    std::vector<CCompHotPoint*> order_;
    int32_t reportedComponents_ = 0;
    int32_t reportedPoints_ = 0;
};

extern CHotPointManager g_CompEntHotPointManager;

// The entity side: reads "CompHotPoint" and drives the component with its entity's life and update list 3.
// Installed at start-up (a second start empties the manager's list); it stays installed, so that entities
// that outlive the game free their components through it.
void InstallHotPoints();
