/*
 * Shows the state of the audio library in the debug display. SelectEntry picks a page and DrawPage
 * draws it: speakers and rate, timing and memory figures, or a variable page that the chosen
 * pipeline fills. For the last, BuildPipelinePage lays out only the head; the hidden Refresh entry
 * carries RefreshPipelinePage as its callback, which compares index with shownIndex and refills
 * the page when they differ. The library lock is held while pipelines draw or fill the page.
 */
#include "engine/audio/audio_debug.h"

#include <mutex>
#include <string_view>

#include "engine/audio/module.h"
#include "engine/audio/output.h"

oxAudioDebug g_oxAudioDebug;

void oxAudioDebug::Draw() {
    std::lock_guard<oxAudioMutexPC> guard(g_oxAudio.lock);
    for (int32_t i = 0; i < oxAudioPipelineCount(); ++i)
        if (oxAudioPipelineBase* pipeline = oxAudioPipelineAt(i)) pipeline->DrawDebug(*this);
}

void oxAudioDebug::Register() {
    shownIndex = 0;
    index = 0;
    RegisterLibDebugDraw(this);
}

const char* oxAudioDebug::SpeakerName(int32_t mask) {
    switch (mask) {
        case 0x1:
            return "Monophonic";
        case 0x3:
            return "Stereophonic";
        case 0xF:
            return "Quadriphonic";
        case 0x3F:
            return "5.1";
        case 0xFF:
            return "7.1";
        default:
            return "Unkown";
    }
}

bool oxAudioDebug::SelectEntry(const char* entry) {
    const std::string_view name = entry ? entry : "";
    if (name == "Output") {
        selectedPage = 0;
    } else if (name == "Performance") {
        selectedPage = 1;
    } else if (name == "Pipeline") {
        BuildPipelinePage();
    } else {
        return false;
    }
    return true;
}

void oxAudioDebug::AddPageHead() {
    AddDebugVar(page, &refresh_);
    const int32_t count = oxAudioPipelineCount();
    // With 3 pipelines the index runs from 0 to 2; without one the entry is left out, and the page
    // holds only the hidden refresh.
    if (count >= 1) {
        index_.minimum = 0;
        index_.maximum = count - 1;
        index_.step = 1;
        index_.defaultValue = index;
        AddDebugVar(page, &index_);
    }
}

void oxAudioDebug::BuildPipelinePage() {
    // No pipeline has the index -1, so the next refresh sees a change and fills in the pipeline's
    // own entries.
    shownIndex = -1;
    page = {};
    page.entries = items_;
    page.capacity = kPageItems;
    page.entryCount = 0;
    page.selected = 0;
    AddPageHead();
    if (page.entryCount > 1) page.selected = 1;  // the Index, which the keys change
    selectedPage = 2;
}

void oxAudioDebug::RefreshPipelinePage(oxDebugVarPage& page) {
    oxAudioDebug& debug = g_oxAudioDebug;
    // The callback is static and gets its page passed in, so it first makes sure that this is the
    // pipeline page and that the index lies in the registry.
    if (&page != &debug.page || debug.index < 0 || debug.index >= oxAudioPipelineCount()) return;
    oxAudioPipelineBase* pipeline = oxAudioPipelineAt(debug.index);
    if (debug.index != debug.shownIndex) {
        // The head is added again too, which brings the index range up to the current pipeline
        // count.
        page.entryCount = 0;
        debug.AddPageHead();
        {
            std::lock_guard<oxAudioMutexPC> guard(g_oxAudio.lock);
            if (pipeline) pipeline->FillDebugPage(page);
        }
        // A selection on entry 9 moves to 3 when the new pipeline's page has 4 entries.
        if (page.selected >= page.entryCount) page.selected = page.entryCount - 1;
        debug.shownIndex = debug.index;
    }
    if (pipeline) pipeline->RefreshDebugPage();
    DebugPrintf("%s", "");
}

void oxAudioDebug::DrawPage() {
    oxDebug& debug = g_oxDebug;
    const int32_t x = debug.settings.columns[2].x;
    const int32_t y = debug.settings.columns[2].y;
    const int32_t line = debug.settings.lineHeight;
    if (selectedPage == 0) {
        debug.cursorX = x;
        debug.cursorY = y;
        DebugPrintf("Speakers : %s", SpeakerName(g_oxAudio.config.speakerMask.load()));
        DebugPrintf("Frequency : %i Hz", int(g_oxAudio.currentRate.load()));
        return;
    }
    if (selectedPage == 2) {
        ShowVariablePage(page);
        return;
    }
    const int previousColour = debug.colourIndex;
    const int textColour = previousColour;
    oxAudioOutput* output = g_oxAudio.output;
    // Without an output the render time counts as 0, so Buffered then shows the whole frame time.
    const float renderTime = output ? output->GetRenderTime() : 0.0f;
    const float frameTime = g_oxAudio.frameTime;
    const oxAudioHeapStats heap = oxAudioHeapState();
    int32_t top = y;
    auto title = [&](const char* text) {
        debug.cursorX = x;
        debug.cursorY = top;
        debug.SetColourIndex(kDebugCyan);
        DebugPrintf("%s", text);
        debug.SetColourIndex(textColour);
        debug.cursorX = x + 10;
    };
    // The next block starts two line heights below the cursor the last one left; title reads top
    // by reference.
    auto next = [&] { top = debug.cursorY + 2 * line; };
    title("Timing");
    DebugPrintf("System : %.1f s", double(g_oxAudio.GetTime()));
    DebugPrintf("Render : %.1f s", double(renderTime));
    DebugPrintf("Frame : %.1f s", double(frameTime));
    DebugPrintf("Buffered : %.1f s", double(frameTime - renderTime));
    next();
    title("Processing");
    DebugPrintf("Frame process time : %i ms", int(g_oxAudio.processTime.load() * 1000.0f));
    DebugPrintf("Processor usage : %.1f%%", double(g_oxAudio.processorUsage.load()));
    DebugPrintf("Thread sleep time : %i ms", int(g_oxAudio.sleepTime.load() * 1000.0f));
    next();
    title("Memory");
    DebugPrintf("Used : %i bytes", int(heap.used));
    DebugPrintf("Free : %i bytes", int(heap.total - heap.used));
    DebugPrintf("Fragments : %i", int(heap.allocations));
    debug.SetColourIndex(previousColour);
}
