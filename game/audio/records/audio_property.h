// Typed properties: the game's audio data classes declare their keys as property nodes in their
// constructors instead of reading the banks by hand. Each node knows its key and holds its value, whose
// constructed content is the default; the owner's list is appended at the tail, so the generic operations
// (read from a data-tree node, release, resolve references once the banks are loaded, drop them again,
// reset) walk the keys in declaration order.
//
// Reference properties keep the 64-bit id they read and a pointer-wide resolved slot beside it: resolving
// fills the slot (null when nothing answers) and keeps the id; unresolving clears both.
#pragma once

#include <cstdint>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/object_banks.h"

class CAudioProperty;
class CResource;
class CResourceBank;

// The list a record's properties append themselves to, with the five operations forwarded in list order.
class CAudioPropertyList {
  public:
    void Append(CAudioProperty* property);
    void Read(CResourceBank* owner, const oxXMBNode& node);
    void Release();
    void Resolve(CResourceBank* context);
    void Unresolve();
    void Reset();

    CAudioProperty* first = nullptr;
    CAudioProperty* last = nullptr;
};

class CAudioProperty {
  public:
    // Appends the node to its owner's list.
    CAudioProperty(CAudioPropertyList& owner, const char* name);
    virtual ~CAudioProperty() = default;
    CAudioProperty(const CAudioProperty&) = delete;
    CAudioProperty& operator=(const CAudioProperty&) = delete;

    // The owner is the loading bank (array elements come from its arena); the node is the record's.
    virtual void Read(CResourceBank* owner, const oxXMBNode& node) {
        (void)owner;
        (void)node;
    }
    virtual void Release() {}
    // The context is the bank that owns the record being resolved.
    virtual void Resolve(CResourceBank* context) { (void)context; }
    virtual void Unresolve() {}
    virtual void Reset() {}

    CAudioProperty* next = nullptr;
    const char* key;
};

// ---- Scalars: absent keys keep the present value ----------------------------------------------------

class CAudioPropBool final : public CAudioProperty {
  public:
    CAudioPropBool(CAudioPropertyList& owner, const char* name, bool initial)
        : CAudioProperty(owner, name), value(initial ? 1 : 0) {}
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    uint8_t value;
};

class CAudioPropInt final : public CAudioProperty {
  public:
    CAudioPropInt(CAudioPropertyList& owner, const char* name, int32_t initial)
        : CAudioProperty(owner, name), value(initial) {}
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    int32_t value;
};

class CAudioPropEnum final : public CAudioProperty {
  public:
    CAudioPropEnum(CAudioPropertyList& owner, const char* name, int32_t initial)
        : CAudioProperty(owner, name), value(initial) {}
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    int32_t value;
};

class CAudioPropFloat final : public CAudioProperty {
  public:
    CAudioPropFloat(CAudioPropertyList& owner, const char* name, float initial)
        : CAudioProperty(owner, name), value(initial) {}
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    float value;
};

// A {Min, Max} pair read from the named child's "Min" and "Max", each keeping its value when absent.
class CAudioPropRange final : public CAudioProperty {
  public:
    CAudioPropRange(CAudioPropertyList& owner, const char* name, float initialMin, float initialMax)
        : CAudioProperty(owner, name), min(initialMin), max(initialMax) {}
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    float min;
    float max;
};

// The first element of the named array; 0 without one.
class CAudioPropMask final : public CAudioProperty {
  public:
    CAudioPropMask(CAudioPropertyList& owner, const char* name) : CAudioProperty(owner, name) {}
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    uint32_t value = 0;
};

// ---- References -------------------------------------------------------------------------------------

class CAudioPropReference : public CAudioProperty {
  public:
    using CAudioProperty::CAudioProperty;
    // The named child as a 64-bit id; 0 when absent.
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Unresolve() override {
        id = 0;
        resolved = nullptr;
    }
    uint64_t id = 0;
    void* resolved = nullptr;
};

// Names an "AudioController" resource.
class CAudioPropControllerRef final : public CAudioPropReference {
  public:
    using CAudioPropReference::CAudioPropReference;
    void Resolve(CResourceBank* context) override;
};

// Names an "Fx" resource; when its effect starts with a sound node, that node's audio group and sound data
// are copied here.
class CAudioPropWaveRef final : public CAudioPropReference {
  public:
    using CAudioPropReference::CAudioPropReference;
    void Resolve(CResourceBank* context) override;
    int32_t group = 0;
    const void* soundData = nullptr;
    uint32_t soundBytes = 0;
};

// Names a curve resource, resolved by the audio manager.
class CAudioPropCurveRef final : public CAudioPropReference {
  public:
    using CAudioPropReference::CAudioPropReference;
    void Resolve(CResourceBank* context) override;
};

// Names an output routing (kind 1685) through a typed reference list; the routing is a data tree of
// `size` bytes.
class CAudioPropRoutingRef final : public CAudioPropReference {
  public:
    using CAudioPropReference::CAudioPropReference;
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Resolve(CResourceBank* context) override;
    void Unresolve() override {
        CAudioPropReference::Unresolve();
        size = 0;
    }
    uint32_t size = 0;
};

inline constexpr uint32_t kAudioRoutingKind = 1685;

// The lookups the references make, through a bank and its ancestors. The banks answer by default; tests
// install their own.
class IAudioRecordFinders {
  public:
    virtual ~IAudioRecordFinders() = default;
    // The first "AudioController" entry of the id with a resource.
    virtual CResource* FindController(const CResourceBank* bank, uint64_t id) = 0;
    // The first "Fx" entry of the id with a resource.
    virtual CResource* FindByHashInGroupChain(const CResourceBank* bank, uint64_t id) = 0;
    // The first kind-1685 object of the id.
    virtual void* FindRouting(const CResourceBank* bank, uint64_t id) = 0;
    // The same with the object's size in bytes (0 when unknown: its data tree then reads as empty).
    virtual void* FindRoutingSized(const CResourceBank* bank, uint64_t id, uint32_t* size) {
        *size = 0;
        return FindRouting(bank, id);
    }
    // The first node of an "Fx" resource's effect: its type id and, for a sound, its audio group and its
    // bound sound. False without an effect.
    struct FirstNode {
        uint32_t typeId = 0;
        int32_t group = 0;
        const void* soundData = nullptr;
        uint32_t soundBytes = 0;
    };
    virtual bool EffectFirstNode(const CResource* fx, FirstNode* out) = 0;
};
// Null installs the banks' finders again.
void SetAudioRecordFinders(IAudioRecordFinders* finders);
IAudioRecordFinders& AudioRecordFinders();
// The type id of the effect type "Sound".
uint32_t AudioSoundTypeId();

// ---- Records ----------------------------------------------------------------------------------------

// A record with a property list; the five operations go to every property in list order.
class CAudioRecord {
  public:
    CAudioRecord() = default;
    virtual ~CAudioRecord() = default;
    CAudioRecord(const CAudioRecord&) = delete;
    CAudioRecord& operator=(const CAudioRecord&) = delete;

    virtual void Read(CResourceBank* owner, const oxXMBNode& node) { properties.Read(owner, node); }
    virtual void Release() { properties.Release(); }
    virtual void Resolve(CResourceBank* context) { properties.Resolve(context); }
    virtual void Unresolve() { properties.Unresolve(); }
    virtual void Reset() { properties.Reset(); }

    CAudioPropertyList properties;
};

// An array of records of one class, built in the owner's arena. The arena keeps the memory: releasing
// runs the elements' release and destructors, last first, and empties the array.
template <class T>
class CAudioPropArray final : public CAudioProperty {
  public:
    using CAudioProperty::CAudioProperty;
    ~CAudioPropArray() override { Release(); }

    void Read(CResourceBank* owner, const oxXMBNode& node) override {
        Release();
        const oxXMBNode list = node.GetChildByName(key);
        const int32_t n = list.IsArray() ? list.GetArraySize() : 0;
        if (n <= 0) return;
        void* memory = ArenaAllocAligned(owner, sizeof(T) * size_t(n), alignof(T));
        if (!memory) return;
        elements = static_cast<T*>(memory);
        for (int32_t i = 0; i < n; ++i)
            new (&elements[i]) T();
        capacity = count = uint32_t(n);
        for (uint32_t i = 0; i < count; ++i)
            elements[i].Read(owner, list.GetArrayItem(int32_t(i)));
    }
    void Release() override {
        if (count != 0) {
            for (uint32_t i = count; i-- > 0;)
                elements[i].Release();
            for (uint32_t i = count; i-- > 0;)
                elements[i].~T();
        }
        elements = nullptr;
        capacity = count = 0;
    }
    void Resolve(CResourceBank* context) override {
        for (uint32_t i = 0; i < count; ++i)
            elements[i].Resolve(context);
    }
    void Unresolve() override {
        for (uint32_t i = count; i-- > 0;)
            elements[i].Unresolve();
    }
    void Reset() override {
        for (uint32_t i = 0; i < count; ++i)
            elements[i].Reset();
    }

    uint32_t capacity = 0;
    uint32_t count = 0;
    T* elements = nullptr;
};

// One record embedded in its owner, read from the named child.
template <class T>
class CAudioPropRecord final : public CAudioProperty {
  public:
    using CAudioProperty::CAudioProperty;
    void Read(CResourceBank* owner, const oxXMBNode& node) override {
        record.Read(owner, node.GetChildByName(key));
    }
    void Release() override { record.Release(); }
    void Resolve(CResourceBank* context) override { record.Resolve(context); }
    void Unresolve() override { record.Unresolve(); }
    void Reset() override { record.Reset(); }

    T record;
};
