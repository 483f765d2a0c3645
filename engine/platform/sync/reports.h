// Where the safe pools and byte rings write their termination and leak reports: the log channel of the
// library that owns them. The render library names its own channel when its record is made, so that
// every report lands in the render log as before; while no channel is named, nothing is reported.
#pragma once

#include <atomic>

class oxLogChannel;

extern std::atomic<oxLogChannel*> g_GfxReportChannel;
