// The AI world's time slicing, made from the definition's "TimeMgt" element: each aperiodic task may run
// at most MaxCall times per world step and only while its time budget (Tpf, milliseconds of the step
// clock per step) lasts; the periodic task falls due once per Period (milliseconds of world time). The
// step clock is the host's (the AI step timer), injectable.
//
// Threads: made on the main thread with the world; then used only by the thread that steps the world.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ai/memory.h"

namespace Kaim {

class CWorldDefinition;
class CEntity;

class CTimeManager {
  public:
    struct CTask {
        TString name;
        bool periodic = false;
        float priority = 1.0f;
        float tpf = 0.0f;  // ms per step
        int32_t maxCall = 0;
        double periodMs = 0.0;
        // This step.
        int32_t grants = 0;
        double spentMs = 0.0;
        bool postponed = false;
        bool running = false;
        double startedAt = 0.0;  // clock seconds
        // A periodic task: when it last ran, in world ms.
        bool ranOnce = false;
        double lastRunMs = 0.0;
    };
    // Seconds since some start.
    using Clock = double (*)(void* user);

    // Reads the tasks (elements "Aperiodic" with Priority, Tpf and MaxCall; "Periodic" with Period) and the
    // estimations; false, with the offending task named in `error`, for a task without a name or with a
    // value that is not a number or out of range. A second call begins clean.
    bool Create(const CWorldDefinition& timeManagement, std::string& error);
    int32_t TaskCount() const { return static_cast<int32_t>(tasks_.size()); }
    CTask* FindTask(const char* name);
    const CTask* Task(int32_t index) const {
        return index >= 0 && index < TaskCount() ? &tasks_[static_cast<size_t>(index)] : nullptr;
    }
    CTask* Task(int32_t index) {
        return index >= 0 && index < TaskCount() ? &tasks_[static_cast<size_t>(index)] : nullptr;
    }
    // The task's index; -1 for none.
    int32_t FindTaskIndex(const char* name) const;
    // An estimation's value (seconds of the step clock per call); -1 when there is none.
    double Estimation(const char* name) const;

    void SetClock(Clock clock, void* user);
    // A new step at this world time: every task's grants and budget begin again.
    void BeginStep(double worldTimeMs);
    double WorldTimeMs() const { return worldTimeMs_; }

    // Whether the task may run now for the entity: an aperiodic task while it has grants and budget left
    // this step and is not postponed; the periodic task when its period has passed since it last ran
    // (the first time at once). A grant counts at once. False for a null task.
    bool CanRun(CTask* task, const CEntity* entity);
    // The budget counts the step clock between a start and its end.
    void Start(CTask* task);
    void End(CTask* task);
    // No more grants this step.
    void Postpone(CTask* task);
    // Seconds on the step clock (the AI step timer in the game).
    double Now() const;

  private:
    TVector<CTask> tasks_;
    struct Estimation_ {
        TString name;
        double value;
    };
    TVector<Estimation_> estimations_;
    Clock clock_ = nullptr;
    void* clockUser_ = nullptr;
    double worldTimeMs_ = 0.0;
};

}  // namespace Kaim
