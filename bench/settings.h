// Runs a benchmark program's comparisons in two settings in one run: a quiet machine, and a machine
// oversubscribed by busy background threads (one per processor, started and stopped here), as a game
// meets it beside other programs. At the end it prints, for every pair, the ratio of our structure's
// throughput to the standard alternative's in each setting (above 1: ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Google Benchmark's own flags, which Initialize sets from the command line (defined in its library).
namespace benchmark {
extern int32_t FLAGS_benchmark_repetitions;
extern bool FLAGS_benchmark_enable_random_interleaving;
}  // namespace benchmark

namespace bench {

// Repetitions of each benchmark when the command line asks for none.
constexpr int32_t kDefaultRepetitions = 5;

// The processors this process may run on: a run bound to some of them (taskset, a container's share)
// counts those, not every processor the machine has online.
inline unsigned Processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof(allowed), &allowed) == 0
               ? static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)))
               : std::max(1u, std::thread::hardware_concurrency());
}

// One busy thread per processor: integer work without memory traffic, until stopped.
class BusyThreads {
  public:
    explicit BusyThreads(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this, i] {
                uint64_t x = i + 1;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~BusyThreads() {
        stop_.store(true);
        for (std::thread& t : threads_)
            t.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

// Remembers every run's throughput (items per second, or runs per second of real time) and its user
// counters, and prints as the console reporter does. With repetitions (see RunBothSettings) a benchmark runs
// several times; its result is then the median of the repetitions (each value on its own), which a
// neighbour's passing burst of work moves less than a mean.
class Recorder : public benchmark::ConsoleReporter {
  public:
    struct Result {
        double throughput = 0;
        std::map<std::string, double> counters;
    };

    Recorder() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            Repetitions& repetitions = runs_[run.benchmark_name()];
            for (const auto& [name, counter] : run.counters)
                repetitions.counters[name].push_back(counter.value);
            auto items = run.counters.find("items_per_second");
            double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            repetitions.throughput.push_back(items != run.counters.end() ? items->second.value
                                             : seconds > 0               ? 1 / seconds
                                                                         : 0);
            Result& result = results[run.benchmark_name()];
            result.throughput = Median(repetitions.throughput);
            for (const auto& [name, values] : repetitions.counters)
                result.counters[name] = Median(values);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, Result> results;

  private:
    struct Repetitions {
        std::vector<double> throughput;
        std::map<std::string, std::vector<double>> counters;
    };
    static double Median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        size_t n = values.size();
        return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    std::map<std::string, Repetitions> runs_;
};

inline std::string LoadAverage() {
    char text[128] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof(text), f)) text[0] = '\0';
        std::fclose(f);
    }
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// A comparison: runs named ours + suffix against standard + suffix, for every suffix that both have.
struct Pair {
    std::string ours;
    std::string standard;
};

// Runs the benchmarks quiet, then oversubscribed, then prints the ratios of the pairs and the counters
// named in `shown` for every run that has them.
inline int RunBothSettings(const std::vector<Pair>& pairs, const std::vector<std::string>& shown = {}) {
    const char* names[2] = {"quiet", "oversubscribed"};
    Recorder recorders[2];
    std::string loads[2];
    // One busy thread for every processor this process may run on (a run bound to some of them with
    // taskset leaves the others alone).
    const unsigned processors = Processors();
    // ZORVA_BENCH_SETTING=quiet or =oversubscribed runs one setting only (for profiling).
    const char* only = std::getenv("ZORVA_BENCH_SETTING");
    // A comparison is fair only when both sides meet the same machine. Beside busy threads the scheduler
    // gives a benchmark's thread a whole processor or half of one, and that lot holds for a while and
    // then flips: run back to back, one side could get the whole processor and the other half. So every
    // benchmark runs several times (kDefaultRepetitions where the command line leaves it at one) and the
    // repetitions of all benchmarks run in random order, interleaved, and the medians are compared.
    // ZORVA_BENCH_INTERLEAVE=0 runs each benchmark's repetitions back to back instead.
    // ZORVA_BENCH_BRIEF=1 keeps the command line's count (one by default): a run that only shows that the
    // benchmarks still build and run, whose figures nobody reads, need not pay for medians.
    const char* brief = std::getenv("ZORVA_BENCH_BRIEF");
    if (benchmark::FLAGS_benchmark_repetitions == 1 && !(brief && std::string(brief) == "1"))
        benchmark::FLAGS_benchmark_repetitions = kDefaultRepetitions;
    const char* interleave = std::getenv("ZORVA_BENCH_INTERLEAVE");
    benchmark::FLAGS_benchmark_enable_random_interleaving = !(interleave && std::string(interleave) == "0");
    for (int setting = 0; setting < 2; ++setting) {
        if (only && std::string(only) != names[setting]) continue;
        loads[setting] = LoadAverage();
        std::printf("\n== %s (%u busy threads; load average %s)\n", names[setting], setting ? processors : 0,
                    loads[setting].c_str());
        std::fflush(stdout);
        if (setting == 0) {
            benchmark::RunSpecifiedBenchmarks(&recorders[0]);
        } else {
            BusyThreads busy(processors);
            benchmark::RunSpecifiedBenchmarks(&recorders[1]);
        }
    }
    std::printf(
        "\n== ratio of throughput to the standard alternative (above 1: ours is faster; medians of the "
        "repetitions)\n");
    std::printf("%-60s %10s %15s\n", "comparison", names[0], names[1]);
    for (const Pair& pair : pairs) {
        for (const auto& [name, ours] : recorders[0].results) {
            if (name.compare(0, pair.ours.size(), pair.ours) != 0) continue;
            std::string suffix = name.substr(pair.ours.size());
            if (!suffix.empty() && suffix[0] != '/') continue;
            std::string standard = pair.standard + suffix;
            double ratio[2] = {0, 0};
            for (int setting = 0; setting < 2; ++setting) {
                const auto& results = recorders[setting].results;
                auto a = results.find(name);
                auto b = results.find(standard);
                if (a != results.end() && b != results.end() && b->second.throughput > 0)
                    ratio[setting] = a->second.throughput / b->second.throughput;
            }
            std::string label = pair.ours + " / " + pair.standard + suffix;
            std::printf("%-60s %9.2fx %14.2fx\n", label.c_str(), ratio[0], ratio[1]);
        }
    }
    for (const std::string& counter : shown) {
        for (const auto& [name, result] : recorders[0].results) {
            auto quiet = result.counters.find(counter);
            if (quiet == result.counters.end()) continue;
            auto other = recorders[1].results.find(name);
            double busy = 0;
            if (other != recorders[1].results.end()) {
                auto it = other->second.counters.find(counter);
                if (it != other->second.counters.end()) busy = it->second;
            }
            std::string label = name + " " + counter;
            std::printf("%-60s %10.1f %15.1f\n", label.c_str(), quiet->second, busy);
        }
    }
    std::printf("load average at the start of each setting: quiet %s; oversubscribed %s\n", loads[0].c_str(),
                loads[1].c_str());
    return 0;
}

}  // namespace bench
