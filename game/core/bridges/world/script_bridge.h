// The frame's call into the script layer: every script thread's share of the frame, after the input step.
#pragma once

void RunScriptStep();
