// The tracing device: a decorator of any backend's system and devices that forwards every call to the
// wrapped object and writes one line per call, so that two backends given the same frames can be compared
// call for call.
//
// A line is the call's name with its arguments and result, e.g. "SetTexture(0, #12) = ok" or
// "#12.UnlockRect(0, data=4096:9f1c0d2e5a7b3c41) = ok" (resource calls start with the object). Objects are
// named "#N" by the order in which the device first handed them out (creation, or the first Get... of an
// implicit one), never by address; an object handed out without a creation (a back buffer, a texture's
// level) keeps its number each time it is handed out again, until what it came from goes or a reset; records
// and data blocks are written as their byte count and a hash of their bytes; pointers that name no data
// (windows, shared handles) only as given or null. What a call returns through its pointers is not written
// (capabilities, descriptions, read-backs: they describe the backend), except objects, which are named; the
// bytes a caller wrote through a lock are written with the unlock (not for read-only locks). Reference
// counting, GetDevice and GetSystem are not traced, nor the system's adapter queries; its CreateDevice is the
// first line of a device's trace.
//
// The wrappers keep their own reference counts, each holding one reference on its wrapped object, so an
// object the renderer holds is never freed below it and the same wrapped object is always handed out as
// the same wrapper while the renderer holds it.
#pragma once

#include <string>
#include <vector>

#include "compat/gfx/gfx.h"

namespace compat::gfx {

// Wraps system (taking over the caller's reference) so that the devices it creates trace their calls: into
// the file at path (created afresh, a line each, written as the calls happen), or with an empty path into
// memory, read with TraceLines.
Result CreateTracingSystem(ISystem* inner, const std::string& path, ISystem** system);

// The lines a tracing device kept in memory, oldest first; empty for any other device.
std::vector<std::string> TraceLines(IDevice* device);

// The system or device a tracing one wraps (no reference added); the object itself for any other.
ISystem* TracedSystem(ISystem* system);
IDevice* TracedDevice(IDevice* device);

// The backend name CreateSystem accepts for the tracing form of a backend ("trace:gl"); the trace file is
// the one ZORVA_GFX_TRACE names, else "gfx_trace.txt" in the working folder.
constexpr const char* kTracePrefix = "trace:";

}  // namespace compat::gfx
