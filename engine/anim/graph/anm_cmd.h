// Animation command graphs: a graph resource's node tree compiled, for the animation variables of the
// moment, into a flat list of at most 64 commands that produce the default player's pose every frame.
// Switch and set-variable nodes act while compiling only; the commands come from a factory the host
// supplies (and pools), and every command reads its node in place through the resource's side table.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/anim/graph/anm_graph_resource.h"
#include "engine/anim/graph/anm_variables.h"

class oxAnmCmd;
class oxAnmCmdGraph;
struct oxAnmTransitionDesc;

// The evaluation record handed down a command chain (ten words).
struct oxAnmCmdContext {
    float phase = 0;          // the master ratio SYNCHRONIZED commands follow
    uint32_t phaseWord = 0;   // carried with the phase
    float step = 0;           // time step, seconds
    float ratio = 0;          // written by play commands
    uint32_t resultWord = 0;  // carried back by cross-fades
    uint32_t written = 0;     // low byte set when a command wrote the current pose
    float keyedPhase = 0;
    uint32_t keyedPhaseWord = 0;
    float keyedStep = 0;
    int32_t key = -1;  // a play command of this animation-set key takes the keyed phase and step (-1: none)
};

// GetParam keys.
enum : uint32_t {
    kAnmParamChildCount = 0xC3E02810,
    kAnmParamChildSlot = 0x50DBDAB3,
    kAnmParamVariableCount = 0xC0D5BB1C,
    kAnmParamVariableRef = 0x5674D7A8,
    kAnmParamGetKey = 0xBED922F1,
    kAnmParamGetOwnerKey = 0x4974658B,
    kAnmParamGetAnimationCount = 0xF84F4324,
    kAnmParamGetAnimation = 0x41E1CEB5,
    kAnmParamSeek = 0x54D9D2BC,
    kAnmParamGetLength = 0xC0DBD314,
    kAnmParamGetPlayState = 0x9D48381E,
    kAnmParamSetSpeed = 0xA5D71D13,
    kAnmParamGetPlayMode = 0x4CE4D4B6,
    kAnmParamGetRatio = 0xC1DDD9A8,
    kAnmParamIsEnded = 0xDDB5E31F,
    kAnmParamHasEndedOnce = 0xD1B9401C,
};

// The in/out record of GetParam: words whose use depends on the key. Where a key's record holds an address
// (a child slot, a variable's name, an animation) it travels in `address` instead of word 1.
struct oxAnmCmdParam {
    uint32_t w[8] = {};
    const void* address = nullptr;
    float F(uint32_t i) const;
    void SetF(uint32_t i, float value);
};

// Command states.
enum : uint32_t {
    kAnmCmdInWrap = 1u << 0,
    kAnmCmdEnded = 1u << 1,
    kAnmCmdRelease = 1u << 30,
    kAnmCmdMarked = 1u << 31,
};

inline constexpr float kAnmMinAnimationWeight = 1e-4f;
inline constexpr float kAnmMinLayerWeight = 1e-6f;
inline constexpr uint32_t kAnmGraphMaxCommands = 64;

// The host's command factory: a command for a node's kind from its pools (null when the pool is empty or
// the kind has none), and the command given back.
class oxAnmCmdFactory {
  public:
    virtual ~oxAnmCmdFactory() = default;
    virtual oxAnmCmd* Create(const uint8_t* node) = 0;
    virtual oxAnmCmd* CreateMixTrans() = 0;
    virtual void Release(oxAnmCmd* command) = 0;
};

// The factory graphs compile with; null until the host installs one.
void oxAnmSetCmdFactory(oxAnmCmdFactory* factory);
oxAnmCmdFactory* oxAnmGetCmdFactory();

class oxAnmCmd {
  public:
    virtual ~oxAnmCmd() = default;
    virtual uint32_t GetType() const = 0;
    virtual void Reset();
    // Binds the command to its node (read through the resource) and reads the node's data.
    virtual void InitFromNode(const oxAnmGraphResource& resource, const uint8_t* node);
    virtual void Evaluate(oxAnmCmdContext& context) = 0;
    virtual bool GetParam(uint32_t key, oxAnmCmdParam& record);
    virtual bool IsSameAs(const oxAnmCmd* other) const;
    virtual void SyncWith(const oxAnmCmd& other) { (void)other; }
    virtual int32_t GetPoseNeed() const { return 0; }

    // The node's identifier and animation-set key; -1 without a node.
    int32_t NodeId() const;
    int32_t NodeKey() const;
    void EvaluateNext(oxAnmCmdContext& context) {
        if (next) next->Evaluate(context);
    }

    const uint8_t* node = nullptr;
    const oxAnmGraphResource* resource = nullptr;
    void* owner = nullptr;
    oxAnmCmd* next = nullptr;
    uint32_t state = 0;
};

// Play commands (types 0 and 1): the play record resolved at InitFromNode.
class oxAnmCmdPlayBase : public oxAnmCmd {
  public:
    void Reset() override;
    void InitFromNode(const oxAnmGraphResource& resource, const uint8_t* node) override;
    bool GetParam(uint32_t key, oxAnmCmdParam& record) override;

    uint32_t playMode = 0;
    uint32_t playFlags = 0;
    float speed = 1.0f;
    float time = 0, ratio = 0, previousTime = 0, previousRatio = 0;

  protected:
    // The time step at the start of Evaluate: the phase this command follows.
    float Step(const oxAnmCmdContext& context);
    virtual float ModeLength() = 0;
    virtual uint32_t AnimationCount() const = 0;
    virtual const uint8_t* AnimationAt(uint32_t i, uint32_t pair[2]) const = 0;
    float startTime_ = 0;
};

class oxAnmCmdPlay final : public oxAnmCmdPlayBase {
  public:
    uint32_t GetType() const override { return 0; }
    void Reset() override;
    void InitFromNode(const oxAnmGraphResource& resource, const uint8_t* node) override;
    void Evaluate(oxAnmCmdContext& context) override;
    void SyncWith(const oxAnmCmd& other) override;

    const uint8_t* animation = nullptr;

  protected:
    float ModeLength() override;
    uint32_t AnimationCount() const override { return 1; }
    const uint8_t* AnimationAt(uint32_t i, uint32_t pair[2]) const override;
};

class oxAnmCmdPlayWeighted final : public oxAnmCmdPlayBase {
  public:
    uint32_t GetType() const override { return 1; }
    void Reset() override;
    void InitFromNode(const oxAnmGraphResource& resource, const uint8_t* node) override;
    void Evaluate(oxAnmCmdContext& context) override;
    bool GetParam(uint32_t key, oxAnmCmdParam& record) override;
    void SyncWith(const oxAnmCmd& other) override;
    int32_t GetPoseNeed() const override { return 2; }

    int32_t count = 0;
    float weights[kAnmGraphMaxEntries] = {};

  protected:
    float ModeLength() override;
    uint32_t AnimationCount() const override { return static_cast<uint32_t>(count); }
    const uint8_t* AnimationAt(uint32_t i, uint32_t pair[2]) const override;

  private:
    void ReadWeights();
    // Σ wᵢ·lengthᵢ / Σ wᵢ over the mode's lengths, 0 when Σ wᵢ ≤ 0.
    float WeightedLength() const;
    const uint8_t* animations_[kAnmGraphMaxEntries] = {};
};

// Composite commands (types 7 and 8): one child per entry.
class oxAnmCmdComposite : public oxAnmCmd {
  public:
    void Reset() override;
    bool GetParam(uint32_t key, oxAnmCmdParam& record) override;
    std::vector<oxAnmCmd*> children;
};

class oxAnmCmdGroup final : public oxAnmCmdComposite {
  public:
    uint32_t GetType() const override { return 7; }
    void InitFromNode(const oxAnmGraphResource& resource, const uint8_t* node) override;
    void Evaluate(oxAnmCmdContext& context) override;
};

class oxAnmCmdLayers final : public oxAnmCmdComposite {
  public:
    uint32_t GetType() const override { return 8; }
    void InitFromNode(const oxAnmGraphResource& resource, const uint8_t* node) override;
    void Evaluate(oxAnmCmdContext& context) override;
    bool IsSameAs(const oxAnmCmd* other) const override;
    int32_t GetPoseNeed() const override { return 1; }

    struct Layer {
        uint32_t flags;
        float weight;
    };
    std::vector<Layer> layers;
};

class oxAnmCmdSetVar final : public oxAnmCmd {
  public:
    uint32_t GetType() const override { return 9; }
    void Evaluate(oxAnmCmdContext& context) override;
    // The assignments, in order.
    void Assign() const;
};

class oxAnmCmdSwitch final : public oxAnmCmd {
  public:
    uint32_t GetType() const override { return 10; }
    void Evaluate(oxAnmCmdContext& context) override;
    bool GetParam(uint32_t key, oxAnmCmdParam& record) override;
    // The child node of the first case whose conditions hold, or null (also when no case holds); `matched`
    // tells the two apart.
    const uint8_t* MatchingChild(bool* matched) const;

    oxAnmCmd* child = nullptr;  // when a factory makes switch commands for the list
};

class oxAnmCmdWeightsFromVar final : public oxAnmCmd {
  public:
    uint32_t GetType() const override { return 11; }
    void Reset() override;
    void InitFromNode(const oxAnmGraphResource& resource, const uint8_t* node) override;
    void Evaluate(oxAnmCmdContext& context) override;
    bool GetParam(uint32_t key, oxAnmCmdParam& record) override;

    float inputs[kAnmGraphMaxInOut] = {};

  private:
    void Spread();
};

class oxAnmCmdBoneWeights final : public oxAnmCmd {
  public:
    uint32_t GetType() const override { return 12; }
    void InitFromNode(const oxAnmGraphResource& resource, const uint8_t* node) override;
    void Evaluate(oxAnmCmdContext& context) override;
    bool GetParam(uint32_t key, oxAnmCmdParam& record) override;
    bool IsSameAs(const oxAnmCmd* other) const override;
    void SyncWith(const oxAnmCmd& other) override;

    const uint8_t* list = nullptr;
};

// A graph instance (type 6): the compiled list of a graph resource.
class oxAnmCmdGraph final : public oxAnmCmd {
  public:
    uint32_t GetType() const override { return 6; }
    void Reset() override;
    // The resource whose root node is compiled.
    void InitFromNode(const oxAnmGraphResource& resource, const uint8_t* node) override;
    void Evaluate(oxAnmCmdContext& context) override;
    bool GetParam(uint32_t, oxAnmCmdParam&) override { return false; }
    bool IsSameAs(const oxAnmCmd*) const override { return false; }
    int32_t GetPoseNeed() const override;

    // Compiles the resource for the current variables; the command count. `error` (two words, word 0 set
    // to 1 by the caller) becomes {-2} at the 65th command or {-1, name} for a missing variable; the name
    // travels in `errorName`.
    int32_t Compile(oxAnmCmdGraph* unused, void* owner, int32_t* error, const char** errorName = nullptr);
    void ReleaseCommands();
    void ClearMarks();
    void ClearReleaseFlags();
    void CompactReleased();

    // Merges a new compilation into this running graph: commands that are the same in both stay (so
    // running animations continue), and where the trees differ a cross-fade from the old subtree to the
    // new one is inserted. With a dry run nothing changes, and the outputs say how many commands and pool
    // poses this graph would hold afterwards. Without it, `next` is left empty: its commands either moved
    // here or went back to the factory. False, with nothing changed, when the result would hold more than
    // 64 commands (the host checks with a dry run first).
    bool TransitTo(oxAnmCmdGraph& next, const oxAnmTransitionDesc& desc, void* owner, int32_t key,
                   bool dryRun, int32_t* outCount, int32_t* outPoseNeed);

    oxAnmCmdFactory* factory = nullptr;
    oxAnmCmd* commands[kAnmGraphMaxCommands] = {};
    int32_t count = 0;
    oxAnmCmd* root = nullptr;
    // The merge's bookkeeping, cleared at the start of every merge.
    struct MergeState {
        bool dryRun = false;
        int32_t crossFades = 0;  // inserted (or, in a dry run, that would be)
        int32_t refused = 0;     // cross-fades the factory did not make
        void* owner = nullptr;
        int32_t key = -1;
    } merge;

  private:
    oxAnmCmd* Build(const uint8_t* node, int32_t* error, const char** errorName);
    bool Merge(oxAnmCmd* old, oxAnmCmd* next, const oxAnmTransitionDesc& desc);
    void InsertCrossFade(oxAnmCmd** slot, oxAnmCmd* target, const oxAnmTransitionDesc& desc, void* owner,
                         int32_t key);
    const oxAnmGraphResource* graph_ = nullptr;
};

// ---- Transitions between compilations ------------------------------------------------------------------

// A transition record (five words, in rule tables or built in).
struct oxAnmTransitionRecord {
    float duration = 0;       // seconds
    uint32_t sourceMode = 0;  // 0: the old subtree is held at the master phase; else it keeps running
    uint32_t targetMode = 0;  // 0: starts at the start ratio, held; 1: starts there and runs; 2: follows the
                              // old subtree's phase
    float startRatio = 0;
    uint32_t unused = 0;
};
static_assert(sizeof(oxAnmTransitionRecord) == 20);

inline constexpr oxAnmTransitionRecord kAnmRuleDefaultTransition = {0.2f, 0, 1, 0.0f, 0};
inline constexpr oxAnmTransitionRecord kAnmMergeDefaultTransition = {0.123f, 2, 2, 0.0f, 0};

// What the host hands to the merge: the record in use (a rule table's, read in place, or the inline copy
// when `record` points at `inlineRecord`), and three words the cross-fade keeps unread.
struct oxAnmTransitionDesc {
    const uint8_t* record = nullptr;
    oxAnmTransitionRecord inlineRecord;
    uint32_t words[3] = {};

    // A descriptor carrying the record inline.
    static oxAnmTransitionDesc Inline(const oxAnmTransitionRecord& r);
    oxAnmTransitionDesc() = default;
    oxAnmTransitionDesc(const oxAnmTransitionDesc& other) { *this = other; }
    // A copy keeps carrying an inline record with it.
    oxAnmTransitionDesc& operator=(const oxAnmTransitionDesc& other);
    bool IsInline() const { return record == reinterpret_cast<const uint8_t*>(&inlineRecord); }
    oxAnmTransitionRecord Record() const;
};

// The command type of a cross-fade: no node kind has it, as merges alone make cross-fades.
inline constexpr uint32_t kAnmCmdMixTransType = 666;

// The cross-fade between an old and a new subtree.
class oxAnmCmdMixTrans final : public oxAnmCmd {
  public:
    uint32_t GetType() const override { return kAnmCmdMixTransType; }
    void Reset() override;
    void InitFromNode(const oxAnmGraphResource& resource, const uint8_t* node) override;
    void Evaluate(oxAnmCmdContext& context) override;
    bool GetParam(uint32_t key, oxAnmCmdParam& record) override;
    bool IsSameAs(const oxAnmCmd*) const override { return false; }
    int32_t GetPoseNeed() const override { return 2; }

    // Takes the slot (which then points at this cross-fade) from `source` to `target`.
    void InitFromTransition(oxAnmCmd** slot, oxAnmCmd* source, oxAnmCmd* target,
                            const oxAnmTransitionDesc& desc, void* owner, int32_t key, uint32_t word);
    // The next evaluation lands on ratio × duration.
    void JumpTo(float ratio);
    oxAnmTransitionRecord Record() const;

    int32_t key = -1;
    const uint8_t* record = nullptr;  // the inline copy below, or a record of a rule table
    oxAnmTransitionRecord inlineRecord;
    uint32_t descWords[3] = {};
    float elapsed = 0;
    float duration = 0;
    float pendingOffset = 0;
    float ratio = 0;
    oxAnmCmd* source = nullptr;
    oxAnmCmd* target = nullptr;
    oxAnmCmd** slot = nullptr;
    uint32_t callerWord = 0;
};

// Variable sets a rule table is matched against: up to 16 records of the values before a change and 16
// after it.
struct oxAnmVarSets {
    static constexpr uint32_t kCapacity = 16;
    uint32_t beforeCount = 0;
    uint32_t afterCount = 0;
    oxAnmVariable before[kCapacity];
    oxAnmVariable after[kCapacity];
};

// The first rule of a (validated) rule table whose "before" and "after" conditions are all met gives a
// descriptor pointing at its record; with none, the rule-table default carried inline.
oxAnmTransitionDesc oxAnmFindTransition(const uint8_t* rules, uint32_t rulesSize, const oxAnmVarSets& sets);
// True when some record of the chosen set (0 before, 1 after) satisfies the host's comparison.
bool oxAnmSetHasMatch(const oxAnmVarSets& sets, int which, bool (*matches)(const oxAnmVariable&, void*),
                      void* context);

// Tree helpers over ChildCount / ChildSlot.
void oxAnmCollectTree(oxAnmCmd* command, oxAnmCmd** out, int32_t* count, int32_t capacity);
void oxAnmMarkTree(oxAnmCmd* command, uint32_t bits, bool recursive);
void oxAnmSeekTree(oxAnmCmd* command, float value, bool isRatio, uint32_t key);
int32_t oxAnmGetCommandKey(oxAnmCmd* command);
int32_t oxAnmFindKey(oxAnmCmd* command);
void* oxAnmFindOwner(oxAnmCmd* command);
bool oxAnmTreeEquals(oxAnmCmd* a, oxAnmCmd* b);
int32_t oxAnmGetAnimationCount(oxAnmCmd* command);
bool oxAnmGetAnimation(oxAnmCmd* command, uint32_t index, oxAnmCmdParam& out);
bool oxAnmGetPlayState(oxAnmCmd* command, oxAnmCmdParam& out);
// Every variable the command refers to must exist: at the first missing one `error` becomes {-1} with the
// name in `errorName`, and the result is false.
bool oxAnmValidateVariables(oxAnmCmd* command, int32_t* error, const char** errorName);
