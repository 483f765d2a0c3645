// The actor's blood and burner: read with the actor, started at its Init, stepped in its pass 3, reset with
// it, and the burner answering the scripts' fire questions.
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/blood_fire/actor_blood.h"
#include "game/objects/actors/blood_fire/actor_burner.h"
#include "game/objects/registry/object_banks.h"

namespace {

// One T from the bank's arena, constructed; null when the arena has no room.
template <class T>
T* ArenaOne(CResourceBank* bank) {
    void* memory = ObjectBanks().ArenaAlloc(bank, sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

// The block of a key: the first element of its array, or the key's own object.
bool BlockOf(const oxXMBNode& node, const char* key, oxXMBNode& out) {
    const oxXMBNode child = node.GetChildByName(key);
    if (child.IsArray()) {
        if (child.GetArraySize() < 1) return false;
        out = child.GetArrayItem(0);
        return true;
    }
    if (child.GetChildCount() <= 0) return false;
    out = child;
    return true;
}

}  // namespace

void CActorEntity::LoadBloodAndBurner(CResourceBank* owner, const oxXMBNode& node) {
    ClearBloodAndBurner();
    oxXMBNode item;
    const oxXMBNode bloodList = node.GetChildByName("Blood");
    if (bloodList.GetArraySize() >= 1) {
        blood = ArenaOne<CBloodDesc>(owner);
        if (blood) blood->Read(bloodList.GetArrayItem(0));
    }
    if (BlockOf(node, "Burner", item)) {
        burner = ArenaOne<CActorBurner>(owner);
        if (burner) burner->Load(owner, item);
    }
}

void CActorEntity::InitBloodAndBurner() {
    if (blood) blood->Init(*this);
    if (burner) burner->Init(*this, bank);
}

void CActorEntity::TermBloodAndBurner() {
    if (blood) blood->Term();
    if (burner) burner->Term();
}

void CActorEntity::ResetBloodAndBurner() {
    if (blood) blood->Reset();
    if (burner) burner->Reset();
}

void CActorEntity::UpdateBloodAndBurner(float dt) {
    if (blood) blood->Update(*this, dt);
    if (burner) burner->Update();
}

void CActorEntity::ClearBloodAndBurner() {
    if (blood) {
        blood->~CBloodDesc();
        blood = nullptr;
    }
    if (burner) {
        burner->Clear();
        burner->~CActorBurner();
        burner = nullptr;
    }
}

bool CActorEntity::FireIdle() const {
    return !burner || !burner->IsOnFire();
}

bool CActorEntity::FireBurnt() const {
    return burner && burner->allBurnt;
}

float CActorEntity::FireBurntPercentage() const {
    return burner ? burner->GetBurntPercentage() : 0.0f;
}

float CActorEntity::FireBurningPercentage() const {
    return burner ? burner->GetBurningPercentage() : 0.0f;
}

bool CActorEntity::FindFirePart(uint64_t key, ScriptFirePart& out) const {
    const IBurnableBrush* brush = burner ? burner->FindMeshBrush(key) : nullptr;
    if (!brush) return false;
    const CBurnCounters c = brush->Counters();
    out.idle = c.growing + c.burning + c.dying == 0;
    out.burnt = c.burnt == c.total;
    out.burntPercentage = burner->GetMeshBurntPercentage(key);
    out.burningPercentage = burner->GetMeshBurningPercentage(key);
    return true;
}
