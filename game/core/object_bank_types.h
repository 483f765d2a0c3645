// The banks' side of the object model's data classes: the "Curve" and "AnimGraph" types, whose items
// become curves and animation-graph references built in the bank's arena, and the bank service through
// which actors and curves take memory from their bank's arena and look objects up by resource kind.
// Installed with the engine's bank services, before the banks are built.
#pragma once

void InstallObjectBankTypes();
void RemoveObjectBankTypes();
