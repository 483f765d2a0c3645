// Where the AI middleware writes what it has to say: the host's log channel, set before the world is
// made; without one the middleware is silent.
//
// Threads: set on the main thread before the world exists; written from the thread that makes or steps
// the world.
#pragma once

class oxLogChannel;

namespace Kaim {

void SetLogChannel(oxLogChannel* channel);
oxLogChannel* LogChannel();

}  // namespace Kaim
