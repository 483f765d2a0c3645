// What the scenario music's tests share: the audio library's test heap and a stereo capture device mixed
// block by block (the pump), the game audio manager and the music manager started on it, the object
// model's pool and host for the player entities, and containers, links and conditions read from JSON.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/audio/codec.h"
#include "engine/audio/output.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/music/mar_player_entity.h"
#include "game/audio/music/music_containers.h"
#include "game/audio/music/music_pipeline.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/objects_fixture.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "tests/engine/audio/audio_fixture.h"
#include "tests/game/audio/manager/manager_fixture.h"
#include "tools/content/data/wav_writer.h"

namespace zorva::test {

constexpr int kMusicTestRate = 48000;

// A mono sine of the frequency and length at 48 kHz, with cue points at the frames given.
inline std::vector<uint8_t> MusicTone(double hertz, double seconds, std::vector<uint32_t> cues = {}) {
    WaveSpec spec;
    spec.rate = kMusicTestRate;
    spec.channels = 1;
    const int frames = int(seconds * kMusicTestRate);
    for (int i = 0; i < frames; ++i)
        spec.samples.push_back(
            int16_t(std::lround(8000.0 * std::sin(2.0 * M_PI * hertz * i / kMusicTestRate))));
    for (size_t i = 0; i < cues.size(); ++i)
        spec.cues.push_back({uint32_t(i + 1), cues[i], ""});
    return WriteWave(spec);
}

// A condition's JSON children: its audio option (and that option's children), its fade and a trigger.
inline std::string AudioConditionJson(const std::string& option, const std::string& optionChildren = "",
                                      const std::string& extra = "") {
    std::string text =
        R"({"name": "AudioCondition", "type": "AudioConditionChoice", "children": [{"name": "then", "type": "VIRTUAL", "value": {"name": "", "type": ")" +
        option + R"(", "children": [)" + optionChildren + "]}}]}";
    return extra.empty() ? text : text + ", " + extra;
}
inline std::string FadeJson(float seconds) {
    return R"({"name": "AudioFade", "type": "AudioFadeChoice", "children": [{"name": "then", "type": "VIRTUAL", "value": {"name": "", "type": "S_AudioFadeChoiseFadeTime", "children": [{"name": "FadeTime", "type": "FLOAT", "value": )" +
           std::to_string(seconds) + "}]}}]}";
}
// A numbered trigger message (kind 4) for "ScenaricCondition".
inline std::string MessageTriggerJson(int32_t number) {
    return R"({"name": "ScenaricCondition", "type": "TriggerChoice", "children": [{"name": "if", "type": "TriggerKind", "children": [{"name": "Type", "type": "SINT32", "value": 4}]}, {"name": "then", "type": "TriggerMessage", "children": [{"name": "MessageId", "type": "SINT32", "value": )" +
           std::to_string(number) + "}]}]}";
}
// A stream: its play count, its start condition's children and its further keys.
inline std::string StreamJson(const char* key, int32_t playCount, const std::string& start = "",
                              const std::string& extra = "") {
    std::string text =
        std::string(R"({"name": ")") + key +
        R"(", "type": "AudioStream", "children": [{"name": "PlayCount", "type": "SINT32", "value": )" +
        std::to_string(playCount) +
        R"(}, {"name": "StartCondition", "type": "AudioStreamCondition", "children": [)" + start + "]}";
    if (!extra.empty()) text += ", " + extra;
    return text + "]}";
}

// A listener that counts what fires.
struct CountingListener final : CAudioConditionListener {
    void OnConditionFired(CAudioStreamCondition& condition) override { fired.push_back(&condition); }
    std::vector<CAudioStreamCondition*> fired;
};

// An entity that keeps the custom messages it is handed, and may post one more from its handler.
class MessageReceiver final : public CEntity {
  public:
    int32_t HandleMessage(CEntity*, CMsg& message, EntityMsgThunk, BehaviorMsgThunk) override {
        texts.emplace_back(static_cast<CMsgEntCustom&>(message).params.Name());
        if (postBack) postBack->PostMessage(this, "again");
        postBack = nullptr;
        return 1;
    }
    std::vector<std::string> texts;
    CMARPlayerEntity* postBack = nullptr;
};

class MusicTest : public AudioTest {
  protected:
    void SetUp() override {
        AudioTest::SetUp();
        ASSERT_TRUE(g_MemoryLib.Init());
        PointerNodePool().Create(256, sizeof(PooledListNode));
        BindObjectHost(&frameTime_, &paused_, &log_);
        g_oxAudio.config.speakerMask = 3;
        g_captureSettings.speakers = compat::SpeakerConfig::Stereo;
        codecs_ = new (std::nothrow) oxAudioCodecManager;
        oxAudioRegisterCodecs(codecs_);
        g_oxAudio.codecManager = codecs_;
        g_oxAudio.frameTime = 0.0f;
        output_ = new (std::nothrow) oxAudioOutputPC(nullptr, false);
        ASSERT_NE(output_, nullptr);
        device_ = g_capture.load();
        g_oxAudio.output = output_;
        g_AudioManager.frameState = [] { return CAudioFrameState(); };
        g_AudioManager.Init();
        g_MAR_Manager.Init();
        ASSERT_NE(g_MAR_Manager.Music(), nullptr);
    }
    void TearDown() override {
        containers_.clear();
        links_.clear();
        g_MAR_Manager.Term();
        g_AudioManager.Term();
        g_AudioManager.frameState = nullptr;
        g_oxAudio.output = nullptr;
        delete output_;
        g_oxAudio.codecManager = nullptr;
        delete codecs_;
        BindObjectHost(nullptr, nullptr, nullptr);
        PointerNodePool().Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
        AudioTest::TearDown();
    }

    // The node of a JSON tree, its image kept for the test's length.
    oxXMBNode Node(const std::string& json) {
        images_.push_back(XmbImageFromJson(json));
        return oxXMBNode::InitFromBuffer(images_.back().data(), images_.back().size());
    }
    oxXMBNode Item(const std::string& fields) {
        return Node(R"({"name": "Item", "type": "Item", "children": [)" + fields + "]}");
    }

    // A container read from its fields, each stream given the sound in turn (the last for the rest), then
    // initialised; link entries stay for the test to fill.
    CAudioStreamContainer& Container(const char* name, const std::string& fields,
                                     const std::vector<const std::vector<uint8_t>*>& sounds) {
        containers_.push_back(std::make_unique<CAudioStreamContainer>());
        CAudioStreamContainer& c = *containers_.back();
        c.Read(nullptr, Item(R"({"name": "__Name", "type": "STRING", "value": ")" + std::string(name) +
                             R"("}, )" + fields));
        for (int32_t i = 0; i < c.streamCount && !sounds.empty(); ++i) {
            const std::vector<uint8_t>* sound = sounds[std::min(size_t(i), sounds.size() - 1)];
            c.streams[i].sound = sound->data();
            c.streams[i].soundBytes = uint32_t(sound->size());
        }
        c.Init();
        return c;
    }
    // A link from `from` to `to` on the condition's children, in from's first free link entry... or a new
    // one, armed.
    CAudioStreamContainerLink& Link(CAudioStreamContainer& from, CAudioStreamContainer* to,
                                    const std::string& condition, int32_t entry = 0) {
        links_.push_back(std::make_unique<CAudioStreamContainerLink>());
        CAudioStreamContainerLink& link = *links_.back();
        link.Read(nullptr, Item(R"({"name": "Condition", "type": "AudioLinkCondition", "children": [)" +
                                condition + "]}"));
        link.next = to;
        link.source = &from;
        from.links[entry].link = &link;
        link.Enable();
        return link;
    }

    // One block mixed onto the device; its peak on the left channel.
    int Block() {
        output_->MixStep();
        // The library's clock, as its mixing pass keeps it: the fades run on it.
        g_oxAudio.frameTime = float(double(output_->producedSamples.load()) / double(kMusicTestRate));
        const size_t before = device_->WrittenCount();
        device_->Advance(compat::AudioDevice::kBlockFrames);
        if (!device_->WaitWritten(before + 1, 5000)) return -1;
        int peak = 0;
        const std::vector<int16_t> samples = device_->Written().back().samples;
        for (size_t i = 0; i < samples.size(); i += 2)
            peak = std::max(peak, std::abs(int(samples[i])));
        return peak;
    }
    // A block, then the music manager's frame.
    int Frame() {
        const int peak = Block();
        g_MAR_Manager.Update();
        return peak;
    }

    std::vector<std::unique_ptr<CAudioStreamContainer>> containers_;
    std::vector<std::unique_ptr<CAudioStreamContainerLink>> links_;
    std::vector<std::vector<uint8_t>> images_;
    oxAudioCodecManager* codecs_ = nullptr;
    oxAudioOutputPC* output_ = nullptr;
    compat::CaptureAudioDevice* device_ = nullptr;
    float frameTime_ = 0.05f;
    bool paused_ = false;
    oxLogChannel log_{"music test", 1, 0, 0};
};

}  // namespace zorva::test
