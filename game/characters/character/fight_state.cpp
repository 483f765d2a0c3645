/*
 * Keeps the links between fighters, the current blow and the hits in a row, and stores blow
 * volumes in nodes borrowed from one fixed pool. A target and its attackers point at each other,
 * so SetFightTarget, Reset and the destructor change both sides together. Lists take nodes through
 * Add and give them back through Clear or Age. The clocks for hits and blows move only when
 * AdvanceTime or the gauge's Update is called, and the hit windows are measured against them.
 */
#include "game/characters/character/fight_state.h"

#include <algorithm>
#include <cfloat>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/character/character.h"
#include "game/core/config/game_config.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kConsecutiveHitWindow = 1.5f;

// The shared pool: a free list threaded through one block.
struct CFightInfoPool {
    std::vector<CFightInfoNode> nodes;
    CFightInfoNode* free = nullptr;
    int32_t inUse = 0;

    // Reassigning the vector can move or overwrite every node, so this may run only while no list
    // holds one. Threading from the back puts nodes[0] at the head: three nodes are handed out as
    // 0, 1, 2.
    void Fill(int32_t count) {
        nodes.assign(static_cast<size_t>(count), CFightInfoNode{});
        free = nullptr;
        for (size_t i = nodes.size(); i-- > 0;) {
            nodes[i].next = free;
            free = &nodes[i];
        }
    }
    // An unsized pool fills itself from the configuration on first use. Later exhaustion gives
    // null and never a refill, which would invalidate nodes held by lists.
    CFightInfoNode* Take() {
        if (nodes.empty()) Fill(std::max(1, g_GameConfig.System.MaxFightInfoNode));
        CFightInfoNode* node = free;
        if (!node) return nullptr;
        // The free head must move on before the node is wiped, because the wipe clears its next
        // link.
        free = node->next;
        *node = CFightInfoNode{};
        ++inUse;
        return node;
    }
    void Give(CFightInfoNode* node) {
        node->next = free;
        free = node;
        --inUse;
    }
};

CFightInfoPool& Pool() {
    static CFightInfoPool pool;
    return pool;
}

}  // namespace

bool InitFightInfoPool(int32_t nodeCount) {
    ZORVA_ASSERT_MAIN_THREAD();
    CFightInfoPool& pool = Pool();
    if (pool.inUse > 0) {
        ObjectLog().Error("Fight info: %d nodes are in use, the pool keeps its %d nodes\n", pool.inUse,
                          static_cast<int32_t>(pool.nodes.size()));
        return false;
    }
    // At least one node, since an empty vector would make Take fill the pool from the
    // configuration instead.
    pool.Fill(std::max(1, nodeCount));
    return true;
}

// Reads 0 until the pool has been filled, by InitFightInfoPool or by the first Take.
int32_t FightInfoPoolSize() {
    return static_cast<int32_t>(Pool().nodes.size());
}

int32_t FightInfoNodesInUse() {
    return Pool().inUse;
}

// ---- CFightInfoList ---------------------------------------------------------------------------------

void CFightInfoList::Clear() {
    if (empty_) return;
    while (head_) {
        CFightInfoNode* next = head_->next;
        Pool().Give(head_);
        head_ = next;
    }
    count_ = 0;
    box_.min = {FLT_MAX, FLT_MAX, FLT_MAX, 1.0f};
    box_.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f};
    empty_ = 1;
}

void CFightInfoList::Widen(const Obb& box) {
    const Aabb around = ObbToAabb(box);
    // The first box replaces the stored one, so stale bounds never leak into a new union.
    if (empty_) {
        box_ = around;
        box_.min.w = box_.max.w = 1.0f;
        empty_ = 0;
        return;
    }
    box_.min = {std::min(box_.min.x, around.min.x), std::min(box_.min.y, around.min.y),
                std::min(box_.min.z, around.min.z), 1.0f};
    box_.max = {std::max(box_.max.x, around.max.x), std::max(box_.max.y, around.max.y),
                std::max(box_.max.z, around.max.z), 1.0f};
}

CFightInfoNode* CFightInfoList::Add(const Obb& box, uint32_t kind, float value) {
    CFightInfoNode* node = Pool().Take();
    if (!node) return nullptr;
    node->box = box;
    node->kind = kind;
    node->value = value;
    node->next = head_;
    head_ = node;
    Widen(box);
    ++count_;
    return node;
}

CFightInfoNode* CFightInfoList::AddBlowVolume(const Mat44& matrix, float length, float radius, uint32_t kind,
                                              float value) {
    // Kind 0 is turned away before a node is taken from the pool.
    if (kind == 0) return nullptr;
    Obb box;
    box.frame = matrix;
    // The matrix origin is one end of the volume, while a box is centred. With a unit forward
    // axis, length 2 moves the centre 1 forward with half extent 1, covering 0 to 2 from the
    // origin.
    const float half = length * 0.5f;
    box.frame.r[3] = {matrix.r[3].x + matrix.r[2].x * half, matrix.r[3].y + matrix.r[2].y * half,
                      matrix.r[3].z + matrix.r[2].z * half, matrix.r[3].w};
    box.halfExtents = {radius, radius, half, 0.0f};
    return Add(box, kind, value);
}

// Detaches the chain and rebuilds it from the survivors. Marking the list empty first makes the
// first survivor restart the box, and appending at the tail keeps the newest-first order.
void CFightInfoList::Age(float dt) {
    CFightInfoNode* kept = head_;
    head_ = nullptr;
    count_ = 0;
    empty_ = 1;
    CFightInfoNode** tail = &head_;
    while (kept) {
        // Saved before Give, which reuses the link for the free list.
        CFightInfoNode* next = kept->next;
        kept->value -= dt;
        // Not `value <= 0`: a NaN time would keep its node for ever.
        if (!(kept->value > 0.0f)) {
            Pool().Give(kept);
        } else {
            kept->next = nullptr;
            *tail = kept;
            tail = &kept->next;
            Widen(kept->box);
            ++count_;
        }
        kept = next;
    }
}

// ---- CFightState ------------------------------------------------------------------------------------

CFightState::~CFightState() {
    SetFightTarget(nullptr);
    // Their targets are reset directly: calling SetFightTarget on them would erase from
    // m_Attackers during this loop.
    for (CCharacter* attacker : m_Attackers)
        if (attacker && attacker->m_Fight.Target() == m_Owner) attacker->m_Fight.m_Target.Reset();
    m_Attackers.clear();
    m_BlowVictim.Reset();
    m_BlowWeapon.Reset();
}

void CFightState::Reset() {
    SetFightTarget(nullptr);
    for (CCharacter* attacker : m_Attackers)
        if (attacker && attacker->m_Fight.Target() == m_Owner) attacker->m_Fight.m_Target.Reset();
    m_Attackers.clear();
    ResetCombat();
    m_ReactionVectorA = {0, 0, 0, 0};
    m_ReactionVectorB = {0, 0, 0, 0};
    m_Blow = nullptr;
    m_BlowTimer = 9999.0f;
    m_BlowHit = 0;
    m_BlowVictim.Reset();
    m_BlowWeapon.Reset();
    m_BlowFlag1 = m_BlowFlag2 = 0;
}

void CFightState::ResetCombat() {
    m_BlowMode = 0;
    m_FightInfo.Clear();
    // RecordHit leaves the count at 1 or more, so the zero has to be written after it.
    RecordHit(CFightHitRecord{}, nullptr);
    m_ConsecutiveHits = 0;
}

void CFightState::BeginBlow(const CFightBlow& blow) {
    m_BlowMode = 2;
    m_BlowRange = blow.range;
    m_BlowValue1 = blow.value1;
    m_BlowValue2 = blow.value2;
    m_BlowVector = blow.vector;
    m_BlowValue3 = blow.value3;
    m_BlowValue4 = blow.value4;
    // The address is kept beside the copied values, so the blow must outlive its use through
    // m_Blow; ResetCombat does not clear it.
    m_Blow = &blow;
    m_BlowTimer = 0.0f;
    m_BlowHit = 0;
    m_BlowVictim.Reset();
    m_BlowWeapon.Reset();
    m_BlowFlag1 = m_BlowFlag2 = 0;
}

void CFightState::RecordHit(const CFightHitRecord& hit, const void* source) {
    // The window restarts at each hit. The same id again after 1.0 s makes the count 2; a further
    // one exactly 1.5 s later starts again at 1.
    if (hit.hitId == m_LastHit.hitId && m_TimeSinceHit < kConsecutiveHitWindow)
        ++m_ConsecutiveHits;
    else
        m_ConsecutiveHits = 1;
    m_LastHitSource = source;
    m_LastHit = hit;
    m_TimeSinceHit = 0.0f;
    m_LastHitHasId = hit.hitId != 0;
}

void CFightState::RemoveAttacker(CCharacter* attacker) {
    m_Attackers.erase(std::remove(m_Attackers.begin(), m_Attackers.end(), attacker), m_Attackers.end());
}

void CFightState::SetFightTarget(CCharacter* target) {
    // Choosing the current target again also passes through here, which moves the owner to the
    // front of that target's attackers.
    if (CCharacter* current = Target()) current->m_Fight.RemoveAttacker(m_Owner);
    m_Target.Assign(target);
    if (!target || !m_Owner) return;
    std::vector<CCharacter*>& attackers = target->m_Fight.m_Attackers;
    if (std::find(attackers.begin(), attackers.end(), m_Owner) == attackers.end())
        attackers.insert(attackers.begin(), m_Owner);
}

bool CFightState::IsEngagedByHumanZ() const {
    constexpr uint32_t humanZ = MakeClassCode("ANHZ");
    return std::any_of(m_Attackers.begin(), m_Attackers.end(),
                       [](const CCharacter* attacker) { return attacker && attacker->IsKindOf(humanZ); });
}

// ---- CFissureCatchGauge -----------------------------------------------------------------------------

void CFissureCatchGauge::Read(const oxXMBNode& node) {
    CPressGaugeParams::Read(gauge, node.GetChildByName("HitGauge"));
    Reset();
    m_MinTimeBetweenHits = XmbReadFloat(node, "MinTimeBetweenTwoHits", 0.2f);
}

void CFissureCatchGauge::Reset() {
    m_TimeSinceHit = 0.0f;
    gauge.Reset();
    gauge.pressFrequency = 0.5f;
    gauge.sampleTimer = 0.0f;
}

bool CFissureCatchGauge::AddHit() {
    // The clock starts at 0 after Reset, so even the first hit must wait. With 0.2 s, a hit at 0.1
    // s is refused without restarting the clock, and one at 0.25 s counts.
    if (!(m_TimeSinceHit > m_MinTimeBetweenHits)) return false;
    gauge.OnPress();
    m_TimeSinceHit = 0.0f;
    return true;
}

void CFissureCatchGauge::Update(float dt) {
    m_TimeSinceHit += dt;
    gauge.Update();
    gauge.updated = 0;
}
