// The effect node base: what every node of a running effect tree shares (placement, timing, level, state
// flags, the link to its data record, the serial that guards handles, its animated parameters), the
// operations through which the library, parent nodes and callers drive any node, the parameter
// descriptors, animators and messages, and the Blank node.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>

struct oxFxData;
struct oxFxHandle;
struct oxFxTypeDesc;
class oxFxFx;

// Node state flags.
enum : uint32_t {
    kFxEnded = 0x1,
    kFxUpdating = 0x2,
    kFxDrawing = 0x4,
    kFxUpdatePaused = 0x8,
    kFxHidden = 0x10,
    kFxStopping = 0x20,
    kFxBeforeStart = 0x40,
    kFxFinished = 0x80,
    kFxOwned = 0x100,
    kFxFading = 0x200,
    kFxInheritTransform = 0x400,
    kFxInheritVector = 0x800,
    kFxChild = 0x2000,
    kFxParametersLocked = 0x4000,
    kFxUnsortedDraw = 0x8000,
    kFxLateUpdate = 0x20000,
};

inline constexpr uint32_t kFxEndless = 0xFFFFFFFFu;
inline constexpr float kFxLargestFloat = 3.40282347e38f;

// ---- Parameters and messages ------------------------------------------------------------------------

struct oxFxParameterDesc {
    uint32_t index;
    uint32_t typeId;
    const char* name;
    const char* valueType;  // "float" or "int"
    uint32_t valueOffset;   // 24
    uint32_t reserved;
    union {
        float f;
        int32_t i;
    } minimum, maximum;
};

class oxFxMessageBase {
  public:
    virtual ~oxFxMessageBase() = default;
    virtual void Clamp(const oxFxParameterDesc& desc) = 0;
    virtual uint32_t GetSize() const { return 32; }
    // Copies this message into memory of GetSize bytes.
    virtual oxFxMessageBase* CopyTo(void* memory) const = 0;

    uint32_t unused = 0;
    uint64_t dataId = 0;  // 0 addresses every data record
    uint32_t index = 0;   // the parameter index
    uint32_t typeId = 0;  // 0 addresses every node type
};

template <class T>
class oxFxMessage final : public oxFxMessageBase {
  public:
    oxFxMessage() = default;
    oxFxMessage(uint64_t id, uint32_t type, uint32_t parameter, T v) : value(v) {
        dataId = id;
        typeId = type;
        index = parameter;
    }
    void Clamp(const oxFxParameterDesc& desc) override;
    oxFxMessageBase* CopyTo(void* memory) const override { return new (memory) oxFxMessage<T>(*this); }

    T value{};
};

// One animated parameter: a value sampled from a curve of the effect's track and a modulation that
// messages set. `sourceCurve` is bound at set-up, `curve` is what is sampled.
class oxFxAnimatorBase {
  public:
    virtual ~oxFxAnimatorBase() = default;
    virtual const uint64_t* GetDescriptorId() const { return nullptr; }
    // Values from the keys (lower, upper) at fraction f.
    virtual void Evaluate(uint32_t lower, uint32_t upper, float f) = 0;
    virtual void NextCurve();

    uint32_t isArray = 0;
    const uint8_t* sourceCurve = nullptr;
    const uint8_t* curve = nullptr;
};

template <class T>
class oxFxAnimator final : public oxFxAnimatorBase {
  public:
    void Evaluate(uint32_t lower, uint32_t upper, float f) override;

    // 1.0 for float parameters, 0 for int ones.
    T value = kInitial;
    T modulation = kInitial;

  private:
    static constexpr T kInitial = sizeof(T) == 4 && T(0.5) != T(0) ? T(1) : T(0);
};

// The parameter table of a type: its descriptors in index order, then its closing descriptor.
struct oxFxParameterTable {
    const oxFxParameterDesc* entries;
    uint32_t count;  // parameters, the closing descriptor not counted
};

// ---- The node ---------------------------------------------------------------------------------------

class oxFxFx {
  public:
    oxFxFx();
    virtual ~oxFxFx() = default;
    oxFxFx(const oxFxFx&) = delete;
    oxFxFx& operator=(const oxFxFx&) = delete;

    virtual const oxFxTypeDesc* GetType() const = 0;
    virtual uint32_t GetTypeId() const = 0;
    virtual const oxFxParameterTable* GetParameterTable() const = 0;
    virtual void Init(uint32_t initArg) = 0;
    virtual void Update(bool threaded, float dt);
    virtual void Draw(bool threaded) = 0;
    virtual void Finish();
    virtual void Start(float time);
    virtual void PauseUpdate() { flags |= kFxUpdatePaused; }
    virtual void ResumeUpdate() { flags &= ~kFxUpdatePaused; }
    virtual void Hide() { flags |= kFxHidden; }
    virtual void Show() { flags &= ~kFxHidden; }
    virtual void Stop();
    virtual bool SetTime(float time);
    virtual void SetLocalMatrix(const float* matrix);
    virtual void SetLevel(float value) { level = value; }
    virtual void OnChildFinished(oxFxFx*, uint32_t) {}
    virtual oxFxHandle* FindHandleById(uint64_t) { return nullptr; }
    virtual uint32_t GetChildCount() const { return 0; }
    virtual oxFxHandle* GetChildHandles() { return nullptr; }
    virtual oxFxHandle* NextChildHandle(oxFxHandle*) { return nullptr; }
    virtual void Dump(FILE* file, uint32_t depth);
    virtual uint32_t GetParameterCount() const { return 0; }
    virtual const oxFxParameterDesc* GetFirstParameter() const { return nullptr; }
    virtual uint32_t Reserved() const { return 0; }
    const oxFxParameterDesc* GetParameter(int32_t index) const;
    virtual bool GetParameterValue(oxFxMessageBase&) { return false; }
    virtual bool SendMessageByName(const char* name, oxFxMessageBase& message);
    virtual bool HasPosition() const { return false; }
    virtual void GetPosition(float* out) const;
    virtual bool ReceiveMessages(oxFxMessageBase* const* messages, uint32_t count);
    virtual bool SendMessages(oxFxMessageBase* const* messages, uint32_t count) {
        return ReceiveMessages(messages, count);
    }
    virtual bool ApplyMessage(oxFxMessageBase& message);
    virtual void OnFirstMessage() {}
    virtual void InheritParentTransform(float dt);
    virtual void UpdateFade(float dt);
    virtual void Release() { serial = 1; }

    // Set-up from the data record: matrix, id, loop count, Init, then the curves of the record's track.
    void Setup(oxFxData* record, uint32_t initArg);
    // Whether the message is addressed to this node (by data id and type id, 0 matching everything).
    bool IsAddressed(const oxFxMessageBase& message) const;
    // The animator of parameter i, or null.
    oxFxAnimatorBase* Animator(uint32_t i) const {
        return parameterTable && i < GetParameterCount() ? parameterTable[i] : nullptr;
    }
    // value x modulation, or only the value when parameters are locked.
    float ParameterValue(uint32_t i) const;
    // The base line of the dump, after the type's prefix.
    void DumpBase(FILE* file, uint32_t depth) const;

    oxFxAnimatorBase** parameterTable = nullptr;
    float world[16];
    float local[16];
    const float* dataMatrix = nullptr;
    oxFxData* data = nullptr;
    uint64_t dataId = 0;
    oxFxFx* parent = nullptr;
    uint32_t indexInParent = 0;
    oxFxFx* next = nullptr;
    oxFxFx* prev = nullptr;
    void* context = nullptr;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    uint32_t flags = kFxEnded;
    float time = 0.0f;
    float level = 1.0f;
    float fadeTimer = 0.0f;
    float vector[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t loopCount = 0;
    uint32_t stopMode = 0;
    uint32_t serial = 1;
    oxFxHandle* handle = nullptr;
    uint8_t messaged = 0;
};

// ---- Blank --------------------------------------------------------------------------------------------

class oxFxBlank final : public oxFxFx {
  public:
    static oxFxTypeDesc s_Type;
    static const oxFxParameterTable s_Parameters;

    const oxFxTypeDesc* GetType() const override { return &s_Type; }
    uint32_t GetTypeId() const override;
    const oxFxParameterTable* GetParameterTable() const override { return &s_Parameters; }
    void Init(uint32_t) override {}
    void Update(bool threaded, float dt) override;
    void Draw(bool) override {}
    void Dump(FILE* file, uint32_t depth) override;
};

// Row-vector 4x4 product out = a x b (out may not alias).
void FxMatMul(const float* a, const float* b, float* out);
inline constexpr float kFxIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
