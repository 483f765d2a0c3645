// The node types beyond Blank: Particles, Sound, Composite, Random and the two selectors.
#pragma once

#include "engine/fx/effects/fx_library.h"
#include "engine/fx/particles/prt_effect.h"

// ---- Particles ------------------------------------------------------------------------------------------

class oxFxParticles final : public oxFxFx {
  public:
    static constexpr uint32_t kParameters = 11;
    static oxFxTypeDesc s_Type;
    static const oxFxParameterTable s_Parameters;
    // Optional hooks installed by the game around some creations.
    static float (*s_CapacityHook)(uint32_t initArg, const void* image);
    static bool (*s_BudgetHook)(uint32_t bytes);

    oxFxParticles();
    ~oxFxParticles() override;
    const oxFxTypeDesc* GetType() const override { return &s_Type; }
    uint32_t GetTypeId() const override;
    const oxFxParameterTable* GetParameterTable() const override { return &s_Parameters; }
    void Init(uint32_t initArg) override;
    void Update(bool threaded, float dt) override;
    void Draw(bool threaded) override;
    void Start(float time) override;
    void Stop() override;
    bool SetTime(float time) override;
    uint32_t GetParameterCount() const override { return kParameters; }
    const oxFxParameterDesc* GetFirstParameter() const override { return s_Parameters.entries; }
    bool GetParameterValue(oxFxMessageBase& message) override;
    bool ApplyMessage(oxFxMessageBase& message) override;
    bool HasPosition() const override { return effect != nullptr; }
    void GetPosition(float* out) const override;
    void Release() override;
    void Dump(FILE* file, uint32_t depth) override;
    virtual void PostSubmit();
    virtual void PreSubmit();

    oxPrtEffect* Effect() const { return effect; }
    // The warm-up of a jump of delta seconds: the number of updates and (in *step, the effect's step on
    // entry, 0.02 s when not positive) their step; at most five.
    static uint32_t WarmUpSteps(float delta, float* step);
    // Says once per run that an effect's particles reached the render side.
    void NoteDrawn() const;
    // The node matrix M and the emitter base L.
    void NodeMatrix(float* m) const;
    void EmitterBase(float* l) const;

    oxFxAnimator<float> animators[kParameters];
    oxFxAnimatorBase* table[kParameters];
    // The particles' alpha while the node's parameters are locked (kFxParametersLocked): whoever locks
    // them drives the emission directly, the alpha parameter no longer applies.
    float emissionAlpha = 1.0f;
    void* imageCopy = nullptr;
    void* particleBuffer = nullptr;
    oxPrtEffect* effect = nullptr;

  private:
    void PlaceEmitters();
    oxPrtEffect instance_;
    const uint8_t* source_ = nullptr;  // the bound image the copy came from
    uint32_t imageSize_ = 0;
};

// ---- Sound ------------------------------------------------------------------------------------------

// What the sound node uses of an audio voice.
class oxFxVoice {
  public:
    virtual ~oxFxVoice() = default;
    // `size` bytes of the bound sound (null: none).
    virtual void SetSoundData(const void* data, uint32_t size) = 0;
    virtual void Play(float fadeIn) = 0;
    virtual void StopVoice(float fadeOut) = 0;
    virtual void Seek(uint32_t sample, uint32_t loops) = 0;
    virtual void ResetFade() = 0;

    char name[32] = {};
    float volume = 1.0f;
    float pitch = 1.0f;
    uint32_t state = 0;  // 0 stopped, 1 playing, 2, 3 stopping, 4 paused
    uint32_t loopCount = 0;
    uint32_t rate = 1;
    uint32_t length = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t loopRegion = 0;
    float position[4] = {};
    uint8_t positionByte = 0;
    float vector[4] = {};
    float nearDistance = 0.0f;
    float farDistance[2] = {};
    float distanceTail = 0.0f;
    float direction[4] = {};
    float cone[3] = {};
    float factor = 0.0f;
    uint32_t fadeMode = 0;
    uint8_t release = 0;
    // Where the node keeps its pointer to the voice, while it holds it: a voice whose audio side goes
    // before the node lets go clears it there, and the node plays on as one with no voice.
    oxFxVoice** holder = nullptr;
};

struct oxFxVoiceRequest {
    uint32_t word = 0;
    uint8_t spatial = 1;
};

struct oxFxLib::SoundContext {
    uint32_t unused = 0;
    oxFxVoice* (*createVoice)(oxFxVoiceRequest& request, uint32_t initArg) = nullptr;
};

class oxFxSound final : public oxFxFx {
  public:
    static oxFxTypeDesc s_Type;
    static const oxFxParameterTable s_Parameters;

    oxFxSound();
    const oxFxTypeDesc* GetType() const override { return &s_Type; }
    uint32_t GetTypeId() const override;
    const oxFxParameterTable* GetParameterTable() const override { return &s_Parameters; }
    void Init(uint32_t initArg) override;
    void Update(bool threaded, float dt) override;
    void Draw(bool) override {}
    void Start(float time) override;
    void Stop() override;
    void PauseUpdate() override;
    void ResumeUpdate() override;
    bool SetTime(float time) override;
    uint32_t GetParameterCount() const override { return 2; }
    const oxFxParameterDesc* GetFirstParameter() const override { return s_Parameters.entries; }
    bool GetParameterValue(oxFxMessageBase& message) override;
    bool ApplyMessage(oxFxMessageBase& message) override;
    bool HasPosition() const override { return voice != nullptr; }
    void GetPosition(float* out) const override;
    void Release() override;
    void Dump(FILE* file, uint32_t depth) override;

    // A normal draw with standard deviation r, kept within [-r, r]; 0 for r <= 0.
    static float Spread(float r);
    void SetLoopCount(uint32_t n);

    oxFxAnimator<float> animators[2];
    oxFxAnimatorBase* table[2];
    oxFxVoice* voice = nullptr;
    float volume = 0.0f;
    float pitch = 1.0f;
    uint8_t spatial = 0;
    float endTime = kFxLargestFloat;

  private:
    void SpatialUpdate();
};

// ---- Composite --------------------------------------------------------------------------------------

class oxFxComposite final : public oxFxFx {
  public:
    static oxFxTypeDesc s_Type;
    static const oxFxParameterTable s_Parameters;

    const oxFxTypeDesc* GetType() const override { return &s_Type; }
    uint32_t GetTypeId() const override;
    const oxFxParameterTable* GetParameterTable() const override { return &s_Parameters; }
    void Init(uint32_t initArg) override;
    void Update(bool threaded, float dt) override;
    void Draw(bool threaded) override;
    void Finish() override;
    void Start(float time) override;
    void Stop() override;
    void PauseUpdate() override;
    void ResumeUpdate() override;
    void Hide() override;
    void Show() override;
    bool SetTime(float time) override;
    void SetLocalMatrix(const float* matrix) override;
    void SetLevel(float value) override;
    oxFxHandle* FindHandleById(uint64_t id) override;
    uint32_t GetChildCount() const override { return childCount; }
    oxFxHandle* GetChildHandles() override { return children; }
    oxFxHandle* NextChildHandle(oxFxHandle* h) override;
    bool HasPosition() const override { return childCount > 0; }
    void GetPosition(float* out) const override;
    bool ReceiveMessages(oxFxMessageBase* const* messages, uint32_t count) override;
    bool SendMessages(oxFxMessageBase* const* messages, uint32_t count) override {
        return ReceiveMessages(messages, count);
    }
    void Release() override;
    void Dump(FILE* file, uint32_t depth) override;

    uint32_t loopsDone = 0;
    uint32_t childCount = 0;
    oxFxHandle children[kFxCompositeMaxChildren];
    uint32_t startFlags = 0;

  private:
    float Duration() const;
    template <class F>
    void ForValid(F f) {
        for (uint32_t k = 0; k < childCount; ++k)
            if (children[k].IsValidChild()) f(*children[k].instance, k);
    }
};

// ---- Random and the selectors ----------------------------------------------------------------------

class oxFxChooser : public oxFxFx {
  public:
    void Draw(bool threaded) override;
    void Finish() override;
    void PauseUpdate() override;
    void ResumeUpdate() override;
    void Hide() override;
    void Show() override;
    void Stop() override;
    bool SetTime(float time) override;
    void SetLevel(float value) override;
    oxFxHandle* FindHandleById(uint64_t id) override;
    bool HasPosition() const override { return child.IsValidChild(); }
    void GetPosition(float* out) const override;
    void Release() override;

    oxFxHandle child;
    uint32_t initArg = 0;
    uint32_t loopsDone = 0;
    float loopStartTime = 0.0f;

  protected:
    virtual oxFxData* Choose() = 0;
    // Creates the chosen child in place of the current one.
    void Spawn(bool finishOnlyRunning);
    void PlaceChild();
    void DumpChooser(FILE* file, uint32_t depth, const char* prefix);
};

class oxFxRandom final : public oxFxChooser {
  public:
    static oxFxTypeDesc s_Type;
    static const oxFxParameterTable s_Parameters;

    ~oxFxRandom() override;
    const oxFxTypeDesc* GetType() const override { return &s_Type; }
    uint32_t GetTypeId() const override;
    const oxFxParameterTable* GetParameterTable() const override { return &s_Parameters; }
    void Init(uint32_t arg) override { initArg = arg; }
    void Start(float time) override;
    void Update(bool threaded, float dt) override;
    bool ReceiveMessages(oxFxMessageBase* const* messages, uint32_t count) override;
    bool SendMessages(oxFxMessageBase* const* messages, uint32_t count) override;
    void Release() override;
    void Dump(FILE* file, uint32_t depth) override { DumpChooser(file, depth, "R@LoopDone=%u"); }

    // The weighted draw on a Random record (shared by every instance of it); null for none.
    static oxFxData* WeightedDraw(oxFxData* data);

    void* storedMessages = nullptr;
    oxFxMessageBase** storedMessagePointers = nullptr;
    uint32_t storedMessageCount = 0;

  protected:
    oxFxData* Choose() override { return data ? WeightedDraw(data) : nullptr; }

  private:
    void FreeStored();
};

class oxFxSelector : public oxFxChooser {
  public:
    void Start(float time) override;
    void Update(bool threaded, float dt) override;

  protected:
    // The entry of the key, or null.
    oxFxData* EntryOfKey(uint32_t key) const;
};

class oxFxMaterialSelector final : public oxFxSelector {
  public:
    static oxFxTypeDesc s_Type;
    static const oxFxParameterTable s_Parameters;

    oxFxMaterialSelector();
    const oxFxTypeDesc* GetType() const override { return &s_Type; }
    uint32_t GetTypeId() const override;
    const oxFxParameterTable* GetParameterTable() const override { return &s_Parameters; }
    void Init(uint32_t arg) override;
    uint32_t GetParameterCount() const override { return 1; }
    const oxFxParameterDesc* GetFirstParameter() const override { return s_Parameters.entries; }
    bool ReceiveMessages(oxFxMessageBase* const* messages, uint32_t count) override;
    void Dump(FILE* file, uint32_t depth) override { DumpChooser(file, depth, "MS@LoopDone=%u"); }

    oxFxAnimator<int32_t> selector;
    oxFxAnimatorBase* table[1];
    uint32_t currentKey = 0;

  protected:
    oxFxData* Choose() override;
};

class oxFxLanguageSelector final : public oxFxSelector {
  public:
    static oxFxTypeDesc s_Type;
    static const oxFxParameterTable s_Parameters;

    const oxFxTypeDesc* GetType() const override { return &s_Type; }
    uint32_t GetTypeId() const override;
    const oxFxParameterTable* GetParameterTable() const override { return &s_Parameters; }
    void Init(uint32_t arg) override { initArg = arg; }
    void Dump(FILE* file, uint32_t depth) override { DumpChooser(file, depth, "LS@LoopDone=%u"); }

  protected:
    oxFxData* Choose() override { return EntryOfKey(oxFxLib::CurrentLanguage()); }
};

// ---- Iterator -----------------------------------------------------------------------------------------

struct oxFxIterator {
    oxFxFx* root = nullptr;
    oxFxFx* parent = nullptr;
    uint32_t remaining = 0;
    uint32_t total = 0;
    oxFxHandle* handle = nullptr;
    oxFxFx* node = nullptr;
    uint32_t wantedType = 0;

    static void Begin(oxFxIterator& it, oxFxFx* root, uint32_t wantedType);
    static void Next(oxFxIterator& it);
    bool Valid() const { return root && handle && node; }
};

// The seven types in registration order: Blank, MaterialSelector, LanguageSelector, Random, Sound,
// Particles, Composite.
extern oxFxTypeDesc* const kFxTypesInRegistrationOrder[7];
// Fills every type's id from its name (once, before registration).
void FxInitTypeIds();
