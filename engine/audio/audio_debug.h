// The audio library's debug pages: "Output" (speakers and rate), "Performance" (clocks, mixing cost and
// heap use) and "Pipeline" (the registered pipelines, one at a time, each filling the page with its own
// variables), and its debug drawing, through which each pipeline draws its own display.
#pragma once

#include <cstdint>

#include "engine/audio/oxaudio.h"
#include "engine/platform/debug.h"

class oxAudioDebug : public CLibDebugDraw {
  public:
    static constexpr int kPageItems = 64;

    oxAudioDebug() : CLibDebugDraw("oxAudio") {}
    // Every registered pipeline's DrawDebug, under the library lock.
    void Draw() override;

    // Resets the pipeline page and registers the drawing with the debug library.
    void Register();

    // The library's debug menu: "Output", "Performance" or "Pipeline" (false for another name).
    bool SelectEntry(const char* entry);
    // Draws the selected page.
    void DrawPage();

    // The name of a speaker mask as the Output page shows it.
    static const char* SpeakerName(int32_t mask);

    int32_t selectedPage = 0;  // 0 Output, 1 Performance, 2 Pipeline
    int32_t index = 0;         // the registry position of the pipeline shown
    int32_t shownIndex = 0;    // the pipeline whose items are on the page; -1 forces a rebuild
    oxDebugVarPage page;

  private:
    static void RefreshPipelinePage(oxDebugVarPage& page);
    void BuildPipelinePage();
    void AddPageHead();

    oxDebugVarBase* items_[kPageItems] = {};
    oxDebugVarIdleFunc refresh_{"Refresh", oxDebugVarBase::kHidden, &oxAudioDebug::RefreshPipelinePage};
    oxDebugVarInt index_{"Index", 0, &index, 0, 0, 1, 0};
};

extern oxAudioDebug g_oxAudioDebug;
