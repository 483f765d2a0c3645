// The methods of path values (the world's animated paths): whether the path loops.
#pragma once

// Gives the path class its methods; start-up calls it before the script classes register.
void RegisterScriptPathMethods();
