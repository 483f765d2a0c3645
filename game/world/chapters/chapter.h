// Chapters: the game is a tree of chapter entities (class "_CHP") placed in the level banks. Top-level
// chapters hold chapters, which may hold further chapters; the game plays the leaves. A chapter gives the
// chapter-select menu its order, number, title and summary, says when it may be offered in the skip menus,
// how it starts (the hero's placement, objects to add or remove, wounds, minimum health), its objective,
// and a trigger zone: the hero walking into it asks the game to make the chapter current. The chapters
// also keep the time played in them and whether they were finished, saved with the game.
//
// A chapter is the progress state's checkpoint: its option bits are the checkpoint flags, its unlocked
// flag the checkpoint's active flag, its finished flag the reached one. The switch to a chapter is the
// progress state's; the chapter tree answers its questions.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/core/progress/progress_world.h"
#include "game/objects/entities/entity.h"
#include "game/world/scenario/object_type_condition.h"

class CChapter;
class CChapterSetup;
class CPositionChoice;
class CZone;
struct CEntitySetup;

// A chapter's or a chapter setup's objective: a text and where it points.
struct CChapterObjective {
    uint64_t text = 0;                    // "Text"
    CPositionChoice* position = nullptr;  // "Position"
};

// Reads the first element of node[key] into an objective from the bank's arena; null without one.
CChapterObjective* ReadChapterObjective(CResourceBank* bank, const oxXMBNode& node, const char* key);
void ResolveChapterObjective(CChapterObjective* objective, CResourceBank* bank);
void UnresolveChapterObjective(CChapterObjective* objective);
void DestroyChapterObjective(CChapterObjective*& objective);

struct CChapterWound {
    int32_t zone = 16;  // "Zone"
    int32_t kind = 5;   // "Type"
};

// What chapters read of the game around them and ask of it. The default has no hero, asks nothing and
// counts no sequence.
class CChapterWorld {
  public:
    virtual ~CChapterWorld() = default;
    virtual bool HeroPosition(Vec4& out) {
        (void)out;
        return false;
    }
    // The game is asked to make the leaf current at its next progress update.
    virtual void RequestCurrent(CChapter& leaf, bool firstFlag, bool secondFlag) {
        (void)leaf, (void)firstFlag, (void)secondFlag;
    }
    // The chapter the game plays now; null before one is current.
    virtual CChapter* CurrentChapter() { return nullptr; }
    // [Cheat] UnlockAllSequences.
    virtual bool UnlockAllSequences() { return false; }
    virtual int32_t FinishedSequences() { return 0; }
    virtual float Spectrometer() { return 0.0f; }
};
void SetChapterWorld(CChapterWorld* world);  // null installs the default again
CChapterWorld& ChapterWorld();

class CChapter final : public CEntity, public ICheckpoint {
  public:
    enum : uint32_t {
        kChained = 0x1,
        kUnnumberedMarked = 0x2,
        kUnnumbered = 0x4,
        kCountedUnnumbered = 0x8,
        kKeepRemembered = 0x10,
        kTriggerWithoutReport = 0x20,
        // An unnumbered chapter with this bit shares the video of the numbered chapter before it.
        kSharedVideo = kCountedUnnumbered,
    };

    static CEntityClassDesc s_ClassDesc;  // "_CHP"

    CChapter() = default;
    ~CChapter() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Respawn() override;
    void UpdateActivation(bool force) override;
    void ManageFrame() override;
    // After the entity's own chunks, "CHA" version 1: the play time and the finished flag.
    void SaveContext(CChunkWriter& stream) override;
    void RestoreContext(CChunkWriter& stream) override;

    // ---- The checkpoint the progress state sees. A chapter has no owning object: the tree is walked
    // through its children.
    ICheckpoint* Owner() const override { return nullptr; }
    size_t ChildCount() const override { return children.size(); }
    ICheckpoint* Child(size_t index) const override {
        return index < children.size() ? children[index] : nullptr;
    }
    uint64_t Id() const override { return id; }
    const char* Name() const override { return name ? name : ""; }
    uint32_t Flags() const override { return chapterOptions; }
    bool IsActive() const override { return unlocked; }
    // Sets the unlocked flag and carries the change up the tree.
    void SetActive(bool active) override;
    bool IsReached() const override { return finished; }

    // ---- Tree
    static const std::vector<CChapter*>& Roots();
    CChapter* GetRoot();
    CChapter* GetPreviousLeaf();
    CChapter* GetNextLeaf();
    CChapter* GetFirstLeaf();
    CChapter* GetLastLeaf();
    bool IsNumbered() const { return (chapterOptions & (kUnnumberedMarked | kUnnumbered)) == 0; }
    bool CountsForCompletion() const { return IsNumbered() || (chapterOptions & kCountedUnnumbered); }
    int32_t CountNumberedChildren() const;
    // 1-based among the parent's numbered children (the roots' for a top-level chapter); -1 when the
    // chapter is unnumbered.
    int32_t GetNumber() const;
    CChapter* GetNumberedChild(int32_t n) const;
    static int32_t CountNumberedRoots();
    static int32_t GetRootNumber(const CChapter* chapter);
    static CChapter* GetNumberedRoot(int32_t n);
    // Depth first, parent before children, the name compared ignoring case; the roots when list is null.
    static CChapter* FindByName(const char* chapterName, const std::vector<CChapter*>* list = nullptr);
    static CChapter* FindById(uint64_t chapterId);
    static CChapter* FindFirstMarkedRoot();
    static CChapter* FindFirstPlayable();
    // The chapter after this one in chapter order: the next sibling's first leaf, climbing to the
    // parent's list at the end of one; null after the last.
    CChapter* GetNextChapterInOrder() { return GetNextLeaf(); }
    // Asks for the chapter after the current one, skipping those not played in order (without option
    // bit 0x1), as the game's next chapter (the second flag set unless option bit 0x20 is). The chapter
    // asked for; null, asking nothing, without a current chapter or after the last one.
    static CChapter* StartNextChapter();
    // The numbers from the top down, joined by dots ("1.2"); "-" for an unnumbered level.
    void FormatNumber(char* out, size_t capacity) const;

    const char* GetTitleText() const;
    // The summary, else the parent's, recursively; "_no_summary_" at the top without one.
    const char* GetSummaryText() const;
    const CChapterObjective* GetObjective() const;
    const CChapterObjective* GetEffectiveObjective() const;
    // The first effective objective from the chapter up its parents.
    const CChapterObjective* GetCurrentObjective() const;
    Vec4 GetObjectivePosition() const;
    // The entry for the entity in this chapter's setups, else in the parent's; null when none has one.
    const CEntitySetup* FindEntitySetup(const CEntity& entity) const;

    // The chapter's "HasVideo", and-ed with those of the hidden siblings right after it that share its
    // video.
    bool HasVideo() const;
    // The number of chapters of the whole tree that were finished.
    static int32_t CountFinished();

    bool IsCompleted() const;
    // Fills the outputs with the highest requirements along the chain unless the cheat answers.
    bool MeetsSkipMenuRequirements(int32_t* highestSequences, float* highestSpectrometer) const;

    void AddPlayTime(float seconds);
    void ResetProgress();
    static void ResetAllProgress();

    // The setups that name this chapter, in registration order.
    void AddSetup(CChapterSetup& setup);
    void RemoveSetup(CChapterSetup& setup);

    // ---- Read from the bank
    uint64_t parentId = 0;  // "ParentChapter"
    float order = 0.0f;     // "Order"
    uint32_t chapterOptions = 0;
    uint64_t title = 0;
    uint64_t summary = 0;
    int32_t difficulty = 2;
    uint64_t triggerZoneId = 0;
    Quat heroRotation = kQuatIdentity;
    Vec4 heroPosition = {0, 0, 0, 1};
    bool hasHeroMatrix = false;  // "HeroMat" given: the hero starts the chapter there
    CObjectRequirements requiredGeneric;
    std::vector<uint64_t> requiredSpecificIds;
    CObjectRequirements unrequiredGeneric;
    std::vector<uint64_t> unrequiredSpecificIds;
    std::vector<CChapterWound> initialWounds;
    bool forbidsOpenWounds = false;
    float minHealthRequired = 0.0f;
    CChapterObjective* objective = nullptr;
    int32_t sequencesForSkipMenus = 0;
    float spectrometerForSkipMenus = 0.0f;
    uint32_t tipGroups[2] = {0, 0};
    bool hasVideo = false;  // "HasVideo": the video gallery has a preview of it

    // ---- Run time
    CChapter* parent = nullptr;
    CZone* triggerZone = nullptr;
    std::vector<CEntity*> requiredSpecific;
    std::vector<CEntity*> unrequiredSpecific;
    std::vector<CChapter*> children;
    std::vector<CChapterSetup*> setups;
    bool inTree = false;
    bool heroInside = false;
    bool unlocked = false;
    float playTime = 0.0f;
    bool finished = false;

  private:
    std::vector<CChapter*>& Siblings();
    void Insert();
    void Leave();
    void PropagateUnlocked();
    void Recompute();
};

// Registers "_CHP".
void RegisterChapterClasses();
