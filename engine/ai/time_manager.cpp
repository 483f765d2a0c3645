/*
 * Reads tasks and estimations from a definition element, then decides during each world step which
 * tasks may run. BeginStep clears the counters of the step, CanRun hands out grants, and Start and
 * End charge measured clock time to the task that ran. An aperiodic task is judged by those
 * counters, a periodic one by world time alone. FindTask and Task return pointers into the task
 * list, which last only until the next Create.
 */
#include "engine/ai/time_manager.h"

#include <strings.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/ai/world_definition.h"

namespace Kaim {

namespace {

// The whole text as a finite number; false for anything else.
bool ParseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // With nothing to convert, end stays at the first character and the text is refused. "5 ms" is
    // refused for its tail, "1e999" because it becomes infinite. The output may be written even
    // then, so callers must look at the result first.
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

bool ReadValue(const CWorldDefinition& task, const char* tag, double low, double high, double& out) {
    const CWorldDefinition* leaf = task.FindChild(tag);
    return leaf && ParseNumber(leaf->Text(), out) && out >= low && out <= high;
}

double SteadySeconds(void*) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool CTimeManager::Create(const CWorldDefinition& timeManagement, std::string& error) {
    tasks_.clear();
    estimations_.clear();
    worldTimeMs_ = 0.0;
    for (size_t i = 0; i < timeManagement.ChildCount(); ++i) {
        const CWorldDefinition& element = *timeManagement.Child(i);
        const bool aperiodic = strcasecmp(element.Tag().c_str(), "Aperiodic") == 0;
        const bool periodic = strcasecmp(element.Tag().c_str(), "Periodic") == 0;
        if (strcasecmp(element.Tag().c_str(), "Estimations") == 0) {
            for (size_t j = 0; j < element.ChildCount(); ++j) {
                double value = 0.0;
                // Refusing negative values keeps -1 free as the answer of Estimation for an
                // unknown name.
                if (!ParseNumber(element.Child(j)->Text(), value) || value < 0.0) {
                    error = "estimation " + element.Child(j)->Tag();
                    return false;
                }
                estimations_.push_back({MakeString(element.Child(j)->Tag()), value});
            }
            continue;
        }
        if (!aperiodic && !periodic) continue;
        CTask task;
        task.name = MakeString(element.Name());
        task.periodic = periodic;
        bool ok = !task.name.empty();
        if (aperiodic) {
            double priority = 0.0, tpf = 0.0, maxCall = 0.0;
            // MaxCall must be whole, so 2.5 is refused, and its limit of 1e9 fits an int32_t.
            ok = ok && ReadValue(element, "Priority", 0.0, 1e9, priority) &&
                 ReadValue(element, "Tpf", 0.0, 1e9, tpf) &&
                 ReadValue(element, "MaxCall", 0.0, 1e9, maxCall) && maxCall == std::floor(maxCall);
            task.priority = static_cast<float>(priority);
            task.tpf = static_cast<float>(tpf);
            task.maxCall = static_cast<int32_t>(maxCall);
        } else {
            ok = ok && ReadValue(element, "Period", 0.0, 1e12, task.periodMs);
        }
        if (!ok) {
            error = "task " + (task.name.empty() ? element.Tag() : std::string(task.name.c_str()));
            return false;
        }
        tasks_.push_back(task);
    }
    return true;
}

CTimeManager::CTask* CTimeManager::FindTask(const char* name) {
    if (!name) return nullptr;
    for (CTask& task : tasks_)
        if (task.name == name) return &task;
    return nullptr;
}

int32_t CTimeManager::FindTaskIndex(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < tasks_.size(); ++i)
        if (tasks_[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

double CTimeManager::Estimation(const char* name) const {
    if (!name) return -1.0;
    for (const Estimation_& e : estimations_)
        if (e.name == name) return e.value;
    return -1.0;
}

void CTimeManager::SetClock(Clock clock, void* user) {
    clock_ = clock;
    clockUser_ = clock ? user : nullptr;
}

double CTimeManager::Now() const {
    return clock_ ? clock_(clockUser_) : SteadySeconds(nullptr);
}

// The last run of a periodic task is left alone, since its period spans many steps.
void CTimeManager::BeginStep(double worldTimeMs) {
    worldTimeMs_ = worldTimeMs;
    for (CTask& task : tasks_) {
        task.grants = 0;
        task.spentMs = 0.0;
        task.postponed = false;
        task.running = false;
    }
}

bool CTimeManager::CanRun(CTask* task, const CEntity* entity) {
    (void)entity;
    if (!task) return false;
    if (task->periodic) {
        // With a period of 100 and a last run at 250, world time 340 is refused and 380 granted.
        // The next run is then due at 480, counted from the actual run and not from 350.
        if (task->ranOnce && worldTimeMs_ - task->lastRunMs < task->periodMs) return false;
        task->ranOnce = true;
        task->lastRunMs = worldTimeMs_;
        ++task->grants;
        return true;
    }
    // The budget is tested before a call, never during it: with Tpf 2 and 1.9 ms spent, one more
    // call is granted however long it takes. A MaxCall or Tpf of 0 grants nothing.
    if (task->postponed || task->grants >= task->maxCall || task->spentMs >= task->tpf) return false;
    ++task->grants;
    return true;
}

void CTimeManager::Start(CTask* task) {
    if (!task) return;
    task->startedAt = Now();
    task->running = true;
}

void CTimeManager::End(CTask* task) {
    // An End without a Start charges nothing, nor does one whose Start came before the latest
    // BeginStep, which clears the running flag.
    if (!task || !task->running) return;
    const double elapsed = Now() - task->startedAt;
    if (elapsed > 0.0) task->spentMs += elapsed * 1000.0;
    task->running = false;
}

void CTimeManager::Postpone(CTask* task) {
    if (task) task->postponed = true;
}

}  // namespace Kaim
