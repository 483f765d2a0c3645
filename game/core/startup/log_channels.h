// The game's own log channel, the list of the program's log channels, and the sink that writes
// "Zorva.log".
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "engine/platform/oxlib.h"

extern oxLogChannel g_GameLogChannel;

constexpr int kLogChannelCount = 18;

// The program's log channels in their fixed order: the game, oxSys, oxMath, oxDev, oxString, oxFile,
// the render library, oxBank, oxXMB_PC, the audio library, oxAnimBase, oxLua, oxPhys, the Flash player
// library, the framework library, oxCinematicLib, oxParticles, oxFx. An entry is null while its
// library does not exist.
std::array<oxLogChannel*, kLogChannelCount> LogChannels();

// Stores the sink (null for silence) into every channel of the list.
void ClearLogSinks(oxLogSink* sink);

// Writes every message as one line of a text file:
//   level 0  "[module] ERROR: location(line) text"
//   level 1  "[module] WARNING: location(line) text"
//   level 2  "[module] text"
//   level 3  the text alone
// Output may be called from any thread; Open comes before the sink is installed and Close after it has
// been removed from every channel.
class CLogFileSink : public oxLogSink {
  public:
    ~CLogFileSink() override;
    bool Open(const char* path);  // starts an empty file
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    // Writes one message. The first message the file refuses (a full disk) is reported on standard
    // error; the game goes on.
    uint32_t Output(int level, const char* module, const char* location, int line, const char* text) override;

  private:
    std::FILE* file_ = nullptr;
    char path_[64] = {};
    std::atomic<bool> writeFailed_{false};
};

extern CLogFileSink g_LogFileSink;
