/*
 * Loads the look-around and hide-and-flee settings from XMB nodes and, on each update, decides
 * whether the NPC should be asked to hide or flee. Load fills the timings and speech lists, then
 * Init draws a starting cursor for each list, so Init has to follow every Load. Update passes
 * through three gates, the block in force, the quiet situations and the behaviour's own judgement,
 * before the NPC sends itself the request.
 */
#include "game/npc/base/reactions/npc_hide_and_flee.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_messages.h"
#include "game/npc/base/npc_module_blocks.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// Bounds that are absent default to 0, which SettleLookAroundSet still counts as enabled; only a
// negative duration turns a set off.
void ReadLookAroundSet(CNpcLookAroundSet& set, const oxXMBNode& node, const char* minDuration,
                       const char* maxDuration, const char* minAngle, const char* maxAngle) {
    set.m_MinDuration = XmbReadFloat(node, minDuration, 0.0f);
    set.m_MaxDuration = XmbReadFloat(node, maxDuration, 0.0f);
    set.m_MinAngle = XmbReadFloat(node, minAngle, 0.0f);
    set.m_MaxAngle = XmbReadFloat(node, maxAngle, 0.0f);
}

// A negative duration switches the set off; otherwise the larger bound is at least the smaller.
void SettleLookAroundSet(CNpcLookAroundSet& set) {
    // Durations 4 and 2 become 4 and 4. With -1 and 2 the set is off and its durations stay as
    // read, but its angles are still put in order.
    set.m_Enabled = set.m_MinDuration >= 0.0f && set.m_MaxDuration >= 0.0f ? 1 : 0;
    if (set.m_Enabled && set.m_MaxDuration < set.m_MinDuration) set.m_MaxDuration = set.m_MinDuration;
    if (set.m_MaxAngle < set.m_MinAngle) set.m_MaxAngle = set.m_MinAngle;
}

// The position of a key is the index of its list in m_Speeches and of its cursor, so the order
// here must match what users of those arrays expect.
const char* const kSpeechKeys[CNpcHideAndFleeModule::kSpeechListCount] = {
    "SurprisedSpeechesForHumanz",
    "SurprisedSpeechesForRatz",
    "SurprisedSpeechesForVampirz",
    "SurprisedSpeechesForMixed",
    "OpenWaySpeeches",
    "FleeSpeeches",
    "HideSpeeches",
    "EndingHideSpeeches",
    "StepBackSpeeches",
};

// Answers a pointer into the node's data, not a copy; null for anything but a single string.
const char* XmbText(const oxXMBNode& node) {
    return node.HasValue() && !node.IsArray() && node.GetType() == kXmbString
               ? reinterpret_cast<const char*>(node.GetData())
               : nullptr;
}

// An index drawn uniformly in [0, count - 1] from the NPCs' generator; -1 for an empty list.
int32_t DrawCursor(int32_t count) {
    if (count <= 0) return -1;
    const double hi = count - 1;
    // Adding 0.999999 gives the last index a full share of the range. For a count of 4, a draw of
    // 16384 gives about 2.00006, so 2, and the top draw of 32767 gives 3.999999, so 3.
    int32_t drawn = static_cast<int32_t>(static_cast<double>(NpcRand15()) / 32767.0 * (hi + 0.999999));
    return drawn > count - 1 ? count - 1 : drawn;
}

}  // namespace

void CNpcLookAroundModule::Load(CNpc*, const oxXMBNode& node) {
    ReadLookAroundSet(m_BodyLarge, node, "BodyLargeLookAroundMinimumDuration",
                      "BodyLargeLookAroundMaximumDuration", "BodyLargeLookAroundMinimumAngle",
                      "BodyLargeLookAroundMaximumAngle");
    ReadLookAroundSet(m_BodySmall, node, "BodySmallLookAroundMinimumDuration",
                      "BodySmallLookAroundMaximumDuration", "BodySmallLookAroundMinimumAngle",
                      "BodySmallLookAroundMaximumAngle");
    ReadLookAroundSet(m_Head, node, "HeadLookAroundMinimumDuration", "HeadLookAroundMaximumDuration",
                      "HeadLookAroundMinimumAngle", "HeadLookAroundMaximumAngle");
    for (CNpcLookAroundSet* set : {&m_BodyLarge, &m_BodySmall, &m_Head})
        SettleLookAroundSet(*set);
}

void CNpcSpeechList::Read(const oxXMBNode& list) {
    m_Entries.clear();
    const int32_t count = list.IsArray() ? list.GetArraySize() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = XmbText(list.GetArrayItem(i).GetChildByName("Name"));
        // Items without a text name are skipped, so an entry's index can differ from its place in
        // the XMB array: with the second of three unnamed, the third becomes entry 1. The name
        // pointer is kept as it is, so the XMB data must outlive the list.
        if (!name) continue;
        m_Entries.push_back({name, HashString(name)});
    }
}

void CNpcHideAndFleeModule::Load(CNpc*, const oxXMBNode& node) {
    m_HideTime = XmbReadFloat(node, "DefaultHideTime", 5.0f);
    m_HidePositionSearchRange = XmbReadFloat(node, "DefaultHidePositionSearchRange", 50.0f);
    m_FearThreshold = XmbReadFloat(node, "DefaultFearThreshold", 0.075f);
    m_StepBackSpeed = XmbReadFloat(node, "DefaultStepBackSpeed", 2.0f);
    m_FleeSpeed = XmbReadFloat(node, "DefaultFleeSpeed", 6.0f);
    m_ReOrientationDistance = XmbReadFloat(node, "DefaultReOrientationDistance", 2.5f);
    m_DurationBetweenSurprised = XmbReadFloat(node, "DefaultDurationBetweenSurprised", 10.0f);
    m_DurationBetweenOpenWay = XmbReadFloat(node, "DefaultDurationBetweenOpenWay", 10.0f);
    m_TimeBetweenEachSpeech = XmbReadFloat(node, "DefaultTimeBetweenEachSpeech", 3.0f);
    m_TimeBetweenEachLookAtChange = XmbReadFloat(node, "DefaultTimeBetweenEachLookAtChange", 2.0f);
    m_ComboListId = ReadPropertyU64(node, "HideAndFleeComboList");
    // Dropped because it belonged to the id held before this load.
    m_ComboList = nullptr;
    for (int32_t i = 0; i < kSpeechListCount; ++i)
        m_Speeches[i].Read(node.GetChildByName(kSpeechKeys[i]));
    const oxXMBNode animations = node.GetChildByName("SurprisedAnimations");
    m_SurprisedAnimationCount = animations.IsArray() ? animations.GetArraySize() : 0;
}

void CNpcHideAndFleeModule::Init(CNpc* owner) {
    // No combo list bank answers an id yet: the block keeps none, as for an id that is not found.
    m_ComboList = nullptr;
    // An id of 0 means no combo list was configured, so nothing is logged.
    if (m_ComboListId != 0)
        ObjectLog().Message("NPC %s: hide-and-flee combo list %016llx not found\n",
                            owner && owner->name ? owner->name : "?",
                            static_cast<unsigned long long>(m_ComboListId));
    for (int32_t i = 0; i < kSpeechListCount; ++i) {
        // These point into this object's own array, so they would dangle or refer to another block
        // if the module were copied or moved after Init.
        m_SpeechLists[i] = &m_Speeches[i];
        m_SpeechCursors[i] = DrawCursor(static_cast<int32_t>(m_Speeches[i].m_Entries.size()));
    }
}

void CNpcHideAndFleeModule::Term() {
    m_ComboList = nullptr;
}

// The cursors keep their old values, so Init must draw them again before they index a list.
void CNpcHideAndFleeModule::Clear() {
    for (CNpcSpeechList& list : m_Speeches)
        list.m_Entries.clear();
    m_SurprisedAnimationCount = 0;
}

CNpcHideAndFleeModule* NpcHideAndFleeBlock(const CNpc* npc) {
    if (!npc) return nullptr;
    return dynamic_cast<CNpcHideAndFleeModule*>(
        ActiveModuleBlock(npc->modules, npc->runningBehavior, CNpcModules::kHideAndFlee));
}

void CNpcHideAndFleeModule::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = m_Owner;
    // An NPC can have a block of its own and another from its running behaviour; only the one in
    // force may ask, which avoids two requests in one frame.
    if (!npc || NpcHideAndFleeBlock(npc) != this) return;
    // Tested before the behaviour lookup, so a busy NPC costs no search and its judge is not
    // called.
    for (const int32_t quiet : kQuietSituations)
        if (npc->IsSituationOn(quiet, 0.0f)) return;
    auto* judge =
        dynamic_cast<INpcHideAndFleeJudge*>(BehaviorWorld().FindSystemBehavior(npc, MakeClassCode("NPHF")));
    // The judge is null when the NPC has no such behaviour or when it does not implement the
    // interface; either way nothing is sent.
    if (!judge || !judge->WantsToHideOrFlee(*npc)) return;
    // No earlier request is remembered here: it goes out again on each update for as long as the
    // judge agrees and no quiet situation is on.
    CMsgNpcHideAndFlee request;
    request.Send(npc, npc);
}
