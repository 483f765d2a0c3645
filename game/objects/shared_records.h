// Small records and one-line helpers that game code of several subsystems shares, kept in one place so
// that they behave alike everywhere.
#pragma once

#include <cstdint>

#include <new>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/weak_ref.h"

// The action name without its "PL_ACTION_" prefix, at most 31 characters, into a 32-character buffer.
// The prefix is skipped by its length, not compared (every action of the table carries it); a name
// shorter than the prefix gives the empty text.
void StripActionPrefix(const char* actionName, char (&out)[32]);

// The physics motion types, as the physics kit numbers them.
enum EMotionType : int32_t {
    kMotionInvalid = 0,
    kMotionDynamic = 1,
    kMotionSphereInertia = 2,
    kMotionStabilizedSphereInertia = 3,
    kMotionBoxInertia = 4,
    kMotionStabilizedBoxInertia = 5,
    kMotionKeyframed = 6,
    kMotionFixed = 7,
    kMotionThinBoxInertia = 8,
    kMotionMaxId = 9,
};

// The body setting of a motion type, from the first or the second column; 1 for a type not listed.
int32_t LookupModeTable(int32_t motionType, bool secondColumn);

// The velocity of a world point of a rigid body: linear + angular x (point - centre of mass), with the
// linear velocity's fourth component.
Vec4 GetPointVelocity(const Vec4& linear, const Vec4& angular, const Vec4& centreOfMass, const Vec4& point);

struct CSelectionRecord {
    int32_t ids[4];  // -1: none
    uint8_t flagA;
    CWeakRef target;
    uint8_t flagB;
    uint32_t word;
};
// Four ids -1, both flags 0, the reference reset, the word 0.
CSelectionRecord& ResetSelectionRecord(CSelectionRecord& record);

struct CHeroProbeResult {
    float start[3];
    float distance;  // -1 after a reset
    float values[12];
    uint32_t word0;
    uint32_t word1;  // kept by the reset
    uint32_t word2;
    uint32_t word3;
    uint8_t flagA;
    uint8_t flagB;
};
void ResetHeroProbeResult(CHeroProbeResult& result);

// A list of three-word entries under an id; the first word of an entry is its owner's and takes no part
// in a comparison.
struct CKeyedList {
    uint32_t id;
    uint32_t count;
    const uint32_t (*entries)[3];
};
bool CompareKeyedLists(const CKeyedList& a, const CKeyedList& b);

class CResource;
class oxPhysController;

// Points a weak-reference member at the object, anchored at the bank that owns it; a null object resets
// it.
void AssignWeakRefMember(CWeakRef& member, CResource* object);

// Whether the physics object a constraint holds answers kind 12 to its kind query; false for none.
bool IsKind12Object(const oxPhysController* held);

// An element of a reference array: a polymorphic object that reads itself from its item, binds what it
// names through its owner's bank and lets go of it again.
class CRefElement {
  public:
    virtual ~CRefElement() = default;
    virtual void Read(CResourceBank* owner, const oxXMBNode& item) = 0;
    virtual void Resolve(CResourceBank* owner) = 0;
    virtual void Unresolve() = 0;
};

// A reference array of elements of one class, kept in the owning bank's arena (never freed one by one).
template <class Element>
struct TRefArray {
    uint32_t count = 0;
    uint32_t capacity = 0;
    Element* elements = nullptr;

    // One element per item of the node, each constructed and reading its item; empty when the node has
    // no items or the bank no memory.
    void Read(CResourceBank* owner, const oxXMBNode& node);
    // Every element's resolve, first to last; unresolve, last to first.
    void ResolveAll(CResourceBank* owner) {
        for (uint32_t i = 0; i < count; ++i)
            elements[i].Resolve(owner);
    }
    void UnresolveAll() {
        for (uint32_t i = count; i-- > 0;)
            elements[i].Unresolve();
    }
};

// A property array: elements its owner built, which resolve through a bank and let go again.
class CPropElement {
  public:
    virtual ~CPropElement() = default;
    virtual void Resolve(CResourceBank* owner) = 0;
    virtual void Unresolve() = 0;
};
template <class Element>
struct TPropArray {
    uint32_t count = 0;
    uint32_t capacity = 0;
    Element* elements = nullptr;

    void ResolveAll(CResourceBank* owner) {
        for (uint32_t i = 0; i < count; ++i)
            elements[i].Resolve(owner);
    }
    void UnresolveAll() {
        for (uint32_t i = count; i-- > 0;)
            elements[i].Unresolve();
    }
};

// The options record ('GST'): a write asked for waits until FlushPendingGstRecord writes it into the
// options stream.
void RequestGstRecordWrite();
bool IsGstRecordWritePending();
// Forgets a write asked for (the options were put back as the stream holds them).
void ClearGstRecordWrite();
void FlushPendingGstRecord();

template <class Element>
void TRefArray<Element>::Read(CResourceBank* owner, const oxXMBNode& node) {
    count = capacity = 0;
    elements = nullptr;
    const int32_t items = node.GetArraySize();
    if (items <= 0) return;
    auto* memory = static_cast<Element*>(ObjectBanks().ArenaAlloc(owner, sizeof(Element) * size_t(items)));
    if (!memory) return;
    for (int32_t i = 0; i < items; ++i)
        new (&memory[i]) Element();
    elements = memory;
    count = capacity = uint32_t(items);
    for (uint32_t i = 0; i < count; ++i)
        elements[i].Read(owner, node.GetArrayItem(int32_t(i)));
}
