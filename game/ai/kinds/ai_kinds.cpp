/*
 * Builds the brains and AI entities of three creature kinds, runs the hero's fire check, and
 * carries move records, height offsets and surface normals across to the AI side. The factories
 * near the end create the objects, whose constructors set the masks, attributes and starting
 * records that later exchanges rely on. An agent leaves a brain of another class alone, while a
 * proxy runs the common exchange first and then adds its own values only for its own entity class.
 */
#include "game/ai/kinds/ai_kinds.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/ai/class_registry.h"
#include "engine/ai/objects.h"
#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/queries/ai_queries.h"

namespace {

template <class T>
T* AddKindAttribute(Kaim::CEntity& entity) {
    // A game attribute comes from its registered factory, as the middleware makes it.
    Kaim::CEntityAttribute* made = nullptr;
    // An attribute class that descends from CZorvaAiAttribute goes through the factory of its meta
    // class. With no meta class or no factory it is made directly, as the middleware's own
    // attributes are.
    if constexpr (std::is_base_of_v<CZorvaAiAttribute, T>) {
        const Kaim::CMetaClass* meta = T::MetaClass();
        made = static_cast<Kaim::CEntityAttribute*>(meta && meta->factory ? meta->factory({})
                                                                          : new (std::nothrow) T());
    } else {
        made = new (std::nothrow) T();
    }
    if (!made) return nullptr;
    // The entity takes ownership here, so the returned pointer is only borrowed and must never be
    // deleted by the caller.
    entity.AddAttribute(std::unique_ptr<Kaim::CEntityAttribute>(made));
    return static_cast<T*>(made);
}

void SetKindMasks(CZorvaAiBaseEntity& e, uint32_t first, uint32_t second, uint32_t third) {
    e.masks[0] = first;
    e.masks[1] = second;
    e.masks[2] = third;
}

// Used only when the caller of the fire check passes no emitter of its own.
AiPresenceEmitter g_presenceEmitter = nullptr;

// Gives the manager's member function the plain function shape that AiPresenceEmitter needs.
bool ManagerPresenceStimulus(const Vec4& point) {
    return g_AiManager.EmitPresenceStimulus(point);
}

}  // namespace

// ---- Brains

CRatZAiBrain::CRatZAiBrain() {
    CNPCHumanAiBrain::InitializeMoveRecord(moveRecord);
    CNPCHumanAiBrain::InitializeMoveRecord(secondMoveRecord);
}

// The records last copied from the creature are dropped here; the next exchange with both sources
// set brings them back.
void CRatZAiBrain::Reset() {
    CZorvaAiHierarchicalBrain::Reset();
    CNPCHumanAiBrain::InitializeMoveRecord(moveRecord);
    CNPCHumanAiBrain::InitializeMoveRecord(secondMoveRecord);
}

CVampireZAiBrain::CVampireZAiBrain() {
    CNPCHumanAiBrain::InitializeMoveRecord(moveRecord);
    CNPCHumanAiBrain::InitializeMoveRecord(secondMoveRecord);
}

bool CFissureAiBrain::Think(float duration) {
    CZorvaAiHierarchicalBrain::Think(duration);
    return true;
}

// ---- Entities

CRatZAiEntity::CRatZAiEntity(::CEntity* game) : CZorvaAiBaseEntity(game) {
    SetKindMasks(*this, 0x4900, 0x44A00, 0x200);
}

CVampireZAiEntity::CVampireZAiEntity(::CEntity* game) : CZorvaAiBaseEntity(game) {
    SetKindMasks(*this, 0x84A00, 0x84A00, 0x200);
    canFly = AddKindAttribute<Kaim::CEntityCanFly>(*this);
    // The attribute is null when its allocation failed; the entity is then still built, without
    // it.
    if (canFly) canFly->value = true;
}

CFissureAiEntity::CFissureAiEntity(::CEntity* game) : CZorvaAiBaseEntity(game) {
    // masks[0] is what GetObstacleMask returns. It holds the fire bit, so setting noFireTest turns
    // 0x414600 into 0x410600.
    SetKindMasks(*this, 0x414600, 0x414600, 0x200);
    normal = AddKindAttribute<CEntityNormal>(*this);
}

// ---- The hero's fire check

void SetAiPresenceEmitter(AiPresenceEmitter emitter) {
    g_presenceEmitter = emitter;
}

int32_t HeroFireCheck(const CZorvaAiBaseEntity& hero, const CAiQueryContext& queries,
                      AiPresenceEmitter emit) {
    // The argument wins, then the installed emitter, then the AI manager.
    if (!emit) emit = g_presenceEmitter ? g_presenceEmitter : &ManagerPresenceStimulus;
    const float r = hero.Width() * 0.5f;
    // The probe radius is half the distance to the point. A width of 0.8 gives r = 0.4 and d =
    // 0.8, so along its axis each probe covers 0.4 to 1.2 from the hero's centre.
    const float d = 2.0f * r;
    const Vec4 at = hero.PositionVector();
    const Vec4 offsets[6] = {{d, 0, 0, 0},  {-d, 0, 0, 0}, {0, 0, d, 0},
                             {0, 0, -d, 0}, {0, d, 0, 0},  {0, -d, 0, 0}};
    int32_t failed = 0;
    for (const Vec4& o : offsets) {
        const Vec4 point = {at.x + o.x, at.y + o.y, at.z + o.z, 1.0f};
        if (CanStandAt(queries, point, r, &hero, kAiQueryFire)) continue;
        // Counted before posting and whatever the emitter answers, so the result is the number of
        // failed points, not of stimuli posted.
        ++failed;
        emit(point);
    }
    return failed;
}

// ---- Agents

void CopyAiMoveRecords(void* aiBrain, const uint32_t* first, const uint32_t* second) {
    auto* object = static_cast<Kaim::CObject*>(aiBrain);
    if (!object || !first || !second || !Kaim::IsAiClassOf(object, CZorvaAiHierarchicalBrain::MetaClass()))
        return;
    auto* brain = static_cast<CZorvaAiHierarchicalBrain*>(object);
    uint32_t* own = brain->GetMoveRecord();
    uint32_t* ownSecond = brain->GetSecondMoveRecord();
    // Each source must hold at least kMoveRecordWords words, since the length is not passed along.
    // A brain that returns null for a record is skipped for that one only.
    if (own) std::memcpy(own, first, sizeof(uint32_t) * CNPCHumanAiBrain::kMoveRecordWords);
    if (ownSecond) std::memcpy(ownSecond, second, sizeof(uint32_t) * CNPCHumanAiBrain::kMoveRecordWords);
}

void CNPCHumanAiAgent::Exchange(void* aiBrain) {
    auto* object = static_cast<Kaim::CObject*>(aiBrain);
    if (!object || !Kaim::IsAiClassOf(object, CZorvaAiHierarchicalBrain::MetaClass())) return;
    // The base exchange may switch the brain's move mode, so the entry code of a new mode still
    // finds the records of the previous exchange in the brain.
    CAiAgent::Exchange(aiBrain);
    CopyAiMoveRecords(aiBrain, moveRecordSource, secondMoveRecordSource);
}

// After a reset the sources must be set again; until then the brain keeps the records it has.
void CNPCHumanAiAgent::Reset() {
    CAiAgent::Reset();
    moveRecordSource = nullptr;
    secondMoveRecordSource = nullptr;
}

CRatZAiAgent::~CRatZAiAgent() {
    ClearSources();
}

void CRatZAiAgent::Exchange(void* aiBrain) {
    auto* object = static_cast<Kaim::CObject*>(aiBrain);
    if (!object || !Kaim::IsAiClassOf(object, CZorvaAiHierarchicalBrain::MetaClass())) return;
    CAiAgent::Exchange(aiBrain);
    CopyAiMoveRecords(aiBrain, moveRecordSource, secondMoveRecordSource);
}

void CRatZAiAgent::OnGameEntityRemoved(CEntity* gameEntity) {
    CAiAgent::OnGameEntityRemoved(gameEntity);
    // sourceOwner starts as null, so without the first test a null argument would match it and
    // clear sources whose owner was not set.
    if (gameEntity && gameEntity == sourceOwner) ClearSources();
}

void CRatZAiAgent::ClearSources() {
    moveRecordSource = nullptr;
    secondMoveRecordSource = nullptr;
    sourceOwner = nullptr;
}

// ---- Proxies

void CVampireZAiEntityProxy::Exchange(CZorvaAiBaseEntity* ai) {
    CAiEntity::Exchange(ai);
    if (!ai || !Kaim::IsAiClassOf(ai, CVampireZAiEntity::MetaClass())) return;
    auto* vampire = static_cast<CVampireZAiEntity*>(ai);
    // Read before the write below, so the game sees the value the AI side held. With 0 there and
    // 1.5 going out, this exchange reads 0 and the next reads 1.5, unless the AI side changes it.
    heightOffsetIn = vampire->heightOffset;
    vampire->heightOffset = heightOffsetOut;
}

void CVampireZAiEntityProxy::Reset() {
    CAiEntity::Reset();
    heightOffsetIn = 0.0f;
    heightOffsetOut = 0.0f;
}

void CFissureAiEntityProxy::Exchange(CZorvaAiBaseEntity* ai) {
    CAiEntity::Exchange(ai);
    if (!ai || !Kaim::IsAiClassOf(ai, CFissureAiEntity::MetaClass())) return;
    auto* fissure = static_cast<CFissureAiEntity*>(ai);
    // The attribute may be null if it could not be made. Only x, y and z travel; w is dropped.
    if (fissure->normal) fissure->normal->normal = {normalOut.x, normalOut.y, normalOut.z};
    fissure->noFireTest = noFireTestOut;
}

// ---- Registration

bool AiKindHeightOffsetOf(const Kaim::CEntity* entity, float* heightOffset) {
    if (!entity || !Kaim::IsAiClassOf(entity, CVampireZAiEntity::MetaClass())) return false;
    // The output is optional, so a null pointer makes this a plain class test. On false it is left
    // unwritten.
    if (heightOffset) *heightOffset = static_cast<const CVampireZAiEntity*>(entity)->heightOffset;
    return true;
}

namespace {

template <class T>
void* MakeKindBrain(const Kaim::CFactoryArgs& args) {
    T* made = new (std::nothrow) T();
    if (made) made->entity = static_cast<Kaim::CEntity*>(args.owner);
    // Converted to the base before it becomes an untyped pointer, because the receiver can only
    // cast it back correctly to that same type. A failed allocation stays null.
    return static_cast<Kaim::CBrain*>(made);
}

template <class T>
void* MakeKindEntity(const Kaim::CFactoryArgs& args) {
    // The game entity comes in args.user, whereas the brain factory takes its AI entity from
    // args.owner.
    T* made = new (std::nothrow) T(static_cast<::CEntity*>(args.user));
    return static_cast<Kaim::CEntity*>(made);
}

}  // namespace

// The templates are local to this file, so these named functions are what class rows elsewhere can
// point at.
void* NewRatZAiBrain(const Kaim::CFactoryArgs& args) {
    return MakeKindBrain<CRatZAiBrain>(args);
}
void* NewVampireZAiBrain(const Kaim::CFactoryArgs& args) {
    return MakeKindBrain<CVampireZAiBrain>(args);
}
void* NewFissureAiBrain(const Kaim::CFactoryArgs& args) {
    return MakeKindBrain<CFissureAiBrain>(args);
}
void* NewRatZAiEntity(const Kaim::CFactoryArgs& args) {
    return MakeKindEntity<CRatZAiEntity>(args);
}
void* NewVampireZAiEntity(const Kaim::CFactoryArgs& args) {
    return MakeKindEntity<CVampireZAiEntity>(args);
}
void* NewFissureAiEntity(const Kaim::CFactoryArgs& args) {
    return MakeKindEntity<CFissureAiEntity>(args);
}
