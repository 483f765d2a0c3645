// The manager against the library's mixing thread: pipelines are made, routed between the output and the
// reverb units, filled with playing sources (the positional ones clustered block by block) and effects'
// voices, and freed while the mixer renders the tree (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/sys/thread.h"
#include "engine/audio/output.h"
#include "engine/fx/effects/fx_library.h"
#include "engine/fx/effects/fx_types.h"
#include "game/audio/manager/audio_group_pipeline.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/manager/audio_reverb_buffer.h"
#include "tests/game/audio/manager/manager_fixture.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

// Builds one routing entry per name, all four sent to the same destination, as JSON text, then
// converts it to a binary image through an XmbTree. A failing step is reported with its error text
// but doesn't stop the function. The caller must keep the returned vector alive for as long as a
// routing points into its bytes.
std::vector<uint8_t> RoutingTo(const char* destination) {
    std::string entries;
    for (const char* name : {"SFX", "SFX_FIRE", "SFX_PHYSIC", "VOICE"}) {
        if (!entries.empty()) entries += ", ";
        entries +=
            std::string(R"({"children": [{"name": "Name", "type": "STRING", "value": ")") + name +
            R"("}, {"name": "OutputChannelCount", "type": "SINT32", "value": 2}, {"name": "Mapping", "type": "FLOAT", "array": true, "values": [0, -6, -6, 0]}, {"name": "OutputName", "type": "STRING", "value": ")" +
            destination + "\"}]}";
    }
    const std::string text =
        R"({"name": "Routing", "type": "Item", "children": [{"name": "Routings", "type": "Entry", "array": true, "values": [)" +
        entries + "]}]}";
    JsonValue json;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &json, &error)) << error;
    XmbTree tree;
    EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    std::vector<uint8_t> image;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

using AudioManagerThreads = AudioTest;

TEST_F(AudioManagerThreads, PipelinesAndSourcesComeAndGoWhileTheMixerRenders) {
    ASSERT_EQ(g_oxAudio.Init(), 0u);
    oxAudioOutput* output = g_oxAudio.output;
    compat::CaptureAudioDevice* device = g_capture.load();
    ASSERT_NE(device, nullptr);
    // Shared by both threads: the test thread clears it at the end and the player loop reads it
    // before each step, hence the atomic.
    std::atomic<bool> playing{true};
    std::thread player([&] {
        while (playing) {
            device->Advance(256);
            compat::SleepMs(1);
        }
    });

    auto manager = std::make_unique<CAudioManager>();
    manager->Init();
    manager->Start();
    // Two routings, one per destination, switched between the rounds.
    std::vector<uint8_t> images[2] = {RoutingTo("ReverbSFX"), RoutingTo("Output")};
    // The set borrows this stack array through a raw pointer; it is detached again before the test
    // returns.
    CAudioOutputRouting elements[2];
    CAudioRoutingSet set;
    set.routings.elements = elements;
    set.routings.count = set.routings.capacity = 1;
    CAudioReverbPreset room;
    SetPresetLevels(room, 0.0f, -6.0f, 4);

    // Baseline taken before the first round, so the final check counts only samples produced after
    // this point.
    const uint64_t producedAtStart = output->producedSamples;
    int made = 0;
    for (int round = 0; round < 10; ++round) {
        elements[0].outputType.value = output->ChannelCount();
        // Even rounds route to ReverbSFX and odd rounds to Output. The images are built once,
        // outside the loop, so these raw pointers stay valid across rounds.
        elements[0].routing.resolved = images[round % 2].data();
        elements[0].routing.size = uint32_t(images[round % 2].size());
        std::vector<CAudioGroupPipeline*> held = {manager->AcquireStereoPipeline("SFX"),
                                                  manager->AcquireStereoPipeline("SFX_FIRE"),
                                                  manager->AcquireSpatialPipeline("SFX_PHYSIC")};
        ASSERT_TRUE(manager->SelectRoutingSet(set));
        // ReverbSFX gets no preset in rounds 0, 3, 6 and 9, ReverbVoice none in even rounds.
        // Rounds 0 to 3 therefore already cover all four combinations: neither, both, SFX only,
        // voice only.
        manager->SetReverbPreset("ReverbSFX", round % 3 ? &room : nullptr);
        manager->SetReverbPreset("ReverbVoice", round % 2 ? &room : nullptr);
        std::vector<oxAudioSourceBase*> sources;
        for (int i = 0; i < 100; ++i) {
            CAudioGroupPipeline* pipeline = held[size_t(i) % held.size()];
            if (oxAudioSourceBase* source = pipeline->CreateSource()) {
                // Playing positional sources are clustered by the mixer, block by block.
                if (auto* spatial = dynamic_cast<oxAudioSourceSpatial*>(source)) {
                    // The mixer may be working on this source at the same time, so the position is
                    // written under the source's lock. The guard ends with this block, before Play
                    // is called.
                    std::lock_guard<oxAudioMutexPC> guard(spatial->lock);
                    // x runs from -3 to 3 and z from -2 to 2; i = 2 gives (-1, 0, 0). The pair
                    // repeats only every 35 steps of i, so the 33 values of i that reach the third
                    // pipeline all get different positions.
                    spatial->gameSetup.position = {float(i % 7) - 3.0f, 0.0f, float(i % 5) - 2.0f, 0.0f};
                }
                source->Play(0.0f);
                sources.push_back(source);
                ++made;
            }
        }
        // Effects' voices in the positional pipeline, moved and given up by the game thread.
        std::vector<oxFxVoice*> voices;
        for (int i = 0; i < 10; ++i) {
            oxFxVoiceRequest request;
            request.word = 7;
            // A null voice is skipped and not counted, unlike the sources, whose total is checked
            // after the rounds.
            if (oxFxVoice* voice = oxFxLib::DefaultSoundContext().createVoice(request, 0)) {
                voice->position[0] = float(i);
                voice->Play(0.0f);
                voices.push_back(voice);
            }
        }
        // Flags every second source, 50 of 100, across all three pipelines. The others are left
        // unflagged, so the pipelines are given back while those were never released by the test.
        for (size_t i = 0; i < sources.size(); i += 2)
            sources[i]->release = 1;
        manager->Update();
        // The first Update ran with these voices still held; they are moved and given up only now,
        // so the second Update meets both changes together.
        for (oxFxVoice* voice : voices) {
            voice->position[2] = 1.0f;
            voice->release = 1;
        }
        manager->Update();
        compat::SleepMicros(500);
        for (CAudioGroupPipeline* pipeline : held)
            manager->ReleasePipeline(pipeline);
    }
    // 10 rounds of 100 sources: a single null from CreateSource fails this.
    EXPECT_EQ(made, 1000);
    // Waits at most 1000 × 5 ms, about 5 seconds, for the first new samples. The player thread
    // must still be running here, since it is what advances the device.
    for (int i = 0; i < 1000 && output->producedSamples.load() == producedAtStart; ++i)
        compat::SleepMs(5);
    EXPECT_GT(output->producedSamples.load(), producedAtStart);

    // The manager is torn down while the player still advances the device, so shutdown is
    // exercised against a live mixer too. The player is joined before the library's Term because
    // it uses the device pointer.
    manager->Stop();
    manager->Term();
    manager.reset();
    set.routings.elements = nullptr;
    set.routings.count = set.routings.capacity = 0;
    playing = false;
    player.join();
    g_oxAudio.Term();
    // Checked last, once the manager and the library are both down: any block still held on the
    // audio heap shows up here.
    EXPECT_EQ(oxAudioHeapState().used, 0u);
}

}  // namespace
}  // namespace zorva::test
