/*
 * Links two placed spots of a level for the AI world and, for play-anim paths, asks the creature
 * sent over a link to play the crossing. Load reads the seeds into the AI record, Init resolves
 * their spots and zones and places the edges, Manage posts the record when the AI side exists, and
 * Term withdraws it. From then on game and AI meet in that record: SyncWithAi writes the edge
 * switch and allowed families in and brings the attachment and current user out. The play-anim
 * Manage acts on the user copied at the last sync, while the AI asks its use query separately. The
 * behaviour merely sets the entity's edge switch, which reaches the AI with the next sync.
 */
#include "game/npc/base/seed_graph.h"

#include <cmath>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/registry/ai_classes.h"
#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/finders.h"
#include "game/script/script_proxies.h"
#include "game/world/zones/zone.h"

namespace {

constexpr uint32_t kActorClassKind = 0x10;
constexpr CActorBehaviorStateRecord kSeedGraphStates[1] = {{{0, 0}, 0}};
// The user's scripted action: on while it plays the crossing.
constexpr int32_t kScriptedActionSituation = 65;
// The AI layer has started the crossing.
constexpr int32_t kActionStarted = 1;

// Needed beside the unit-length test in ReadSeeds: a NaN makes every comparison false, so a NaN
// rotation would pass "greater than 0.01" unnoticed.
bool Finite(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Row 3 of the matrix is its translation; the w of the point takes no part.
float Distance(const Vec4& p, const Mat44& m) {
    const float dx = p.x - m.r[3].x, dy = p.y - m.r[3].y, dz = p.z - m.r[3].z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Leaves the output untouched when the id is 0, unknown in the bank, or names something that is no
// script position, so the caller's earlier matrix stands. On success it starts from identity,
// which gives a defined value to whatever WriteTransform does not write.
bool SpotMatrix(CResourceBank* bank, uint64_t id, Mat44& out) {
    const auto* spot = id ? dynamic_cast<const IScriptPosition*>(FindPosition(bank, id)) : nullptr;
    if (!spot) return false;
    out = kMat44Identity;
    spot->WriteTransform(out);
    return true;
}

// The AI family of a character category: categories 1 to 12 have one, any other (and 6) gives -1.
int32_t FamilyOfCategory(int32_t category) {
    // Indexed by category minus one: category 3 reads entry 2 and gives family 7, category 6 reads
    // entry 5 and gives -1. The range test must come before the lookup, since category 0 is what
    // CategoryOf returns for other entities.
    static constexpr int32_t kFamilies[12] = {0, 0, 7, 6, 1, -1, 0, 0, 0, 8, 9, 0};
    return category >= 1 && category <= 12 ? kFamilies[category - 1] : -1;
}

// The character category of a creature the AI world sends over a link: a character's own, a crossing
// user's own; any other entity has none (0).
int32_t CategoryOf(const CEntity* entity) {
    if (const auto* character = dynamic_cast<const CCharacter*>(entity)) return character->m_Category;
    if (const auto* user = dynamic_cast<const IAiCrossingUser*>(entity)) return user->CrossingCategory();
    return 0;
}

// The user's scripted action is on: an NPC's situation 65, another crossing user's own.
bool ScriptedActionOn(CEntity* user) {
    if (auto* npc = dynamic_cast<CNpc*>(user)) return npc->IsSituationOn(kScriptedActionSituation, 0.0f);
    if (auto* other = dynamic_cast<IAiCrossingUser*>(user)) return other->CrossingActionOn();
    return false;
}

// The play-anim path's use query, asked by its passage on the AI thread: the crossing's answer for the
// creature standing at the position. Every crossing is played (none walks through); the category's line
// length is the width of the entry, along the side spot's first axis. It reads only what Load and Init
// wrote.
bool PlayAnimUseQuery(const void* owner, const void* gameEntity, const Kaim::CVec3& position,
                      uint8_t& walkThrough, uint8_t& wideEntry, float& entryWidth) {
    const auto* path = dynamic_cast<const CPlayAnimPathEntity*>(static_cast<const CEntity*>(owner));
    const auto* entity = static_cast<const CEntity*>(gameEntity);
    if (!path || !entity) return false;
    const Vec4 at{position.x, position.y, position.z, 1.0f};
    uint8_t directionBit = 0, bit6 = 0;
    float lineLength = 0.0f;
    // The direction and bit6 outputs are required by the call but dropped here. The width is
    // filled in even when the answer is no; a category without a row has length 0 and so no wide
    // entry.
    const bool may = path->QueryCrossingFor(CategoryOf(entity), &at, directionBit, bit6, lineLength);
    walkThrough = 0;
    wideEntry = lineLength > 0.0f ? 1 : 0;
    entryWidth = lineLength;
    return may;
}

}  // namespace

CEntityClassDesc CSeedGraphEntity::s_ClassDesc = EntityClassDescOf<CSeedGraphEntity>(
    MakeClassCode("AGPB"), &g_ActorManager, kActorClassKind, &CActorEntity::s_ClassDesc);
CEntityClassDesc CPlayAnimPathEntity::s_ClassDesc = EntityClassDescOf<CPlayAnimPathEntity>(
    MakeClassCode("AAPO"), &g_ActorManager, kActorClassKind, &CSeedGraphEntity::s_ClassDesc);

// The family descriptor has no factory, size or state table, so it describes no behaviour that can
// be built by itself; it stands as the parent of the concrete one below.
CBehaviorClassDesc CBhvSeedGraph::s_FamilyDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_BPO"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CSeedGraphEntity::s_ClassDesc,
};

CBehaviorClassDesc CBhvSeedGraph::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("POCS"),
    .defaultStartState = 0,
    .parent = &CBhvSeedGraph::s_FamilyDesc,
    .entityClass = &CSeedGraphEntity::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CBhvSeedGraph),
    .factory = &ConstructIn<CBehavior, CBhvSeedGraph>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kSeedGraphStates,
};

void RegisterSeedGraphClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CSeedGraphEntity::s_ClassDesc);
    RegisterEntityClass(CPlayAnimPathEntity::s_ClassDesc);
    RegisterBehaviorClass(CBhvSeedGraph::s_FamilyDesc);
    RegisterBehaviorClass(CBhvSeedGraph::s_ClassDesc);
}

// ---- CSeedGraphEntity ------------------------------------------------------------------------------------

CSeedGraphEntity::~CSeedGraphEntity() = default;

// Falls back from the actor name to the entity name to an empty string, so the result is never
// null and can go straight to a %s in the logs.
const char* CSeedGraphEntity::DisplayName() const {
    return actorName ? actorName : (name ? name : "");
}

void CSeedGraphEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    // The key is read over the default: a graph without it allows no family.
    m_InstanceAllowedFamilies = kDefaultFamilies;
    m_InstanceAllowedFamilies = ReadXmbInt(node, "InstanceAllowedFamilies", 0u);
    ReadSeeds(node.GetChildByName("SeedGraphes").GetChildByName("SeedEdgesArray"));
    // On from loading until a seed graph behaviour begins and writes its own value.
    m_EdgesEnabled = 1;
    stateFlags |= kEntityTellAiOnDisable;
}

// All or nothing: both counts are checked before anything is stored, and one bad frame later drops
// every seed. Clearing seedsPlaced makes the next Init place the newly read edges, which are still
// in the seed's own frame.
void CSeedGraphEntity::ReadSeeds(const oxXMBNode& array) {
    CAiPathObjectSeedSet& set = m_AiRecord.seeds;
    set.Clear();
    seedsPlaced = false;
    const int32_t count = array.IsArray() ? array.GetArraySize() : 0;
    // The sides and zoneTests arrays have exactly kMaxSeeds entries and are indexed by seed
    // number, so this limit also keeps those writes in bounds.
    if (count > kMaxSeeds) {
        ObjectLog().Error("Seed graph %s: %d seeds do not fit its data (%d), no seeds kept\n", DisplayName(),
                          count, kMaxSeeds);
        return;
    }
    int32_t edges = 0;
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode e = array.GetArrayItem(i).GetChildByName("Edges");
        edges += e.IsArray() ? e.GetArraySize() : 0;
    }
    // Each seed takes one place in the limit besides its edges: 32 seeds of 15 edges make 480 + 32
    // = 512 and fit, one more edge does not. The logged number is the edges alone.
    if (edges + count > kMaxEdges) {
        ObjectLog().Error("Seed graph %s: %d seed edges do not fit its data (%d), no seeds kept\n",
                          DisplayName(), edges, kMaxEdges);
        return;
    }
    set.seeds.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode s = array.GetArrayItem(i);
        CAiPathObjectSeed& seed = set.seeds[static_cast<size_t>(i)];
        seed = CAiPathObjectSeed();
        // Cleared explicitly so that a seed without a "Famille" array belongs to no family,
        // whatever the default of the type is.
        seed.familyMask = 0;
        const oxXMBNode families = s.GetChildByName("Famille");
        // The entries are bit masks, not family numbers: entries 1 and 64 combine to 0x41, which
        // is families 0 and 6.
        for (int32_t f = 0; families.IsArray() && f < families.GetArraySize(); ++f)
            seed.familyMask |= families.GetArrayItem(f).GetInt32();
        sides[i] = CSeedSides();
        sides[i].sideA = ReadPropertyU64(s, "refSideAPosition");
        sides[i].sideB = ReadPropertyU64(s, "refSideBPosition");
        sides[i].validityZone = ReadPropertyU64(s, "refValidityZone");
        const oxXMBNode mat = s.GetChildByName("SeedEdgesMat");
        // A missing rotation becomes the identity quaternion, which passes the unit test below, so
        // a seed without a matrix sits at the origin unrotated.
        const Vec4 rot = ReadArrayVector(mat.GetChildByName("Rot"), {0, 0, 0, 1});
        seed.rotation = {rot.x, rot.y, rot.z, rot.w};
        seed.position = ReadArrayVector(mat.GetChildByName("Pos"), {0, 0, 0, 1});
        // The tolerance applies to the squared length: a quaternion (0, 0, 0, 1.004) gives 1.008
        // and is accepted, (0, 0, 0, 1.006) gives about 1.012 and is refused.
        if (!Finite(seed.position) || !Finite(rot) ||
            std::fabs(rot.x * rot.x + rot.y * rot.y + rot.z * rot.z + rot.w * rot.w - 1.0f) > 0.01f) {
            ObjectLog().Error("Seed graph %s: seed %d has no usable frame, no seeds kept\n", DisplayName(),
                              i);
            // Sides already filled for earlier seeds may stay, because Init and FindEdgeByFlag go
            // by the seed list, which is now empty.
            set.Clear();
            return;
        }
        const oxXMBNode list = s.GetChildByName("Edges");
        const int32_t n = list.IsArray() ? list.GetArraySize() : 0;
        seed.edges.resize(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            const oxXMBNode edge = list.GetArrayItem(k);
            seed.edges[static_cast<size_t>(k)].a = ReadArrayVector(edge.GetChildByName("v1"), {0, 0, 0, 1});
            seed.edges[static_cast<size_t>(k)].b = ReadArrayVector(edge.GetChildByName("v2"), {0, 0, 0, 1});
        }
    }
}

int32_t CSeedGraphEntity::EdgeCount() const {
    int32_t n = 0;
    for (const CAiPathObjectSeed& s : m_AiRecord.seeds.seeds)
        n += static_cast<int32_t>(s.edges.size());
    return n;
}

// Masking with 31 keeps the shift within the word, as shifting a 32-bit value by 32 or more is
// undefined; family 33 therefore tests bit 1. The result is a seed index, despite the name, and
// also indexes the sides array.
int32_t CSeedGraphEntity::FindEdgeByFlag(int32_t family) const {
    const uint32_t bit = 1u << (static_cast<uint32_t>(family) & 31u);
    const auto& seeds = m_AiRecord.seeds.seeds;
    for (size_t i = 0; i < seeds.size(); ++i)
        if (static_cast<uint32_t>(seeds[i].familyMask) & bit) return static_cast<int32_t>(i);
    return -1;
}

void CSeedGraphEntity::ClearRuntime() {
    m_AiRecord.seeds.Clear();
    for (CSeedSides& s : sides)
        s = CSeedSides();
    CActorEntity::ClearRuntime();
}

bool CSeedGraphEntity::CZoneTest::ContainsPoint(const Vec4& point) const {
    return zone && zone->ContainsPoint(point) != nullptr;
}

// Expects Load to have filled the seeds. It can run again after Term: the record's owner, the
// attachment and the zone links are set anew, while the placed edges are kept.
void CSeedGraphEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    posted = false;
    loggedAttached = 0;
    CAiSeedGraphProxy& r = m_AiRecord;
    r.owner = this;
    // PassageClass is virtual, so a play-anim path gets its own passage class here without
    // overriding this step.
    r.pathObjectClass = GameAiClass(Kaim::EClassKind::kEntity, PassageClass());
    r.family = 0;
    r.attachedEdges = 0;
    r.attachedFamily = -1;
    auto& seeds = r.seeds.seeds;
    for (size_t i = 0; i < seeds.size(); ++i) {
        CSeedSides& s = sides[i];
        // Both spots are needed; when A fails, B is not even looked up. The matrices are copied to
        // the seed either way, and hasSides tells whether they mean anything.
        s.resolved = SpotMatrix(bank, s.sideA, s.a) && SpotMatrix(bank, s.sideB, s.b);
        seeds[i].sideA = s.a;
        seeds[i].sideB = s.b;
        seeds[i].hasSides = s.resolved;
        if (!s.resolved)
            ObjectLog().Error("Seed graph %s: a side spot of seed %d is missing\n", DisplayName(),
                              static_cast<int32_t>(i));
        zoneTests[i].zone = nullptr;
        // A null zone means the seed holds everywhere. The pointer is set to the entity's own
        // zoneTests entry only once a zone was found, so a seed is not limited by an empty test.
        seeds[i].validityZone = nullptr;
        if (s.validityZone) {
            zoneTests[i].zone = dynamic_cast<const CZone*>(FindZone(bank, s.validityZone));
            if (zoneTests[i].zone)
                seeds[i].validityZone = &zoneTests[i];
            else
                ObjectLog().Error("Seed graph %s: seed %d names no zone 0x%016llX, it holds everywhere\n",
                                  DisplayName(), static_cast<int32_t>(i),
                                  static_cast<unsigned long long>(s.validityZone));
        }
    }
    // The edges go into the world once per load: a later Init finds them placed.
    if (!seedsPlaced) {
        r.seeds.Place();
        seedsPlaced = true;
    }
    ObjectLog().Message("Seed graph %s: %d edges\n", DisplayName(), EdgeCount());
}

// The passage is withdrawn while the record still names its owner. Clearing the owner afterwards
// keeps Manage from posting the record again until the next Init.
void CSeedGraphEntity::AnnounceRemoval() {
    if (posted) g_AiManager.ForgetPathObject(&m_AiRecord);
    posted = false;
    m_AiRecord.owner = nullptr;
    g_AiManager.NotifyEntityRemoved(this);
}

void CSeedGraphEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Must precede the actor's Term, so that the AI world and the listeners hear of the removal
    // before the base class tears the entity down.
    AnnounceRemoval();
    CActorEntity::Term();
}

void CSeedGraphEntity::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    // Tried again every frame, since the AI side may come up after Init. A set owner means Init
    // has run and Term has not; a graph without seeds is never posted.
    if (!posted && m_AiRecord.owner && !m_AiRecord.seeds.seeds.empty() && g_AiManager.GameSide()) {
        g_AiManager.AddPathObject(&m_AiRecord);
        posted = true;
    }
}

// With a null AI object only the game's two fields are refreshed, and the attachment keeps its
// last values. The answer is true in either case.
bool CSeedGraphEntity::SyncWithAi(void* aiObject) {
    CAiSeedGraphProxy& r = m_AiRecord;
    r.allowedFamilies = m_InstanceAllowedFamilies;
    r.edgesEnabled = m_EdgesEnabled;
    if (aiObject) {
        auto* object = static_cast<Kaim::CHierarchicalPathObject*>(aiObject);
        if (auto* crossing = dynamic_cast<CZorvaAiPlayAnimPathObject*>(object))
            crossing->Exchange(r);
        else if (auto* passage = dynamic_cast<CZorvaAiScenaricPathObject*>(object))
            passage->Exchange(r);
        // Compared with the last logged count so that the message appears on a change, not at
        // every sync.
        if (r.attachedEdges != loggedAttached) {
            loggedAttached = r.attachedEdges;
            ObjectLog().Message("Seed graph %s: on %d graph links of family %d\n", DisplayName(),
                                r.attachedEdges, r.attachedFamily);
        }
    }
    return true;
}

// ---- CNpcAnimByCategory ----------------------------------------------------------------------------------

void CNpcAnimByCategory::Read(const oxXMBNode& node) {
    ForCategory = XmbReadInt(node, "ForCategory", 0);
    Flags = ReadXmbInt(node, "Flags", 0u);
    // A row without this key gets length 1, whereas a category without a row gets 0 from
    // GetCategoryLineLength.
    LineLenght = XmbReadFloat(node, "LineLenght", 1.0f);
    AnimForAtoB.Read(node.GetChildByName("AnimForAtoB"));
    AnimForBtoA.Read(node.GetChildByName("AnimForBtoA"));
}

// ---- CPlayAnimPathEntity ---------------------------------------------------------------------------------

CPlayAnimPathEntity::~CPlayAnimPathEntity() {
    // Covers an entity destroyed without Term, which would leave the AI manager holding a dangling
    // listener. After Term the flag is off and nothing is removed twice.
    if (listening) g_AiManager.RemoveRemovalListener(this);
}

// The outputs stay null and 0 on an empty array or failed allocation, and the count is set last,
// once every row is built and read. Arena memory comes raw, hence the placement new before any
// Read.
void CPlayAnimPathEntity::ReadAnimsByCategory(CNpcAnimByCategory*& rows, int32_t& count, CResourceBank* bank,
                                              const oxXMBNode& node) {
    rows = nullptr;
    count = 0;
    const int32_t n = node.IsArray() ? node.GetArraySize() : 0;
    if (n <= 0) return;
    void* memory = ArenaAllocAligned(bank, sizeof(CNpcAnimByCategory) * static_cast<size_t>(n),
                                     alignof(CNpcAnimByCategory));
    if (!memory) {
        ObjectLog().Error("Play-anim path: no memory for %d category rows\n", n);
        return;
    }
    rows = static_cast<CNpcAnimByCategory*>(memory);
    for (int32_t i = 0; i < n; ++i)
        new (&rows[i]) CNpcAnimByCategory();
    for (int32_t i = 0; i < n; ++i)
        rows[i].Read(node.GetArrayItem(i));
    count = n;
}

void CPlayAnimPathEntity::ResolveAnimsByCategory(CNpcAnimByCategory* rows, int32_t count,
                                                 CResourceBank* bank) {
    for (int32_t i = 0; rows && i < count; ++i) {
        rows[i].AnimForAtoB.Load(bank);
        rows[i].AnimForBtoA.Load(bank);
    }
}

void CPlayAnimPathEntity::ReleaseAnimsByCategory(CNpcAnimByCategory* rows, int32_t count) {
    for (int32_t i = count - 1; rows && i >= 0; --i) {
        rows[i].AnimForAtoB.Release();
        rows[i].AnimForBtoA.Release();
    }
}

void CPlayAnimPathEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CSeedGraphEntity::Load(owner, node);
    ReadAnimsByCategory(m_AnimsByCategory, m_AnimsCount, owner, node.GetChildByName("NPCAnimsByCategory"));
    m_AnimsCapacity = m_AnimsCount;
    for (int32_t i = 0; i < m_AnimsCount; ++i)
        for (CAnimRef* ref : {&m_AnimsByCategory[i].AnimForAtoB, &m_AnimsByCategory[i].AnimForBtoA}) {
            // Overwrites what Read took from the data, so it has to follow the reading of the rows
            // and come before Init loads the animations.
            ref->ids[0] = CNpcAnimByCategory::kAnimId;
            ref->ids[1] = 0;
        }
}

void CPlayAnimPathEntity::ClearRuntime() {
    // The rows live in the bank's arena.
    m_AnimsByCategory = nullptr;
    m_AnimsCapacity = 0;
    m_AnimsCount = 0;
    CSeedGraphEntity::ClearRuntime();
}

void CPlayAnimPathEntity::Init() {
    CSeedGraphEntity::Init();
    ResolveAnimsByCategory(m_AnimsByCategory, m_AnimsCount, bank);
    // Set after the base Init and before Manage can post the record, so the passage has its query
    // from the start.
    m_AiRecord.useQuery = &PlayAnimUseQuery;
    m_User = nullptr;
    m_UserFamily = -1;
    // Init may run more than once; the flag keeps the entity registered a single time.
    if (!listening) {
        g_AiManager.AddRemovalListener(this);
        listening = true;
    }
}

void CPlayAnimPathEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Listening stops before the base Term, which notifies the listeners of this very entity's
    // removal, so the path does not get its own notice.
    if (listening) {
        g_AiManager.RemoveRemovalListener(this);
        listening = false;
    }
    ReleaseAnimsByCategory(m_AnimsByCategory, m_AnimsCount);
    m_User = nullptr;
    m_UserFamily = -1;
    CSeedGraphEntity::Term();
}

// The user must go from the record as well as from m_User, or the next sync could copy the dead
// pointer back. Switching the edges off touches the record alone: m_EdgesEnabled keeps its value
// and SyncWithAi writes it in again.
void CPlayAnimPathEntity::ForgetEntity(CEntity* entity) {
    if (!entity || entity != m_User) return;
    m_User = nullptr;
    m_UserFamily = -1;
    m_AiRecord.user = nullptr;
    m_AiRecord.userFamily = -1;
    m_AiRecord.edgesEnabled = 0;
}

// The base call comes first because its exchange refreshes the record from which the user is then
// copied. Manage works on this copy between syncs.
bool CPlayAnimPathEntity::SyncWithAi(void* aiObject) {
    const bool answer = CSeedGraphEntity::SyncWithAi(aiObject);
    m_User = static_cast<CEntity*>(const_cast<void*>(m_AiRecord.user));
    m_UserFamily = m_User ? m_AiRecord.userFamily : -1;
    return answer;
}

const CNpcAnimByCategory* CPlayAnimPathEntity::FindRow(int32_t category) const {
    for (int32_t i = 0; m_AnimsByCategory && i < m_AnimsCount; ++i)
        if (m_AnimsByCategory[i].ForCategory == category) return &m_AnimsByCategory[i];
    return nullptr;
}

// The kHasRow bit separates a row whose flags are 0, which gives 0x80, from no row at all, which
// gives 0; flags 0x14 come out as 0x94.
uint32_t CPlayAnimPathEntity::FindCategoryFlags(int32_t category) const {
    const CNpcAnimByCategory* row = FindRow(category);
    return row ? row->Flags | CNpcAnimByCategory::kHasRow : 0u;
}

float CPlayAnimPathEntity::GetCategoryLineLength(int32_t category) const {
    const CNpcAnimByCategory* row = FindRow(category);
    return row ? row->LineLenght : 0.0f;
}

const CAnimRef* CPlayAnimPathEntity::GetCategoryAnimAtoB(int32_t category) const {
    const CNpcAnimByCategory* row = FindRow(category);
    return row ? &row->AnimForAtoB : nullptr;
}

const CAnimRef* CPlayAnimPathEntity::GetCategoryAnimBtoA(int32_t category) const {
    const CNpcAnimByCategory* row = FindRow(category);
    return row ? &row->AnimForBtoA : nullptr;
}

// Looks at the first seed of the family and no further: if its spots are unresolved the answer is
// false even when a later seed would serve. On false the matrices are untouched, so callers set
// them to identity beforehand.
bool CPlayAnimPathEntity::EdgeSides(int32_t family, Mat44& a, Mat44& b) const {
    const int32_t seed = FindEdgeByFlag(family);
    if (seed < 0 || !sides[seed].resolved) return false;
    a = sides[seed].a;
    b = sides[seed].b;
    return true;
}

bool CPlayAnimPathEntity::QueryCrossing(const CCharacter* character, const Vec4* position,
                                        uint8_t& directionBit, uint8_t& bit6, float& lineLength) const {
    if (!character || !position) return false;
    return QueryCrossingFor(character->m_Category, position, directionBit, bit6, lineLength);
}

// The nearer side picks which pair of flag bits counts. With flags 0x14, a creature nearer A meets
// kRefuseAtoB: directionBit is 1 but the answer is false. Nearer B neither the refusal nor the
// direction bit is set, so directionBit is 0 and the answer true.
bool CPlayAnimPathEntity::QueryCrossingFor(int32_t c, const Vec4* position, uint8_t& directionBit,
                                           uint8_t& bit6, float& lineLength) const {
    if (!position) return false;
    Mat44 a = kMat44Identity, b = kMat44Identity;
    // Without an edge for the family both ends are the origin: the crossing reads A to B.
    EdgeSides(FamilyOfCategory(c), a, b);
    const bool aToB = Distance(*position, a) <= Distance(*position, b);
    const CAnimRef* animation = aToB ? GetCategoryAnimAtoB(c) : GetCategoryAnimBtoA(c);
    const uint32_t refusal = aToB ? CNpcAnimByCategory::kRefuseAtoB : CNpcAnimByCategory::kRefuseBtoA;
    const uint32_t direction = aToB ? CNpcAnimByCategory::kDirectionAtoB : CNpcAnimByCategory::kDirectionBtoA;
    const uint32_t flags = FindCategoryFlags(c);
    directionBit = (flags & direction) ? 1 : 0;
    bit6 = (flags & CNpcAnimByCategory::kBit6) ? 1 : 0;
    lineLength = GetCategoryLineLength(c);
    if (flags & refusal) return false;
    // The animation pointer is non-null whenever the category has a row, as it is the address of a
    // member of that row and says nothing about its content. A category without a row has flags 0
    // and is turned down here.
    return animation != nullptr || directionBit == 1;
}

void CPlayAnimPathEntity::Manage() {
    CSeedGraphEntity::Manage();
    CEntity* user = m_User;
    if (!user) return;
    auto* npc = dynamic_cast<CNpc*>(user);
    // NPCs and other entities hand out their AI record through different calls; without one there
    // is no progress to read and nothing is sent.
    const CAiEntity* info = npc ? npc->GetAiInfo(0) : user->GetAiProxy(0);
    if (!info || info->scriptedActionProgress != kActionStarted) return;
    // Ends the repeated request: once the user's scripted action is on, sending the message again
    // would ask for a crossing already being played.
    if (ScriptedActionOn(user)) return;
    Mat44 a = kMat44Identity, b = kMat44Identity;
    if (!EdgeSides(m_UserFamily, a, b)) {
        // The AI world sends a creature only over an edge of its family: nothing to play without one.
        ObjectLog().Error("Play-anim path %s: no edge for the family %d of %s\n", DisplayName(), m_UserFamily,
                          user->name ? user->name : "?");
        return;
    }
    const Vec4 at = user->worldMatrix.r[3];
    const float dA = Distance(at, a), dB = Distance(at, b);
    const int32_t c = CategoryOf(user);
    CMsgEntUsePlayAnim message;
    // Strictly nearer to A goes A to B; a tie goes B to A.
    const bool aToB = dB > dA;
    // The first transform is where the crossing starts, the second where it ends. A user 2 units
    // from A and 5 from B gets A then B, with the A to B animation.
    message.transforms[0] = aToB ? a : b;
    message.transforms[1] = aToB ? b : a;
    message.object = const_cast<CAnimRef*>(aToB ? GetCategoryAnimAtoB(c) : GetCategoryAnimBtoA(c));
    message.word = FindCategoryFlags(c);
    message.Send(this, user);
}

// ---- CBhvSeedGraph ---------------------------------------------------------------------------------------

void CBhvSeedGraph::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorBehavior::Load(owner, node);
    // Any nonzero value is stored as 1, and a missing key switches the edges on.
    m_EdgesEnabled = XmbReadInt(node, "EdgesEnabled", 1) != 0 ? 1 : 0;
    m_NextBehaviorId = ReadPropertyU64(node, "NextBehavior");
}

void CBhvSeedGraph::Init() {
    // Resolved by id at Init rather than at Load; an id that is not found leaves null, and the
    // behaviour then stays in place instead of handing over.
    m_NextBehavior =
        m_NextBehaviorId ? dynamic_cast<CBehavior*>(FindBehavior(bank, m_NextBehaviorId)) : nullptr;
    if (m_NextBehaviorId && !m_NextBehavior)
        ObjectLog().Error(
            "Seed graph behaviour %s: no behaviour 0x%016llX in its banks, it hands over to none\n",
            name ? name : "", static_cast<unsigned long long>(m_NextBehaviorId));
    CActorBehavior::Init();
}

void CBhvSeedGraph::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CActorBehavior::Begin(previous, startState, arguments);
    // An owner that is no seed graph is left alone.
    if (auto* graph = dynamic_cast<CSeedGraphEntity*>(owner)) graph->m_EdgesEnabled = m_EdgesEnabled;
}

void CBhvSeedGraph::Manage() {
    CActorBehavior::Manage();
    // Begin has already set the switch, so the behaviour has no more work and hands over at its
    // first Manage. The call comes last, so nothing here runs after the owner has changed
    // behaviour.
    if (m_NextBehavior && owner) owner->SetBehavior(m_NextBehavior, -1);
}
