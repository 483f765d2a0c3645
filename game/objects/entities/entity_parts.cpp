/*
 * Passes requests about an entity's behaviours, lists, carrier, links, body and cinematic state on
 * to CEntity and the cinematic helpers, and gives neutral answers where it does no work. It also
 * keeps two shared pointers, one to the CEntityParts in use and one to the CEntityHotPoints. Each
 * starts at a static default, and its setter puts that default back on null, so the accessors can
 * dereference without a test. Installed objects are not owned here: they must stay alive until
 * they are replaced.
 */
#include "game/objects/entities/entity_parts.h"

#include "game/objects/entities/entity_hot_points.h"

#include "engine/platform/contract.h"
#include "game/objects/entities/entity.h"
#include "game/objects/motions/cinematic_props.h"

// Behaviours, lists and the carrier are the entity's own lifecycle.
void CEntityParts::SetBehaviorByCode(CEntity& entity, uint32_t classCode, int32_t startState) {
    entity.SetBehaviorByCode(classCode, startState);
}
void CEntityParts::SetBehavior(CEntity& entity, CBehavior* behavior, int32_t startState) {
    entity.SetBehavior(behavior, startState);
}
void CEntityParts::SetBehaviorWithArgs(CEntity& entity, CBehavior* behavior, int32_t argument) {
    entity.SetBehaviorWithArgs(behavior, &argument);
}
int32_t CEntityParts::ReadBehaviorArgs(CEntity& entity, const void* arguments) {
    CBehavior* behavior = nullptr;
    int32_t argument = -1;
    // Only the argument is handed back; a behaviour chosen by the entity is dropped. The result is
    // -1 when the entity reads nothing.
    entity.ReadBehaviorArgs(behavior, argument, static_cast<const int32_t*>(arguments));
    return argument;
}
void CEntityParts::ClearListPermissions(CEntity& entity) {
    entity.ClearListPermissions();
}
void CEntityParts::AllowDefaultLists(CEntity& entity) {
    entity.AllowDefaultLists();
}
CEntity* CEntityParts::GetCarrier(CEntity& entity) {
    return static_cast<CEntity*>(entity.carrier.value);
}
void CEntityParts::SetCarrier(CEntity& entity, CEntity* carrier) {
    entity.SetCarrier(carrier);
}
uint32_t CEntityParts::CarriedEntityCount(CEntity& entity) {
    return entity.carriedEntityCount;
}
CEntity* CEntityParts::CarriedEntity(CEntity& entity, uint32_t index) {
    ZORVA_ASSERT(index < entity.carriedEntityCount, "carried entity %u of %u", index,
                 entity.carriedEntityCount);
    // May be null for an item whose entity was not found, so callers have to test it as
    // DropCarriedEntity does.
    return entity.carriedEntities[index].entity;
}
void CEntityParts::DropCarriedEntity(CEntity& entity, uint32_t index) {
    ZORVA_ASSERT(index < entity.carriedEntityCount, "carried entity %u of %u", index,
                 entity.carriedEntityCount);
    if (CEntity* carried = entity.carriedEntities[index].entity) entity.UncarryEntity(*carried);
}
void CEntityParts::ReleaseFxLinks(CEntity& entity) {
    entity.ReleaseFxLinks();
}
void CEntityParts::UncarryZones(CEntity& entity) {
    entity.UncarryZones();
}
void CEntityParts::StartLiquidFireIgnition(CEntity&, float) {}
void CEntityParts::ReleaseHotPoint(CEntity& entity) {
    // Switches the points off but keeps the component: entity.hotPoints stays set until
    // ClearRuntime releases it.
    if (entity.hotPoints) EntityHotPoints().DisableAll(entity, *entity.hotPoints);
}
void CEntityParts::RemoveBodyFromWorld(CEntity& entity) {
    entity.RemoveBodyFromWorld();
}
bool CEntityParts::IsBodyOfKind(oxPhysController* body, uint32_t kind) {
    // A null body is of no kind, so callers need no test of their own.
    return body && body->IsType(kind);
}
bool CEntityParts::BodyHasPart(oxPhysController*, uint64_t) {
    return false;
}
void CEntityParts::ApplyImpulse(oxPhysController*, const Vec4&, const Vec4*, uint64_t) {}
void CEntityParts::ApplyPointImpulse(oxPhysController*, const Vec4&, float, float) {}
void CEntityParts::SetInCinematic(CEntity& entity) {
    MarkInCinematic(entity);
}
CBehavior* CEntityParts::CinematicSavedBehavior(CEntity& entity) {
    return SavedCinematicBehavior(entity);
}
bool CEntityParts::FindCinematicRecord(CEntity* cinematic, CEntity& entity, CCinematicEntityRecord& record) {
    // A cinematic entity offers the read view of its entity configs.
    const auto* view = dynamic_cast<const CCinematicView*>(cinematic);
    // The cast gives null both for a null cinematic and for an entity without the view; either way
    // the result is false and the record stays untouched.
    const CCinEntityRecord* found = view ? view->FindRecord(entity) : nullptr;
    if (!found) return false;
    record.behavior = found->behavior;
    record.arguments = nullptr;
    return true;
}

namespace {
CEntityParts s_noParts;
CEntityParts* s_parts = &s_noParts;
CEntityHotPoints s_noHotPoints;
CEntityHotPoints* s_hotPoints = &s_noHotPoints;
}  // namespace

void SetEntityHotPoints(CEntityHotPoints* hotPoints) {
    // The object installed before is only forgotten, not deleted.
    s_hotPoints = hotPoints ? hotPoints : &s_noHotPoints;
}

CEntityHotPoints& EntityHotPoints() {
    return *s_hotPoints;
}

void SetEntityParts(CEntityParts* parts) {
    s_parts = parts ? parts : &s_noParts;
}

CEntityParts& EntityParts() {
    return *s_parts;
}
