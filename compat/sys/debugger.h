// Debugger presence and breaking into it.
#pragma once

namespace compat {

bool IsDebuggerAttached();
// Stops in the debugger when one is attached; does nothing otherwise.
void BreakIntoDebugger();

}  // namespace compat
