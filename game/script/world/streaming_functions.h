// Global script functions that steer world streaming (the entity streaming follows, how many sectors and
// areas load at once, whether a streaming error pauses the game, holding game play until loading ends),
// read and advance the current chapter, and the achievement call, which has no effect here. Registered
// by an explicit call at start-up. Main thread only.
#pragma once

// What holding game play until the pending loadings end does; the game installs it. Null installs the
// default again, which does nothing.
using ScriptBlockGameplayHook = void (*)();
void SetScriptBlockGameplayHook(ScriptBlockGameplayHook hook);

void RegisterStreamingScriptFunctions();
