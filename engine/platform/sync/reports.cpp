/*
 * Defines the one report channel pointer, null until a channel is stored.
 */
#include "engine/platform/sync/reports.h"

std::atomic<oxLogChannel*> g_GfxReportChannel{nullptr};
