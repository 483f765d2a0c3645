/*
 * Loads the sound, particle and source-data records of effects from a bank and ties their
 * resources to the effect library. Each record works in two phases: Load stores ids from the node,
 * and Bind turns them into objects by searching the banks. The source-data record joins the rest,
 * handing the particle systems and sound files of the records it lists to its effect's root node.
 * It reads the objects those records hold, so they have to be bound before it.
 */
#include "game/resources/effect_records.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/fx/fx_binding.h"
#include "game/core/config/game_config.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

// These names must match the ones registered in InstallEffectBankTypes, since the id lookups below
// go through these indices.
constexpr size_t kFxSoundTable = static_cast<size_t>(TypeTableIndex("FxSound"));
constexpr size_t kFxParticlesTable = static_cast<size_t>(TypeTableIndex("FxParticles"));
constexpr size_t kFxSourceDataTable = static_cast<size_t>(TypeTableIndex("FxSourceData"));

void BindKindRef(BoundRef& ref, const CResourceBank* bank, uint32_t kind) {
    // Id 0 means no reference and clears the object without a search.
    ref.object = ref.id != 0 ? CResourceBank::FindKindObject(bank, kind, ref.id) : nullptr;
}

// The id under which the bank or an ancestor lists the object in the kind's list; 0 when none does. The
// item's size where the list keeps sizes (else 0) goes to *size.
uint64_t FindKindIdOfObject(const CResourceBank* bank, uint32_t kind, const void* object, uint32_t* size) {
    // Cleared up front so that a miss, or a list without sizes, reports 0.
    if (size) *size = 0;
    int32_t index = KindListIndex(kind);
    if (index < 0) return 0;
    // The search starts in the given bank and moves up through its parents, so the nearest listing
    // decides the id.
    for (; bank; bank = bank->Parent()) {
        const BankKindList& list = bank->KindList(static_cast<size_t>(index));
        // Ids and objects are parallel arrays with separate counts; the smaller one keeps the
        // index valid in both.
        uint32_t n = std::min(list.idCount, list.objectCount);
        for (uint32_t i = 0; i < n; ++i) {
            if (list.objects[i] != object) continue;
            uint64_t id;
            // Ids are stored as raw bytes at a stride of 8, and copying them avoids relying on
            // their alignment.
            std::memcpy(&id, list.ids + 8 * size_t(i), 8);
            if (size && list.sizes) *size = list.sizes[i];
            return id;
        }
    }
    return 0;
}

// The items become the table's records (CResource pointers) of their ids.
void BindTableIds(IdArray& ids, const CResourceBank* bank, size_t table) {
    BindIdArray(ids, [bank, table](uint64_t id) { return CResourceBank::FindTypeObject(bank, table, id); });
}

// Records live in their bank's arena: created there zeroed, destroyed in place.
template <class Record>
class CArenaRecordTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        void* block = bank->ArenaAlloc(sizeof(Record));
        return block ? new (block) Record() : nullptr;
    }
    // Runs the destructor without freeing, because the memory belongs to the bank's arena; a
    // delete here would hand it to the wrong allocator.
    void DestroyObject(CResource* object) override { object->~CResource(); }
};

template <class Record>
std::unique_ptr<CResourceTypeTable> MakeTable(const char* name) {
    return std::make_unique<CArenaRecordTable<Record>>(name);
}

}  // namespace

void CFxSoundDesc::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    FindXmbRefIdOfKind1676(soundFile.id, node.GetChildByName("SoundFile"));
    FindXmbRefIdOfKind1766(localizedSoundFile.id, node.GetChildByName("LocalizedSoundFile"));
}

void CFxSoundDesc::Bind() {
    BindKindRef(soundFile, bank, kRefKindSound);
    // Both references are bound even though only one gets played; the choice between them is made
    // in CFxSourceDataDesc::Bind.
    BindKindRef(localizedSoundFile, bank, kRefKindLocalizedSound);
}

void CFxSoundDesc::Unbind() {
    soundFile.object = localizedSoundFile.object = nullptr;
}

void CFxParticlesDesc::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    FindXmbRefIdOfKind1682(particleSystem.id, node.GetChildByName("Prt"));
    ReadResourceRefList(materials, owner, node.GetChildByName("PrtMat"));
    materialsBank = owner;
}

void CFxParticlesDesc::Bind() {
    BindKindRef(particleSystem, bank, kRefKindParticles);
    // Material references have to be resolved before the loop, which attaches only items that have
    // an object.
    ResolveRefListBasicKinds(materials, bank);
    RefGroup* group = GetRefListGroupKind1669(materials);
    if (!particleSystem.object || !group) return;
    for (int32_t i = 0; i < group->count; ++i)
        if (group->items[i].object)
            FxLibrary().AttachParticleMaterial(particleSystem.object, group->items[i].object);
}

void CFxParticlesDesc::Unbind() {
    // Detaching needs the particle system pointer, so it comes before the pointer is cleared and
    // before the materials are unbound.
    if (particleSystem.object) FxLibrary().DetachParticleMaterials(particleSystem.object);
    particleSystem.object = nullptr;
    UnbindRefListBasicKinds(materials);
}

void CFxParticlesDesc::Clear() {
    materialsBank = nullptr;
    ClearResourceRefList(materials);
}

void CFxSourceDataDesc::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    FindXmbRefIdOfKind1681(effect.id, node.GetChildByName("Fx"));
    ReadResourceIdArray(particles, owner, node.GetChildByName("ParticlesList"));
    ReadResourceIdArray(sounds, owner, node.GetChildByName("SoundList"));
}

void CFxSourceDataDesc::Bind() {
    BindKindRef(effect, bank, kRefKindFx);
    BindTableIds(particles, bank, kFxParticlesTable);
    BindTableIds(sounds, bank, kFxSoundTable);
    IFxLibrary& fx = FxLibrary();
    // The kind's record holds the effect object the block became (null for a refused block).
    void* effectObject = effect.object ? static_cast<CEffectRecord*>(effect.object)->effect : nullptr;
    void* root = effectObject ? fx.EffectRootNode(effectObject) : nullptr;
    // Without an effect root or a bind handler nothing is handed to the library, but the
    // references bound above stay bound.
    if (!root || !fx.HasBindHandler(root)) return;
    for (int32_t i = 0; i < particles.count; ++i) {
        // The item holds a CResource pointer stored as void, so it is cast back to CResource first
        // and only then to the record type. A direct cast would be wrong if the base did not sit
        // at offset 0.
        auto* record = static_cast<CFxParticlesDesc*>(static_cast<CResource*>(particles.items[i].object));
        // A particle record that has not been bound yet, or whose system was not found, is passed
        // over silently.
        if (record && record->particleSystem.object)
            fx.BindNodeResource(root, record->particleSystem.object, kFxResourceParticles, 0);
    }
    for (int32_t i = 0; i < sounds.count; ++i) {
        auto* record = static_cast<CFxSoundDesc*>(static_cast<CResource*>(sounds.items[i].object));
        if (!record) continue;
        // The localized file wins; a sound the banks do not list by id is skipped.
        bool localized = record->localizedSoundFile.object != nullptr;
        const BoundRef& file = localized ? record->localizedSoundFile : record->soundFile;
        if (!file.object) continue;
        uint32_t size = 0;
        // The library wants the id and size along with the object, so both are looked up again
        // from the pointer, in the list of the kind that was chosen.
        uint64_t id =
            FindKindIdOfObject(bank, localized ? kRefKindLocalizedSound : kRefKindSound, file.object, &size);
        if (id != 0) fx.BindNodeResource(root, file.object, kFxResourceSound, id, size);
    }
}

void CFxSourceDataDesc::Unbind() {
    effect.object = nullptr;
    UnbindIdArray(particles);
    UnbindIdArray(sounds);
    // UnbindIdArray keeps ids, so they are zeroed here as well. Another Bind finds none of these
    // records until Load has read the ids again, while effect.id is kept.
    for (IdArray* ids : {&particles, &sounds})
        for (int32_t i = 0; i < ids->count; ++i)
            ids->items[i].id = 0;
}

void CFxSourceDataDesc::Clear() {
    // Only the spans are dropped; their items are arena memory and are not freed here.
    particles = {};
    sounds = {};
}

void CFxDesc::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    sourceData.id = node.GetChildByName("SourceData").GetUInt64();
}

void CFxDesc::Bind() {
    // Only the source-data record is looked up here; the effect itself is reached through that
    // record.
    sourceData.object = FindFxSourceData(bank, sourceData.id);
}

CFxSourceDataDesc* FindFxSourceData(const CResourceBank* bank, uint64_t id) {
    // Returns null for id 0 before any table is searched, so an Fx record without source data
    // binds to nothing.
    if (id == 0) return nullptr;
    return static_cast<CFxSourceDataDesc*>(CResourceBank::FindTypeObject(bank, kFxSourceDataTable, id));
}

// Registers one maker per type name; a maker builds a table that places its records in the arena
// of the bank they are created for.
void InstallEffectBankTypes() {
    RegisterTypeTableMaker("FxSound", MakeTable<CFxSoundDesc>);
    RegisterTypeTableMaker("FxParticles", MakeTable<CFxParticlesDesc>);
    RegisterTypeTableMaker("FxSourceData", MakeTable<CFxSourceDataDesc>);
    RegisterTypeTableMaker("Fx", MakeTable<CFxDesc>);
}
