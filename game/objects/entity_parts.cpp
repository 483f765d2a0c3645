/*
 * Supplies the answers given when no real entity parts object is installed: actions do nothing,
 * and queries answer null, zero, false or -1. The last two functions hold the current object
 * behind a pointer that starts at a shared default and is never null, so callers use the returned
 * reference without a check.
 */
#include "game/objects/entity_parts.h"

void CEntityParts::SetBehaviorByCode(CEntity&, uint32_t, int32_t) {}
void CEntityParts::SetBehavior(CEntity&, CBehavior*, int32_t) {}
void CEntityParts::SetBehaviorWithArgs(CEntity&, CBehavior*, int32_t) {}
int32_t CEntityParts::ReadBehaviorArgs(CEntity&, const void*) {
    return -1;
}
void CEntityParts::ClearListPermissions(CEntity&) {}
void CEntityParts::AllowDefaultLists(CEntity&) {}
CEntity* CEntityParts::GetCarrier(CEntity&) {
    return nullptr;
}
void CEntityParts::SetCarrier(CEntity&, CEntity*) {}
// Zero agrees with the null from CarriedEntity, so a loop over the count asks for no entity.
uint32_t CEntityParts::CarriedEntityCount(CEntity&) {
    return 0;
}
CEntity* CEntityParts::CarriedEntity(CEntity&, uint32_t) {
    return nullptr;
}
void CEntityParts::DropCarriedEntity(CEntity&, uint32_t) {}
void CEntityParts::ReleaseFxLinks(CEntity&) {}
void CEntityParts::UncarryZones(CEntity&) {}
void CEntityParts::StartLiquidFireIgnition(CEntity&, float) {}
void CEntityParts::ReleaseHotPoint(CEntity&) {}
void CEntityParts::RemoveBodyFromWorld(CEntity&) {}
bool CEntityParts::IsBodyOfKind(oxPhysController*, uint32_t) {
    return false;
}
bool CEntityParts::BodyHasPart(oxPhysController*, uint64_t) {
    return false;
}
void CEntityParts::ApplyImpulse(oxPhysController*, const Vec4&, const Vec4*, uint64_t) {}
void CEntityParts::ApplyPointImpulse(oxPhysController*, const Vec4&, float, float) {}
void CEntityParts::SetInCinematic(CEntity&) {}
CBehavior* CEntityParts::CinematicSavedBehavior(CEntity&) {
    return nullptr;
}
bool CEntityParts::FindCinematicRecord(CEntity*, CEntity&, CCinematicEntityRecord&) {
    return false;
}

namespace {
CEntityParts s_noParts;
CEntityParts* s_parts = &s_noParts;
}  // namespace

// Keeps only the pointer, so the object must outlive its use here; passing null puts the default
// back.
void SetEntityParts(CEntityParts* parts) {
    s_parts = parts ? parts : &s_noParts;
}

CEntityParts& EntityParts() {
    return *s_parts;
}
