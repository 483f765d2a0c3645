// Global script functions that choose the default character lights, post a stimulus for the AI (something
// the creatures may see, hear or smell at a point) and make the pad rumble. Registered by an explicit call
// at start-up. Main thread only.
#pragma once

void RegisterFeedbackScriptFunctions();
