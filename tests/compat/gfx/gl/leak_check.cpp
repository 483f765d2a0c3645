// The leak checker stops every thread at exit to scan their stacks; the software rasteriser's worker
// threads make its tracer crash there, failing tests that passed. This program keeps every other
// address check and gives up the leak check alone.
extern "C" int __lsan_is_turned_off() {
    return 1;
}
