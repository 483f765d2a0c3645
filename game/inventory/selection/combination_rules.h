// The combination rules of the inventory: which first object (the source) joins which second one (the
// target), what is done to each, what passes between them, how strongly a rule claims the pair, which
// combination screen the menu shows for it and which effect plays when it succeeds. The records are data
// read from the inventory's "Combinations"; testing an object against them is the object model's, asked
// through ICombinationObjects. Main thread only.
#pragma once

#include <cstdint>

#include "game/world/scenario/object_type_condition.h"

class CEntity;
class CResourceBank;
class oxXMBNode;
struct CObjectAttribute;
struct CCombinationInteraction;

// What the object model answers about the objects of a pair.
class ICombinationObjects {
  public:
    virtual ~ICombinationObjects() = default;
    // Whether an attribute of a kind 0 to 7 (its record) holds for the object.
    virtual bool AttributeHolds(int32_t kind, const CObjectAttribute& attribute,
                                const CEntity& object) const = 0;
    // Kind 8: the object's battery content (content type 3) is charged to its capacity.
    virtual bool BatteryFull(const CEntity& object) const = 0;
    virtual bool InteractionApplies(const CCombinationInteraction& interaction, const CEntity& source,
                                    const CEntity& target) const = 0;
    // The units of the source's content of the type and the room the target's content of the type has
    // for them (emptied first, or as it is); false when either content is missing.
    virtual bool TransferRoom(const CEntity& source, const CEntity& target, int32_t contentType,
                              bool emptyFirst, int32_t* sourceUnits, int32_t* room) const = 0;
    // The object type of the object (22 is the ammunition box).
    virtual int32_t ObjectType(const CEntity& object) const = 0;
};

// ---- Attributes ---------------------------------------------------------------------------------------

struct CObjectAttribute {
    virtual ~CObjectAttribute() = default;
    virtual void Load(const oxXMBNode& then) { (void)then; }
    virtual void Unload() {}
};

// Kind 0: "RequiredType".
struct CTypeAttribute final : CObjectAttribute {
    CObjectTypeCondition requiredType;
    void Load(const oxXMBNode& then) override;
};

// Kind 1: a link of "LinkType" (7 any) to an object of "ObjectType" (-1 any).
struct CLinkAttribute final : CObjectAttribute {
    int32_t linkType = 7;
    int32_t objectType = -1;
    void Load(const oxXMBNode& then) override;
};

// Kinds 2, 3, 6 and 7: no keys (full, empty, lit or lightable, taped or tapeable).
struct CPlainAttribute final : CObjectAttribute {};

// Kind 4: a content of "ContentType" with at least "MinNumUnits" units.
struct CContentUnitsAttribute final : CObjectAttribute {
    CObjectTypeCondition contentType;
    int32_t minNumUnits = 0;
    void Load(const oxXMBNode& then) override;
};

// Kind 5: a content of "ContentType" that takes the condition's sub-type.
struct CContentTypeAttribute final : CObjectAttribute {
    CObjectTypeCondition contentType;
    void Load(const oxXMBNode& then) override;
};

inline constexpr int32_t kAttributeBatteryFull = 8;
inline constexpr int32_t kAttributeNone = 9;

// One "Attribute" (if/then): a record for kinds 0 to 7; 8 has none and asks the battery; others never hold.
struct CObjectAttributeSlot {
    CObjectAttribute* record = nullptr;
    int32_t kind = kAttributeNone;
    bool heap = false;  // made without an arena

    ~CObjectAttributeSlot() { Unload(); }
    void Load(CResourceBank* arena, const oxXMBNode& node);
    void Unload();
    void Resolve() {}
    void Unresolve() {}
    bool Holds(const ICombinationObjects& objects, const CEntity& object) const;
};

// The conditions on one object: every required attribute holds and no forbidden one does.
struct CObjectDesc {
    struct Slots {
        uint32_t capacity = 0;
        uint32_t count = 0;
        CObjectAttributeSlot* items = nullptr;
    };
    Slots required;
    Slots forbidden;
    bool heap = false;

    ~CObjectDesc() { Unload(); }

    void Load(CResourceBank* arena, const oxXMBNode& node);
    void Unload();
    void Resolve() {}
    void Unresolve() {}
    bool Accepts(const ICombinationObjects& objects, const CEntity& object) const;
};

// ---- Actions ------------------------------------------------------------------------------------------

inline constexpr int32_t kCombinationActionNone = 6;

// What is done to one object: 0 tape or light, 1 a content's sub-type, 2 the ammunition's sub-type, 3 to 5
// units taken from the liquid, the content of type 2 or a content of a given type.
struct CCombinationAction {
    virtual ~CCombinationAction() = default;
    // The keys of the record's kind, from the "then" node.
    virtual void Load(const oxXMBNode& then);
    virtual void Unload() {}
    void SetKind(int32_t value) { kind = value; }
    virtual void Unresolve() {}
    // Every kind leaves the object as it is before the combination runs.
    virtual void Prepare(CEntity* object) { (void)object; }

    int32_t kind = kCombinationActionNone;
    // The kind's values: content type, sub-type, unit counts (unused ones stay 0).
    int32_t contentType = 9;
    int32_t subType = 0;
    int32_t numUnits = 0;
    int32_t minNumUnits = 0;
    int32_t newAmmoSubType = 2;
};

struct CCombinationActionSlot {
    CCombinationAction* record = nullptr;
    int32_t kind = kCombinationActionNone;
    bool heap = false;

    ~CCombinationActionSlot() { Unload(); }
    // The node's "Action" (if/then).
    void Load(CResourceBank* arena, const oxXMBNode& node);
    void Unload();
    void Resolve() {
        if (record) record->SetKind(kind);
    }
    void Unresolve() {
        if (record) record->Unresolve();
    }
};

// ---- Interactions -------------------------------------------------------------------------------------

inline constexpr int32_t kInteractionNone = 4;

// What passes between the pair: 0 the source is linked to the target, 1 the object a source content refers
// to is linked to the target, 2 a content is poured (a decant), 3 bullets move from the source's content of
// type 8 into the target's ammunition.
struct CCombinationInteraction {
    virtual ~CCombinationInteraction() = default;
    // The keys of the record's kind, from the "then" node.
    virtual void Load(const oxXMBNode& then);
    virtual void Unload() {}
    void SetKind(int32_t value) { kind = value; }
    virtual void Unresolve() {}
    virtual void Prepare(const ICombinationObjects& objects, CEntity* source, CEntity* target) {
        (void)objects, (void)source, (void)target;
    }

    int32_t kind = kInteractionNone;
    CEntity* object = nullptr;  // the object a kind-1 content refers to
    int32_t linkType = 7;
    int32_t contentType = 9;
};

// Kind 2: "ContentType", the transfer count `Prepare` computes, "EmptyDestinationFirst".
struct CDecantInteraction final : CCombinationInteraction {
    int32_t transferCount = 0;
    uint8_t emptyDestinationFirst = 0;
    void Load(const oxXMBNode& then) override;
    // min(source units, room), 0 unless both objects and both contents exist.
    void Prepare(const ICombinationObjects& objects, CEntity* source, CEntity* target) override;
};

struct CCombinationInteractionSlot {
    CCombinationInteraction* record = nullptr;
    int32_t kind = kInteractionNone;
    bool heap = false;

    ~CCombinationInteractionSlot() { Unload(); }
    // The node's "Interaction" (if/then).
    void Load(CResourceBank* arena, const oxXMBNode& node);
    void Unload();
    void Resolve() {
        if (record) record->SetKind(kind);
    }
    void Unresolve() {
        if (record) record->Unresolve();
    }
};

// ---- Rules --------------------------------------------------------------------------------------------

// The combination screens a rule asks the menu for.
inline constexpr int32_t kCombinationRequestChoice = 0;
inline constexpr int32_t kCombinationRequestLiquidDecant = 1;
inline constexpr int32_t kCombinationRequestBulletDecant = 2;
inline constexpr int32_t kCombinationRequestBoxDecant = 3;
inline constexpr int32_t kCombinationRequestNone = 4;
inline constexpr int32_t kCombinationIdNone = 13;

// The finder of a "ValidationFx" id in the bank's group and its parents.
using CombinationEffectFinder = void* (*)(void* context, uint64_t id);

struct CCombinationRule {
    virtual ~CCombinationRule() = default;
    CObjectDesc source;                             // "ObjectDescFrom"
    CObjectDesc target;                             // "ObjectDescTo"
    CCombinationActionSlot sourceAction;            // "ObjectFromAction"
    CCombinationActionSlot targetAction;            // "ObjectToAction"
    CCombinationInteractionSlot interaction;        // "Interaction"
    int32_t requestKind = kCombinationRequestNone;  // derived by Resolve
    int32_t combinationId = kCombinationIdNone;
    int32_t priority = 0;
    uint64_t validationFxId = 0;
    void* validationFx = nullptr;

    virtual void Load(CResourceBank* arena, const oxXMBNode& node);
    virtual void Unload();
    virtual void Resolve(CombinationEffectFinder find, void* context);
    virtual void Unresolve();

    // Both descriptions accept their object and the interaction (when there is one) applies to the pair.
    bool Matches(const ICombinationObjects& objects, const CEntity& from, const CEntity& to) const;
};

// 3 for a bullet decant whose source is an ammunition box (object type 22); else the rule's request kind.
int32_t RequestKind(const CCombinationRule& rule, const ICombinationObjects& objects, const CEntity* source);

// The source action's hook with the source, the target action's with the target, then the interaction's
// Prepare.
void PrepareInteraction(CCombinationRule& rule, const ICombinationObjects& objects, CEntity* source,
                        CEntity* target);

// The rules of an array of "Combinations", from the arena (a null arena: the heap, kept for the
// program). Elements the arena cannot hold are left out.
struct CCombinationRuleList {
    CCombinationRule** items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};
CCombinationRuleList LoadCombinationRules(CResourceBank* arena, const oxXMBNode& array);
// The arena the list was loaded with (null: the heap).
void UnloadCombinationRules(CCombinationRuleList& list, CResourceBank* arena);
