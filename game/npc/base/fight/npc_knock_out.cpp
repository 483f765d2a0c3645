/*
 * Turns an NPC's "MalusList" settings into reaction objects and picks the one a given hit
 * receives. Loading builds one entry per list element and keeps the order, because the search
 * returns the first entry whose match test accepts the hit. The knock-out kinds share one loader
 * and hold lists of animation references, which Term releases and Reset empties, so Term has to
 * come first to find anything to release. The CNpcModules functions at the end pass load, start
 * and stop events on to the individual blocks.
 */
#include "game/npc/base/fight/npc_knock_out.h"

#include <strings.h>
#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

// The hit type's bit: types 1 to 10 take bits 8 to 17, but 7 and 8 are crossed (bit 15 and bit 14).
uint32_t HitTypeBit(int32_t type) {
    if (type < 1 || type > 10) return 0;
    if (type == 7) return 1u << 15;
    if (type == 8) return 1u << 14;
    // The lowest type, 1, gives 1 << 8 and the highest, 10, gives 1 << 17. A type outside the
    // range gave 0 above, so it asks nothing of a malus's flags.
    return 1u << (7 + type);
}

void ReadAnimRefs(const oxXMBNode& list, std::vector<CAnimRef>& out) {
    out.clear();
    const oxXMBNode anims = list.GetChildByName("Anims");
    const int32_t n = anims.GetArraySize();
    for (int32_t i = 0; i < n; ++i) {
        out.emplace_back();
        out.back().Read(anims.GetArrayItem(i));
    }
}

// "PostAnimation" is an array of references, each element a reference itself.
void ReadAnimArray(const oxXMBNode& array, std::vector<CAnimRef>& out) {
    out.clear();
    const int32_t n = array.GetArraySize();
    for (int32_t i = 0; i < n; ++i) {
        out.emplace_back();
        out.back().Read(array.GetArrayItem(i));
    }
}

}  // namespace

// Example: gait bit 2, hit level 1 and hit type 7 give 0x4 | 0x20 | 0x8000 = 0x8024, plus bit 0 if
// the malus has it. A field out of its range adds no bit and so does not restrict the match.
uint32_t MalusHitDescription(uint32_t malusFlags, const CNpcMalusQuery& query) {
    // Bit 0 is copied from the malus's own flags, so it can never make the cover test in Matches
    // fail.
    uint32_t description = malusFlags & 0x1u;
    if (query.gaitBit >= 1 && query.gaitBit <= 3) description |= 1u << query.gaitBit;
    if (query.hitLevel >= 0 && query.hitLevel <= 3) description |= 1u << (4 + query.hitLevel);
    return description | HitTypeBit(query.hitType);
}

// ---- The common fields and kind 1

void CNpcMalus::LoadCommon(const oxXMBNode& node) {
    m_Flags = ReadXmbInt(node, "Flags", 0);
    m_DynFlags = ReadXmbInt(node, "DynFlags", 0);
    m_ActiveForHitGreaterThanOrEqual = XmbReadInt(node, "ActiveForHitGreaterThanOrEqual", 0);
    m_ForbidRunDuration = XmbReadFloat(node, "ForbidRunDuration", 0.0f);
    const oxXMBNode name = node.GetChildByName("Name");
    const char* text = name.HasValue() && !name.IsArray() && name.GetType() == kXmbString
                           ? reinterpret_cast<const char*>(name.GetData())
                           : nullptr;
    // "default" names the maluses of hits that name none, whether written or left out.
    if (!text || !*text || strcasecmp(text, "default") == 0) {
        std::strcpy(m_Name, "default");
        // Hash 0 stands for the default name, so a query with name hash 0 finds these maluses. The
        // comparison ignores case.
        m_NameHash = 0;
        return;
    }
    // The stored name is cut to 31 characters, and strncpy writes no terminator when the text
    // fills the space, hence the explicit one. The hash is taken from the full text, so matching
    // does not suffer from the cut.
    std::strncpy(m_Name, text, sizeof(m_Name) - 1);
    m_Name[sizeof(m_Name) - 1] = '\0';
    m_NameHash = HashString(text);
}

void CNpcMalus::Load(CNpc*, const oxXMBNode& node) {
    LoadCommon(node);
    m_SpeedDecrease = XmbReadFloat(node, "SpeedDecrease", 0.0f);
}

bool CNpcMalus::Matches(uint64_t nameHash, const CNpcMalusQuery& query) const {
    if (query.hitsTaken < m_ActiveForHitGreaterThanOrEqual) return false;
    if (m_NameHash != nameHash) return false;
    const uint32_t description = MalusHitDescription(m_Flags, query);
    // Each bit of the hit must be present in m_Flags; extra bits in m_Flags only widen what the
    // malus accepts. A hit of 0x8024 passes flags 0x8034 but fails 0x8004, which lacks the level
    // bit 0x20.
    if ((description & m_Flags) != description) return false;
    // Configurations 7 and above are not in the dynamic flags: they always pass.
    if (query.configId >= 0 && query.configId <= 6 && !(m_DynFlags & (1u << query.configId))) return false;
    return true;
}

// ---- Kinds 2 to 4

void CNpcKnockOutMalus::LoadKnockOut(const oxXMBNode& node) {
    LoadCommon(node);
    ReadAnimRefs(node.GetChildByName("HitAnimation"), m_HitAnimations);
    ReadAnimArray(node.GetChildByName("PostAnimation"), m_PostAnimations);
    m_DurationKO = XmbReadFloat(node, "DurationKO", 0.5f);
}

void CNpcKnockOutMalus::Load(CNpc*, const oxXMBNode& node) {
    LoadKnockOut(node);
}

// Drops the references without calling Release on them; that is Term's part.
void CNpcKnockOutMalus::Reset() {
    m_HitAnimations.clear();
    m_PostAnimations.clear();
}

void CNpcKnockOutMalus::Term() {
    // Goes backwards through both lists, the reverse of the order in which LoadKnockOut read them.
    // The entries stay in the vectors afterwards.
    for (std::vector<CAnimRef>* list : {&m_PostAnimations, &m_HitAnimations})
        for (size_t i = list->size(); i-- > 0;)
            (*list)[i].Release();
}

bool CNpcKnockOutMalus::HasAnimations(int32_t which) const {
    if (which == 1) return !m_HitAnimations.empty();
    if (which == 2) return !m_PostAnimations.empty();
    return !m_HitAnimations.empty() || !m_PostAnimations.empty();
}

int32_t CNpcKnockOutMalus::GetHitAnimation(const Vec4& direction) const {
    return HitAnimationIndex(static_cast<int32_t>(m_HitAnimations.size()), direction);
}

void CNpcKnockOutPostMalus::Load(CNpc*, const oxXMBNode& node) {
    LoadKnockOut(node);
    m_PostAnimDuration = XmbReadFloat(node, "PostAnimDuration", 0.0f);
}

void CNpcTentacleMalus::Load(CNpc*, const oxXMBNode& node) {
    LoadKnockOut(node);
    m_PostAnimDuration = XmbReadFloat(node, "PostAnimDuration", 0.0f);
    m_TentacleInertDuration = XmbReadFloat(node, "TentacleInertDuration", 1.0f);
    m_TentacleRetractSpeed = XmbReadFloat(node, "TentacleRetractSpeed", 10.0f);
}

// With 4 entries, +z gives sector 0, +x gives 1, -z gives 2 and -x gives 3. For +x the angle is a
// quarter turn, 16384 steps; adding 8192 makes 24576, and 24576 / 65536 * 4 = 1.5, cut to 1.
int32_t HitAnimationIndex(int32_t count, const Vec4& direction) {
    if (count <= 0) return -1;
    if (count != 4 && count != 8) return 0;
    constexpr double kTwoPi = 6.283185307179586;
    // The angle around the up axis, from +z towards +x, in [0, 2pi).
    double angle = std::atan2(static_cast<double>(direction.x), static_cast<double>(direction.z));
    if (angle < 0.0) angle += kTwoPi;
    // Turned by an eighth of a turn on a circle of 65536 steps, so that each quarter is centred on its axis.
    const auto steps = (static_cast<int64_t>(angle * 65536.0 / kTwoPi) + 8192) & 0xFFFF;
    // The mask has wrapped the sum, so directions just short of a full turn join sector 0: 350
    // degrees is 63715 steps, plus 8192 is 71907, which wraps to 6371 and gives 0.39.
    const double turned = static_cast<double>(steps) * kTwoPi / 65536.0;
    auto sector = static_cast<int32_t>(turned / kTwoPi * 4.0);
    if (sector > 3) sector = 3;
    // y is compared as passed in; nothing here normalises the direction.
    if (count == 8 && direction.y < -0.25f) sector += 4;
    return sector;
}

// ---- The block

void CNpcKnockOutModule::Load(CNpc* owner, const oxXMBNode& node) {
    // A second load replaces the list instead of adding to it.
    Clear();
    const oxXMBNode list = node.GetChildByName("MalusList");
    const int32_t n = list.GetArraySize();
    for (int32_t i = 0; i < n; ++i) {
        const oxXMBNode element = list.GetArrayItem(i);
        const oxXMBNode kindOf = element.GetChildByName("KindOfMalus");
        // The element is a tagged choice: "if" holds the kind and "then" holds that kind's fields.
        // A missing kind reads as 0 and makes no malus.
        const int32_t kind = XmbReadInt(kindOf, "if", 0);
        std::unique_ptr<CNpcMalus> malus;
        switch (kind) {
            case 1:
                malus = std::make_unique<CNpcMalus>();
                break;
            case 2:
                malus = std::make_unique<CNpcKnockOutMalus>();
                break;
            case 3:
                malus = std::make_unique<CNpcKnockOutPostMalus>();
                break;
            case 4:
                malus = std::make_unique<CNpcTentacleMalus>();
                break;
            default:
                ObjectLog().Message("NPC knock-out: malus %d of kind %d makes no malus\n", i, kind);
                break;
        }
        if (malus) malus->Load(owner, kindOf.GetChildByName("then"));
        // A null entry is stored for an unknown kind, so positions in m_Maluses stay equal to
        // positions in the settings. This is why the loops over the list test each pointer.
        m_Maluses.push_back(std::move(malus));
    }
}

void CNpcKnockOutModule::InitMaluses(CNpc* owner) {
    for (const std::unique_ptr<CNpcMalus>& malus : m_Maluses)
        if (malus) malus->Init(owner);
}

void CNpcKnockOutModule::TermMaluses() {
    for (const std::unique_ptr<CNpcMalus>& malus : m_Maluses)
        if (malus) malus->Term();
}

void CNpcKnockOutModule::Clear() {
    // Resets the entries from last to first while they all still exist; only then are they
    // destroyed.
    for (size_t i = m_Maluses.size(); i-- > 0;)
        if (m_Maluses[i]) m_Maluses[i]->Reset();
    m_Maluses.clear();
}

// Since the first match wins, a narrow malus must stand before a broader one of the same name. The
// module keeps ownership, so the pointer is good only until the next Clear or Load.
const CNpcMalus* CNpcKnockOutModule::FindMalus(uint64_t nameHash, const CNpcMalusQuery& query) const {
    for (const std::unique_ptr<CNpcMalus>& malus : m_Maluses)
        if (malus && malus->Matches(nameHash, query)) return malus.get();
    return nullptr;
}

CNpcKnockOutModule::CNpcKnockOutModule() = default;
// Defined here because destroying the unique_ptr entries needs the complete CNpcMalus type.
CNpcKnockOutModule::~CNpcKnockOutModule() = default;

void CNpcModules::Clear() {
    m_KnockOut.Clear();
    m_HideAndFlee.Clear();
    m_SwitchDynamic.Clear();
}

void CNpcModules::Init(CNpc* owner) {
    m_KnockOut.InitMaluses(owner);
    // The fight blocks' own start, for the blocks read: an unset block draws nothing from the NPCs'
    // generator, which the other NPCs' delays share.
    if (m_SwitchDynamic.m_State == CNpcModule::kDefined) m_SwitchDynamic.Init();
    if (m_TargetSelection.m_State == CNpcModule::kDefined) m_TargetSelection.Init(owner);
    if (m_AttackActing.m_State == CNpcModule::kDefined) m_AttackActing.Init();
    if (m_HideAndFlee.m_State == CNpcModule::kDefined) m_HideAndFlee.Init(owner);
    m_Wounded.Start();
}

// Unlike Init, this does not look at m_State, so these Term calls also reach blocks that Init
// skipped.
void CNpcModules::Term() {
    m_KnockOut.TermMaluses();
    m_TargetSelection.Term();
    m_HideAndFlee.Term();
}
