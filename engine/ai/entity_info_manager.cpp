/*
 * Computes and caches float values for ordered pairs of entities, and keeps a grid of entity
 * positions for radius queries. Build reads the infos and profiles from the world definition once,
 * on the first Update or Request. Update then refreshes the grid when its period is over and fills
 * values_ for the pairs the profiles ask for; Request computes a single pair on demand, and Value
 * only reads. Cached values are keyed by entity address, so OnEntityLeft, RefreshGrid and
 * OnWorldReset drop entries that no longer apply.
 */
#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <unordered_set>

#include "engine/ai/ai_log.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"

namespace Kaim {

namespace {

constexpr const char kUpdateTask[] = "CEntityInfoManager::Update";

bool InfoTagIs(const CWorldDefinition& element, const char* tag) {
    return strcasecmp(element.Tag().c_str(), tag) == 0;
}

double InfoNumber(const CWorldDefinition* element, double fallback) {
    if (!element || element->Text().empty()) return fallback;
    char* end = nullptr;
    const double value = std::strtod(element->Text().c_str(), &end);
    // The whole text must be one finite number: "25" is accepted, while "25 m", "inf" and a value
    // too large for a double give the fallback.
    return end && *end == '\0' && std::isfinite(value) ? value : fallback;
}

// Packs the two cell indices into one key, cx in the upper half and cz in the lower. With pitch
// 25, x = 60 and z = -10 give cells 2 and -1. floor puts -10 into cell -1, where truncation would
// merge it with cell 0; the mask stops the sign bits of a negative cz from altering cx. QueryGrid
// builds its keys by the same formula, so both must change together.
int64_t InfoCell(float x, float z, float pitch) {
    const auto cx = static_cast<int64_t>(std::floor(x / pitch));
    const auto cz = static_cast<int64_t>(std::floor(z / pitch));
    return (cx << 32) ^ (cz & 0xFFFFFFFF);
}

void InfoError(const char* format, const char* a, const char* b) {
    if (oxLogChannel* log = LogChannel()) log->Error(format, a, b);
}

}  // namespace

// One pointer hash is multiplied before mixing, so that the pairs (a, b) and (b, a), which are
// different keys, do not fall on the same hash.
size_t CEntityInfoManager::CKeyHash::operator()(const CKey& k) const {
    const size_t a = std::hash<const void*>()(k.first);
    const size_t b = std::hash<const void*>()(k.second);
    return a ^ (b * 0x9E3779B97F4A7C15ull) ^ static_cast<size_t>(k.info) * 0x85EBCA6Bu;
}

CEntityInfoManager::~CEntityInfoManager() {
    // The manager owns the info objects its factories made; they are deleted through the virtual
    // destructor of CObject.
    for (CInfo& info : infos_)
        delete info.info;
    infos_.clear();
}

bool CEntityInfoManager::Initialize(CWorld& world) {
    world_ = &world;
    return true;
}

bool CEntityInfoManager::Build() {
    if (built_) return true;
    // Set before the work, so the definition is read only once even if parts of it fail. Only that
    // first call can return false.
    built_ = true;
    gridPitch_ = static_cast<float>(InfoNumber(Parameter("GridPitch"), 25.0));
    // The pitch divides coordinates, so zero and negative values are replaced. The test runs after
    // the conversion to float, which can turn a tiny positive double into 0.
    if (!(gridPitch_ > 0.0f)) gridPitch_ = 25.0f;
    gridPeriod_ = static_cast<float>(InfoNumber(Parameter("GridUpdatePeriod"), 1.0));
    bool ok = true;
    // Infos are loaded before profiles, because a profile entry stores the index that FindInfo
    // returns. An element that cannot be made is logged and skipped, and the rest still loads.
    if (const CWorldDefinition* list = Parameter("EntityInfos"))
        for (size_t i = 0; i < list->ChildCount(); ++i) {
            const CWorldDefinition& element = *list->Child(i);
            if (!InfoTagIs(element, "EntityInfo")) continue;
            const CWorldDefinition* classLeaf = element.FindChild("Class");
            const char* className = classLeaf ? classLeaf->Text().c_str() : "";
            const CMetaClass* meta = ClassRegistry(EClassKind::kEntityInfo).Find(className);
            void* made = meta && meta->factory ? meta->factory({}) : nullptr;
            if (!made) {
                InfoError("AI world: the entity info %s of class \"%s\" could not be made\n",
                          element.Name().c_str(), className);
                ok = false;
                continue;
            }
            CInfo info;
            info.name = MakeString(element.Name());
            // The factory has to return its CEntityInfo pointer as void*, since a cast back from
            // void* must name the same type. The class must also derive from
            // CTwoEntityInfo<float>.
            info.info = static_cast<CTwoEntityInfo<float>*>(static_cast<CEntityInfo*>(made));
            info.validMs = InfoNumber(element.FindChild("ValidTime"), 0.0);
            // Without an UnsafeTime the limit equals ValidTime, so a value goes straight from
            // valid to stale.
            info.unsafeMs = InfoNumber(element.FindChild("UnsafeTime"), info.validMs);
            infos_.push_back(std::move(info));
        }
    if (const CWorldDefinition* list = Parameter("Profiles"))
        for (size_t i = 0; i < list->ChildCount(); ++i) {
            const CWorldDefinition& element = *list->Child(i);
            if (!InfoTagIs(element, "Profile")) continue;
            CProfile profile;
            profile.name = MakeString(element.Name());
            // A missing MaxCount becomes 0, which Update takes as no limit.
            profile.maxCount = static_cast<int32_t>(InfoNumber(element.FindChild("MaxCount"), 0.0));
            if (const CWorldDefinition* own = element.FindChild("EntityInfos"))
                for (size_t j = 0; j < own->ChildCount(); ++j) {
                    const CWorldDefinition& entry = *own->Child(j);
                    const CWorldDefinition* name = entry.FindChild("Name");
                    CProfileInfo pi;
                    pi.info = name ? FindInfo(name->Text().c_str()) : -1;
                    if (pi.info < 0) {
                        InfoError("AI world: the profile %s names the unknown entity info \"%s\"\n",
                                  element.Name().c_str(), name ? name->Text().c_str() : "");
                        ok = false;
                        continue;
                    }
                    // An entry may list several ComputeWith profiles; with none, Update computes
                    // nothing for it.
                    for (size_t k = 0; k < entry.ChildCount(); ++k)
                        if (InfoTagIs(*entry.Child(k), "ComputeWith"))
                            pi.computeWith.push_back(MakeString(entry.Child(k)->Text()));
                    profile.infos.push_back(std::move(pi));
                }
            profiles_.push_back(std::move(profile));
        }
    return ok;
}

// Returns the first info of that name, so a later duplicate cannot be reached by name.
int32_t CEntityInfoManager::FindInfo(const char* name) const {
    for (size_t i = 0; i < infos_.size(); ++i)
        if (infos_[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

const CEntityInfoManager::CInfo* CEntityInfoManager::Info(int32_t index) const {
    return index >= 0 && index < InfoCount() ? &infos_[static_cast<size_t>(index)] : nullptr;
}

const CEntityInfoManager::CProfile* CEntityInfoManager::Profile(const char* name) const {
    if (!name) return nullptr;
    for (const CProfile& p : profiles_)
        if (strcasecmp(p.name.c_str(), name) == 0) return &p;
    return nullptr;
}

double CEntityInfoManager::NowMs() const {
    return world_ ? world_->Time() * 1000.0 : 0.0;
}

CEntityInfoManager::CAnswer CEntityInfoManager::Answer(const CSlot& slot, const CInfo& info) const {
    CAnswer a;
    // A negative time marks a slot that has not been computed yet. Such a slot, or one whose value
    // was declared invalid, gives a default answer.
    if (slot.timeMs < 0.0 || !slot.valid) return a;
    const double age = NowMs() - slot.timeMs;
    a.value = slot.value;
    // Both limits are exclusive. With validMs 200 and unsafeMs 500, an age of 199 is valid, 200 is
    // unsafe and 500 is stale; a stale answer still carries its value.
    a.status = age < info.validMs ? kValid : age < info.unsafeMs ? kUnsafe : kStale;
    return a;
}

CEntityInfoManager::CAnswer CEntityInfoManager::Value(const char* infoName, const CEntity& first,
                                                      const CEntity& second) const {
    const int32_t index = FindInfo(infoName);
    if (index < 0) return {};
    // find, unlike the operator[] in Request, adds no empty slot for an unknown pair.
    const auto it = values_.find({index, &first, &second});
    return it == values_.end() ? CAnswer{} : Answer(it->second, infos_[static_cast<size_t>(index)]);
}

CEntityInfoManager::CAnswer CEntityInfoManager::Request(const char* infoName, const CEntity& first,
                                                        const CEntity& second) {
    Build();
    const int32_t index = FindInfo(infoName);
    if (index < 0) return {};
    const CInfo& info = infos_[static_cast<size_t>(index)];
    CSlot& slot = values_[{index, &first, &second}];
    CAnswer kept = Answer(slot, info);
    // Unsafe and stale values are both computed anew. If ComputeValue then returns false, the slot
    // is left as it was and the older value is answered with its age.
    if (kept.status == kValid) return kept;
    bool valid = false;
    float value = 0.0f;
    if (info.info && info.info->ComputeValue(first, second, value, valid)) {
        slot.value = value;
        slot.valid = valid;
        slot.timeMs = NowMs();
    }
    return Answer(slot, info);
}

void CEntityInfoManager::RefreshGrid() {
    grid_.clear();
    if (!world_) return;
    std::unordered_set<const CEntity*> present;
    for (CEntity* e : world_->Entities()) {
        // The position is copied, so QueryGrid works with where entities stood at the last
        // refresh, not where they are now.
        grid_.push_back({InfoCell(e->position.x, e->position.z, gridPitch_), e, e->position});
        present.insert(e);
    }
    // QueryGrid searches by lower_bound and needs the entries ordered by cell. The stable sort
    // keeps the world's order within a cell, so results come in a repeatable order.
    std::stable_sort(grid_.begin(), grid_.end(),
                     [](const CGridEntry& a, const CGridEntry& b) { return a.cell < b.cell; });
    // Values of entities that left the world go with them.
    for (auto it = values_.begin(); it != values_.end();)
        it = present.count(it->first.first) && present.count(it->first.second) ? std::next(it)
                                                                               : values_.erase(it);
    ++gridRefreshes_;
}

// Removes the entity at once instead of at the next refresh, so that QueryGrid cannot return its
// pointer and a new entity at the same address cannot inherit its values. Erasing keeps the grid
// sorted.
void CEntityInfoManager::OnEntityLeft(const CEntity* entity) {
    if (!entity) return;
    for (auto it = grid_.begin(); it != grid_.end();)
        it = it->entity == entity ? grid_.erase(it) : std::next(it);
    for (auto it = values_.begin(); it != values_.end();)
        it = it->first.first == entity || it->first.second == entity ? values_.erase(it) : std::next(it);
}

void CEntityInfoManager::OnWorldReset() {
    grid_.clear();
    values_.clear();
    // A count of 0 makes the next Update refresh the grid without waiting for the period. The
    // infos and profiles stay, as they come from the definition.
    gridRefreshes_ = 0;
    gridClock_ = 0.0f;
}

int32_t CEntityInfoManager::QueryGrid(const CVec3& centre, float radius, CEntity** out,
                                      int32_t capacity) const {
    if (radius < 0.0f) return 0;
    int32_t n = 0;
    // The range of cells that the radius touches: with pitch 25, centre.x 30 and radius 10, x runs
    // from 20 to 40 and covers columns 0 and 1. The number of cells searched grows with the square
    // of the radius.
    const auto x0 = static_cast<int64_t>(std::floor((centre.x - radius) / gridPitch_));
    const auto x1 = static_cast<int64_t>(std::floor((centre.x + radius) / gridPitch_));
    const auto z0 = static_cast<int64_t>(std::floor((centre.z - radius) / gridPitch_));
    const auto z1 = static_cast<int64_t>(std::floor((centre.z + radius) / gridPitch_));
    const float r2 = radius * radius;
    for (int64_t cx = x0; cx <= x1; ++cx)
        for (int64_t cz = z0; cz <= z1; ++cz) {
            const int64_t key = (cx << 32) ^ (cz & 0xFFFFFFFF);
            auto it = std::lower_bound(grid_.begin(), grid_.end(), key,
                                       [](const CGridEntry& a, int64_t b) { return a.cell < b; });
            for (; it != grid_.end() && it->cell == key; ++it) {
                const CVec3& p = it->position;
                const float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
                // Cells divide only x and z, but the distance includes height. An entity exactly
                // at the radius is kept.
                if (dx * dx + dy * dy + dz * dz > r2) continue;
                // A result equal to capacity may therefore be incomplete, and what was found
                // follows cell order, not distance.
                if (n >= capacity) return n;
                out[n++] = it->entity;
            }
        }
    return n;
}

void CEntityInfoManager::Update(float duration) {
    Build();
    if (!world_) return;
    gridClock_ += duration;
    // The grid is refreshed before the task is asked whether it may run, so position queries stay
    // current even when the values are put off.
    if (gridRefreshes_ == 0 || gridClock_ >= gridPeriod_) {
        gridClock_ = 0.0f;
        RefreshGrid();
    }
    CTimeManager& time = world_->TimeManager();
    CTimeManager::CTask* task = time.FindTask(kUpdateTask);
    // Asked once per Update: a pass that has begun goes through all profiles. Without such a task
    // the pass runs every time.
    if (task && !time.CanRun(task, nullptr)) return;
    if (task) time.Start(task);
    // Read once, so that all values of a pass carry the same time.
    const double now = NowMs();
    const auto& entities = world_->Entities();
    for (const CProfile& profile : profiles_) {
        int32_t counted = 0;
        for (CEntity* first : entities) {
            if (strcasecmp(first->profile.c_str(), profile.name.c_str()) != 0) continue;
            // With maxCount 3 the first three matching entities in world order are handled and the
            // fourth ends this profile.
            if (profile.maxCount > 0 && ++counted > profile.maxCount) break;
            for (const CProfileInfo& pi : profile.infos) {
                const CInfo& info = infos_[static_cast<size_t>(pi.info)];
                for (CEntity* second : entities) {
                    bool with = false;
                    // The first match ends the search, so a profile listed twice still gives one
                    // computation per pair. first and second can be the same entity when a profile
                    // computes with itself.
                    for (const TString& name : pi.computeWith)
                        if (strcasecmp(second->profile.c_str(), name.c_str()) == 0) {
                            with = true;
                            break;
                        }
                    if (!with) continue;
                    CSlot& slot = values_[{pi.info, first, second}];
                    // Only the age counts here: a result declared invalid also waits out
                    // ValidTime, whereas Request would compute it again at once. A pair for which
                    // ComputeValue returned false keeps its old time and is tried again in the
                    // next pass.
                    if (slot.timeMs >= 0.0 && now - slot.timeMs < info.validMs) continue;
                    bool valid = false;
                    float value = 0.0f;
                    if (info.info && info.info->ComputeValue(*first, *second, value, valid)) {
                        slot.value = value;
                        slot.valid = valid;
                        slot.timeMs = now;
                    }
                }
            }
        }
    }
    if (task) time.End(task);
}

}  // namespace Kaim
