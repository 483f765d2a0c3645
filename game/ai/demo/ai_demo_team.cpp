/*
 * Carries a team record from posting to forgetting, and passes data between the team's searches
 * and its walkers in two halves. Manage, on the frame, resolves the member ids, posts the record
 * once and sends out joins. SyncWithAi, at the hand-shake, compares the AI team's member list with
 * the walkers and sets wantJoin, which the next Manage turns into a request. Found spots go the
 * other way: Exchange writes them into the walkers' params, where each walker looks for its goal
 * at its own hand-shake.
 */
#include "game/ai/demo/ai_demo_team.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/ai/class_registry.h"
#include "engine/ai/objects.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/demo/ai_demo_walker.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/teams/ai_teams.h"
#include "game/camera/camera_manager.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/finders.h"

namespace {

// Never null, so the result can go straight to a %s.
const char* TeamName(const CAiDemoTeam& team) {
    return team.actorName ? team.actorName : (team.name ? team.name : "");
}

const char* MemberName(const CAiDemoWalker* walker) {
    if (!walker) return "none";
    return walker->actorName ? walker->actorName : (walker->name ? walker->name : "?");
}

}  // namespace

CEntityClassDesc CAiDemoTeam::s_ClassDesc =
    EntityClassDescOf<CAiDemoTeam>(MakeClassCode("AIDT"), &g_ActorManager, 0x10, &CActorEntity::s_ClassDesc);

void RegisterAiDemoTeamClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CAiDemoTeam::s_ClassDesc);
}

CAiDemoTeam::~CAiDemoTeam() = default;

void CAiDemoTeam::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    const oxXMBNode def = node.GetChildByName("TeamDefinitionName");
    // A missing, empty or array value, or one that is no string, leaves definitionName as it was,
    // "ZorvaAiTeam" at first.
    if (def.GetType() == kXmbString && !def.IsArray()) {
        const char* text = reinterpret_cast<const char*>(def.GetData());
        if (text && text[0]) {
            // strncpy writes no terminator when the text has 63 characters or more, so the last
            // byte is set by hand; longer names are cut to 63.
            std::strncpy(definitionName, text, sizeof(definitionName) - 1);
            definitionName[sizeof(definitionName) - 1] = '\0';
        }
    }
    alignment = XmbReadInt(node, "Alignment", 0);
    memberCount = 0;
    const oxXMBNode list = node.GetChildByName("Members");
    // A missing or non-array "Members" counts as an empty list.
    const int32_t n = list.IsArray() ? list.GetArraySize() : 0;
    if (n > kMaxMembers)
        ObjectLog().Error("AI team %s: %d members, only the first %d are kept\n", TeamName(*this), n,
                          kMaxMembers);
    // The bound on memberCount keeps the writes inside memberIds: of 3 listed ids the third is
    // dropped. Whether an id names a walker is found out in Manage.
    for (int32_t i = 0; i < n && memberCount < kMaxMembers; ++i)
        memberIds[memberCount++] = list.GetArrayItem(i).GetUInt64();
}

void CAiDemoTeam::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    posted = false;
    // All slots are cleared, not just the used ones. `given` needs no reset, as it is read only
    // where hasGiven is true.
    for (int32_t i = 0; i < kMaxMembers; ++i) {
        members[i] = nullptr;
        joined[i] = wantJoin[i] = hasGiven[i] = false;
    }
    // A later Init reuses the record, so it takes no more arena memory.
    if (!record) {
        void* memory = ArenaAllocAligned(bank, sizeof(CAiTeamProxy), alignof(CAiTeamProxy));
        if (!memory) {
            ObjectLog().Error("AI team %s: no memory for its team record\n", TeamName(*this));
            // The record stays null; Manage, SyncWithAi and Term each test for that, so the actor
            // lives on without a team.
            return;
        }
        record = new (memory) CAiTeamProxy();
    }
    record->agent = nullptr;
    record->current = nullptr;
    record->ownerEntity = this;
    record->definitionName = definitionName;
    record->teamName = TeamName(*this);
    record->memberCapacity = kMaxMembers;
}

void CAiDemoTeam::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The team forgets its owner now: the record's memory goes with the bank.
    if (record && posted) g_AiManager.ForgetTeam(record);
    // With this cleared, a second Term forgets nothing, and the next Init and Manage post the team
    // again.
    posted = false;
    CActorEntity::Term();
}

void CAiDemoTeam::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    if (!record || !g_AiManager.GameSide()) return;
    if (!posted) {
        for (int32_t i = 0; i < memberCount; ++i) {
            // A failed lookup and an entity of another class both end as a null slot, which the
            // later loops skip.
            members[i] = dynamic_cast<CAiDemoWalker*>(FindEntity(bank, memberIds[i]));
            if (!members[i])
                ObjectLog().Error("AI team %s: member 0x%016llX is no AI walker\n", TeamName(*this),
                                  static_cast<unsigned long long>(memberIds[i]));
        }
        g_AiManager.CreateTeam(record);
        g_AiManager.EnableTeam(record);
        posted = true;
        ObjectLog().Message("AI team %s: posted, %d members\n", TeamName(*this), memberCount);
    }
    for (int32_t i = 0; i < memberCount; ++i) {
        if (!wantJoin[i] || !members[i] || !members[i]->aiEntity) continue;
        // The flag is spent with the request. If the walker is still not among the team's members
        // at a later hand-shake, SyncWithAi raises it again.
        wantJoin[i] = false;
        g_AiManager.AddEntityToTeam(members[i]->aiEntity, record);
    }
}

// Takes the first vector with a usable ground part, its height dropped: (3, 5, 4) has ground
// length 5 and gives (0.6, 0, 0.8). A vector that is nearly vertical or not finite is passed over,
// and +Z is the last resort.
Vec4 CAiDemoTeam::GroundAxis(const Vec4& view, const Vec4& fallback) {
    for (const Vec4& v : {view, fallback}) {
        const float len = std::sqrt(v.x * v.x + v.z * v.z);
        if (std::isfinite(len) && len > 1e-4f) return {v.x / len, 0.0f, v.z / len, 0.0f};
    }
    return {0.0f, 0.0f, 1.0f, 0.0f};
}

void CAiDemoTeam::Exchange(CZorvaAiTeam& team, const Vec4& center, const Vec4& axis) {
    // Written afresh at each hand-shake so that the searches follow the hero. The spots read below
    // were found before this write, so the logged centre and axis can be newer than the spot.
    for (int32_t s = 0; s < CZorvaAiTeam::kSearchCount; ++s) {
        TeamSearchParams& p = team.params[s];
        p.enabled = 1;
        p.minDistance = kSearchMin;
        p.maxDistance = kSearchMax;
        p.insideCone = s == 1 ? 1 : 0;
        p.radius = kSearchRadius;
        p.coneAngle = kConeAngle;
        p.center = {center.x, center.y, center.z};
        p.axis = {axis.x, axis.y, axis.z};
    }
    for (int32_t i = 0; i < memberCount && i < CZorvaAiTeam::kSearchCount; ++i) {
        if (!team.found[i] || !members[i]) continue;
        const Kaim::CMeshVec& r = team.result[i];
        const Vec4 spot = {r.x, r.y, r.z, 1.0f};
        // A NaN would fail the distance test below and so be stored as a goal.
        if (!std::isfinite(spot.x) || !std::isfinite(spot.y) || !std::isfinite(spot.z)) continue;
        if (hasGiven[i]) {
            const float dx = spot.x - given[i].x, dy = spot.y - given[i].y, dz = spot.z - given[i].z;
            // Measured from the last spot given, not the last one found, so a slow drift adds up
            // until it counts. A spot exactly 1 m away is still held back.
            if (dx * dx + dy * dy + dz * dz <= kMoveOver * kMoveOver) continue;
        }
        given[i] = spot;
        hasGiven[i] = true;
        // A walker that has a follow target goes on following and leaves this goal unused.
        members[i]->params.goal = spot;
        members[i]->params.hasGoal = true;
        ObjectLog().Message(
            "AI team %s: search %d found (%.2f, %.2f, %.2f), axis (%.2f, %.2f, %.2f), centre (%.2f, %.2f, "
            "%.2f), goal of %s\n",
            TeamName(*this), i, static_cast<double>(spot.x), static_cast<double>(spot.y),
            static_cast<double>(spot.z), static_cast<double>(axis.x), static_cast<double>(axis.y),
            static_cast<double>(axis.z), static_cast<double>(center.x), static_cast<double>(center.y),
            static_cast<double>(center.z), MemberName(members[i]));
    }
}

bool CAiDemoTeam::SyncWithAi(void* aiObject) {
    if (!record || !aiObject || !g_Hero) return false;
    auto* raw = static_cast<Kaim::CTeam*>(aiObject);
    if (!Kaim::IsAiClassOf(raw, CZorvaAiTeam::MetaClass())) return false;
    auto& team = *static_cast<CZorvaAiTeam*>(raw);
    // A walker not yet in the team joins once its AI entity is made.
    for (int32_t i = 0; i < memberCount; ++i) {
        if (joined[i] || !members[i] || !members[i]->aiEntity || !members[i]->aiEntity->current) continue;
        bool in = false;
        for (Kaim::CEntity* m : team.Members())
            in = in || m == members[i]->aiEntity->current;
        // Membership is read from the AI's own list, not assumed from the request; once seen, it
        // holds until the next Init.
        joined[i] = in;
        wantJoin[i] = !in;
        if (in) ObjectLog().Message("AI team %s: %s joined\n", TeamName(*this), MemberName(members[i]));
    }
    const Vec4 hero = g_Hero->WorldPosition();
    const Vec4 axis = GroundAxis(g_CameraManager.view.r[2], g_Hero->worldMatrix.r[2]);
    // The searches look at the hero's middle, where the AI world has its creatures.
    Exchange(team, {hero.x, hero.y + 0.9f, hero.z, 1.0f}, axis);
    return true;
}
