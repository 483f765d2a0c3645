// The video setup script functions: level scripts switch the screen post-effects on and off, read their
// parameters and change them, in the current camera's setup (or the default one) or in a setup on a
// scenario layer. They work on the live records, which the video setup manager resets to the stored
// values every frame: a change lasts the frame it is made in unless it is made again. Which setup a function
// works on:
// - a setter's optional layer comes after its parameters, a getter's is its only argument; a layer is
//   truncated toward zero and capped at 16, -1 (or none) means no layer, other negative values make the
//   call do nothing (the fog setter also does nothing above 16);
// - getters read the current setup when it has the effect, else the default setup, or the layer's setup;
// - setters write the current setup when it is there, not edited and has the effect, else the default
//   setup, or the layer's setup, never a setup marked edited;
// - the Is...Active and Force...Active functions look at the current setup, then the default one;
// - the SetDefault... functions write the default setup and save the values, so a restore brings them
//   back.
// Integer parameters reach scripts as unsigned numbers. Only wrong entity and colour arguments raise an
// error. Main thread only.
#pragma once

// Registers the functions as script globals (defined when the script modules open).
void RegisterVideoSetupScriptFunctions();
