/*
 * Supplies the program's main, which runs the benchmarks registered in it.
 */
#include <benchmark/benchmark.h>
BENCHMARK_MAIN();
