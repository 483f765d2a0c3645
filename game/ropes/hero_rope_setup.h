// What a rope offers the hero: the zones that change what he may do on it (where he may not take it,
// where his take is forced, where his reference direction bends or a point pulls him, where a jump target
// is imposed), the tuning his rope moves apply while he hangs on it, and the catch action its Manage
// updates every frame. The rope entity reads them from the first item of its "HeroRopeSetup". Main thread
// only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/subjective_view_params.h"
#include "game/hero/actions/hero_action_desc.h"
#include "game/objects/motions/qte_prompt.h"
#include "game/world/scene/position.h"

class CCurve;
class CPhysRope;
class CResourceBank;
class CZone;
class oxXMBNode;

// ---- Zone lists ---------------------------------------------------------------------------------------

// One zone of a list with its payload. The zone is an id as read and the zone itself once resolved (0:
// none, which contains no point).
class CRopeZoneEntry {
  public:
    virtual ~CRopeZoneEntry() = default;
    virtual void Read(CResourceBank* bank, const oxXMBNode& node);
    virtual void Resolve(CResourceBank* bank);
    virtual void Unresolve();
    virtual void Clear() {}
    virtual bool ContainsPoint(const Vec4& point) const;
    // The integer payload (flags or take type); 0 for the kinds without one.
    virtual int32_t IntPayload() const { return 0; }
    // The evaluated relative position of the position kinds (false for the others).
    virtual bool Matrix(Mat44& out) const {
        (void)out;
        return false;
    }
    virtual float Speed() const { return 0.0f; }

    union {
        uint64_t zoneId = 0;
        CZone* zone;
    };
    bool resolved = false;

  protected:
    void ReadZone(const oxXMBNode& node);
};

class CRopeZoneFlagsEntry : public CRopeZoneEntry {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    int32_t IntPayload() const override { return flags; }
    int32_t flags = 0;  // "Flags": its first item
};

class CRopeZoneTakeTypeEntry : public CRopeZoneEntry {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    int32_t IntPayload() const override { return takeType; }
    int32_t takeType = 0;  // "TakeType"
};

// The kinds that carry a relative position under their payload key.
class CRopeZonePositionEntry : public CRopeZoneEntry {
  public:
    explicit CRopeZonePositionEntry(const char* key) : key_(key) {}
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    void Resolve(CResourceBank* bank) override;
    void Unresolve() override;
    void Clear() override { position.Release(); }
    bool Matrix(Mat44& out) const override;
    CPositionChoice position;

  protected:
    // Reads what follows the position (before the zone).
    virtual void ReadAfterPosition(const oxXMBNode& node) { (void)node; }

  private:
    const char* key_;
};
class CRopeZoneRefDirEntry : public CRopeZonePositionEntry {
  public:
    CRopeZoneRefDirEntry() : CRopeZonePositionEntry("reference_dir") {}
};
class CRopeZoneAttractorEntry : public CRopeZonePositionEntry {
  public:
    CRopeZoneAttractorEntry() : CRopeZonePositionEntry("attraction_point") {}
};
class CRopeZoneImperativeEntry : public CRopeZonePositionEntry {
  public:
    CRopeZoneImperativeEntry() : CRopeZonePositionEntry("transform") {}
    float Speed() const override { return speed; }
    float speed = 0.0f;  // "speed", 5 when absent

  protected:
    void ReadAfterPosition(const oxXMBNode& node) override;
};

// A list of entries of one kind, taken in one block from the bank's arena (the heap without a bank) and
// never freed one by one. Queries take the entries in data order: the first that contains the point wins.
class CRopeZoneList {
  public:
    virtual ~CRopeZoneList() = default;
    // Reads the node's "Zones".
    virtual void Read(CResourceBank* bank, const oxXMBNode& node) = 0;
    virtual CRopeZoneEntry& At(int32_t i) const = 0;
    void Resolve(CResourceBank* bank);
    void Unresolve();
    virtual void Clear() = 0;

    bool IsPointFree(const Vec4& point) const;
    bool ContainsPoint(const Vec4& point) const;
    bool HasFlagAtPoint(const Vec4& point, int32_t bit) const;
    int32_t FindIntPayload(const Vec4& point) const;
    // The Z axis (third row) of the first containing entry's position.
    bool FindReferenceDir(const Vec4& point, Vec4& outDirection) const;
    // The translation (fourth row) of the first containing entry's position.
    bool FindAttractionPoint(const Vec4& point, Vec4& outPoint) const;
    bool FindImperative(const Vec4& point, Mat44* outMatrix, float* outSpeed) const;

    int32_t capacity = 0;
    int32_t count = 0;

  protected:
    const CRopeZoneEntry* FirstContaining(const Vec4& point) const;
};

template <typename T>
class CRopeZoneListOf final : public CRopeZoneList {
  public:
    // Entries in a bank's arena may be gone with the bank by now: only the heap's are destroyed here (the
    // rope's ClearRuntime clears the others while its bank lives).
    ~CRopeZoneListOf() override {
        if (onHeap_) Clear();
    }
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    CRopeZoneEntry& At(int32_t i) const override { return entries[i]; }
    void Clear() override;
    T* entries = nullptr;

  private:
    bool onHeap_ = false;
};

// ---- The hero's rope tuning ----------------------------------------------------------------------------

class CHeroRopeActionsSetup {
  public:
    void Read(const oxXMBNode& node);
    void Resolve(CResourceBank* owner);
    void Unresolve();
    // The largest swing angle (radians) for a rope length below the hand, on the first grip and while
    // swinging.
    float GetFirstGripMaxAngle(float length) const { return MaxAngle(length, firstGripMaxHoriDist); }
    float GetSwingingMaxAngle(float length) const { return MaxAngle(length, swingingMaxHoriDist); }
    // Sets the horizontal reach override from a measured horizontal distance and rope length.
    void UpdateMaxHoriDist(float distance, float length);

    float swingHalfDuration = 2.2f;
    float swingAngularLossSpeed = 4.0f * 0.017453292f;
    float swingMaxGainSpeed = 12.0f * 0.017453292f;
    float swingRunHardBrakeSpeedThreshold = 4.0f;
    float jumpBackMaxAmplitude = 3.0f;
    float jumpBackMaxDuration = 1.5f;
    float jumpFrontAngleThreshold = 45.0f * 0.017453292f;
    float standardJumpCatchVelocityDamping = 0.5f;
    float ropeToRopeJumpCatchVelocityDamping = 0.0f;
    float jumpSideOutVelocityDamping = 0.0f;
    float jumpFrontVelocityDamping = 0.0f;
    float swingingMaxHoriDist = 3.5f;
    float firstGripMaxHoriDist = 2.0f;
    float heightForZeroDist = 0.1f;
    float heightForMaxDist = 3.0f;
    union {
        uint64_t swingBrakeDurationId = 0;
        const CCurve* swingBrakeDuration;
    };
    union {
        uint64_t jumpBackGetDownCurveId = 0;
        const CCurve* jumpBackGetDownCurve;
    };
    float jumpBackMaxGetDownSpeed = 4.5f;
    float maxHoriDistOverride = -1.0f;
    bool resolved = false;

  private:
    float MaxAngle(float length, float fallback) const;
};

class CHeroRopeSetup {
  public:
    CHeroRopeSetup() = default;
    CHeroRopeSetup(const CHeroRopeSetup&) = delete;
    CHeroRopeSetup& operator=(const CHeroRopeSetup&) = delete;
    // Reads the set-up item (the rope's "HeroRopeSetup"[0]).
    void Read(CResourceBank* owner, const oxXMBNode& node);
    void Resolve(CResourceBank* owner);
    void Unresolve();
    void Clear();

    CHeroRopeActionsSetup untied;
    CHeroRopeActionsSetup tied;
    CRopeZoneListOf<CRopeZoneFlagsEntry> wallFloorSwitchBlocker;
    CRopeZoneListOf<CRopeZoneEntry> takeBlocker;
    CRopeZoneListOf<CRopeZoneRefDirEntry> refDirModifier;
    CRopeZoneListOf<CRopeZoneAttractorEntry> attracter;
    CRopeZoneListOf<CRopeZoneEntry> jumpTakeBlocker;
    CRopeZoneListOf<CRopeZoneTakeTypeEntry> takeTypeForcer;
    CRopeZoneListOf<CRopeZoneImperativeEntry> jumpTakeImperativeSetup;
    float slideDuration = 0.6f;
    float slideDist = 3.0f;
    float slideCatchupImpulseStrength = 1.0f;
    float slideCatchupImpulseDir = 30.0f * 0.017453292f;
    float slideNoHitDuration = 0.4f;
    // The prompt the slide after a hit offers to catch up ("slide_hit_catchup_QTE").
    CQTEPrompt slideHitCatchupQTE;
    float gravityScale = 2.0f;
    float freeSwingPumpStrength = 2.0f;
    float ropeDampingOverload = 0.005f;
    // The first-person view the hero's hands take on this rope ("subjective_view_context").
    CSubjectiveViewParams subjectiveViewContext;

    // The seven lists in their record order.
    template <typename F>
    void ForEachList(F&& f) {
        CRopeZoneList* lists[] = {
            &wallFloorSwitchBlocker, &takeBlocker,    &refDirModifier,         &attracter,
            &jumpTakeBlocker,        &takeTypeForcer, &jumpTakeImperativeSetup};
        for (CRopeZoneList* list : lists)
            f(*list);
    }
};

// ---- The catch ----------------------------------------------------------------------------------------

// The hero's grip point: a point near his hands as he reaches for a rope before him, above his feet.
inline constexpr float kHeroRopeGripHeight = 1.5f;
// Hero action ids: the catch a passed test starts, and the rope-to-rope jump catch.
inline constexpr int32_t kHeroActionRopeCatch = 28;
inline constexpr int32_t kHeroActionRopeJumpCatch = 39;

// A hero action whose test is on the rope itself: a catch point near the hero's hands, free rope, no
// uncatchable stretch, facing, zones.
class CRopeCatchAction final : public CHeroActionDesc {
  public:
    // From the bank's arena (the heap without a bank); null when no memory is left.
    static CRopeCatchAction* Create(CResourceBank* bank);

    bool TestHero(const Mat44& target, CEntity* owner, CEntity* hero, bool& ok, float& squaredDistance,
                  bool withVisibility, bool withSweep) override;
    bool Perform(CEntity* entity, const CHeroActionDesc* descriptor, CHandlingMethod* method,
                 float squaredDistance, bool refused) override;
    // The point lies within ±1.08 m of the grip point's height and nearer than the radius to it.
    static bool IsPointInReach(const Vec4& point, const Vec4& grip, float radius);

    Vec4 catchPoint = {0, 0, 0, 1};
    float catchRatio = -1.0f;
    // Set by a passing test, cleared by a failing one: Perform uses only a point a test has just found.
    bool catchValid = false;
    bool onHeap = false;

    // The rope's own test alone (no log, no change to catchValid): whether the hero could take it now.
    bool Test(CPhysRope& rope, CEntity& hero, const Mat44& target, float& outDistance);
};

// The hero's grip point and facing direction (flattened Z axis) as the catch test reads them.
Vec4 HeroRopeGripPoint(const CEntity& hero);
