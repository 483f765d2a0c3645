// The game audio manager: group pipelines shared by name and routed by the game data's routing for the
// output's channel count, reverb presets by unit name, the groups' pause, fade and slow-motion pitch, the
// mix-preset stack and the listener's velocity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/audio/output.h"
#include "game/audio/manager/audio_group_pipeline.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/manager/audio_reverb_buffer.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/audio/mixing/audio_mix_preset.h"
#include "tests/game/audio/manager/manager_fixture.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

// An XMB image of a "Routing" tree whose "Routings" hold the entries given as JSON objects.
std::vector<uint8_t> RoutingImage(const std::string& entries) {
    // The entries go in as comma-separated objects without the surrounding brackets. The text is
    // parsed to JSON, turned into a tree and written as an image; a failed step marks the test as
    // failed but does not stop it.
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

// A routing entry; every entry of one array has the same keys. An empty destination leaves "OutputName"
// out, which only an array of such entries can do.
std::string Entry(const std::string& name, int count, const std::string& mapping,
                  const char* output = "Output") {
    // The count is the number of outputs and the mapping a comma-separated list of levels in
    // decibels. A count of 0 makes an entry that changes only the destination.
    std::string text =
        R"({"children": [{"name": "Name", "type": "STRING", "value": ")" + name +
        R"("}, {"name": "OutputChannelCount", "type": "SINT32", "value": )" + std::to_string(count) +
        R"(}, {"name": "Mapping", "type": "FLOAT", "array": true, "values": [)" + mapping + "]}";
    // Only a null pointer leaves the key out.
    if (output)
        text += std::string(R"(, {"name": "OutputName", "type": "STRING", "value": ")") + output + "\"}";
    return text + "]}";
}

// The game data's routings: one per output type, each over an image the set owns.
class Routings {
  public:
    void Add(int32_t outputType, std::vector<uint8_t> image, uint64_t id = 0) {
        // Each image has its own heap object, so its bytes stay where they are when the list grows
        // and Set can hand out plain pointers to them.
        images_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(image)));
        types_.push_back(outputType);
        ids_.push_back(id);
    }
    const CAudioRoutingSet& Set() {
        // The array is built afresh on each call, which drops the one an earlier call handed out.
        // The set only borrows the elements and images, so it is usable no longer than this object
        // lives.
        elements_ = std::make_unique<CAudioOutputRouting[]>(types_.size());
        for (size_t i = 0; i < types_.size(); ++i) {
            elements_[i].outputType.value = types_[i];
            elements_[i].routing.id = ids_[i];
            // An empty image becomes a null pointer, which stands for a routing reference that no
            // bank resolved.
            elements_[i].routing.resolved = images_[i]->empty() ? nullptr : images_[i]->data();
            elements_[i].routing.size = uint32_t(images_[i]->size());
        }
        set_.routings.elements = elements_.get();
        set_.routings.count = set_.routings.capacity = uint32_t(types_.size());
        return set_;
    }
    ~Routings() {
        // The elements belong to elements_, so the set is emptied before its own destructor runs;
        // as the last member declared it is the first destroyed.
        set_.routings.elements = nullptr;
        set_.routings.count = set_.routings.capacity = 0;
    }

  private:
    std::vector<std::unique_ptr<std::vector<uint8_t>>> images_;
    std::vector<int32_t> types_;
    std::vector<uint64_t> ids_;
    std::unique_ptr<CAudioOutputRouting[]> elements_;
    CAudioRoutingSet set_;
};

// The manager reads these through the callbacks that Open installs, so a test changes the game's
// state by writing here between updates. Open resets the frame and the camera flag but leaves the
// view as the last test set it.
CAudioFrameState g_frame;
CAudioCameraView g_view;
bool g_hasCamera = false;

// A manager over an output of its own (no mixing thread) with the device's speaker layout.
class AudioManagerTest : public AudioTest {
  protected:
    void Open(compat::SpeakerConfig speakers = compat::SpeakerConfig::FivePointOne) {
        // The speaker layout has to be in place before the output is constructed, since the output
        // takes its channel count from the device.
        g_captureSettings.speakers = speakers;
        output_ = new (std::nothrow) oxAudioOutputPC(nullptr, false);
        ASSERT_NE(output_, nullptr);
        // The output is published before the manager's Init, which gives it its name.
        g_oxAudio.output = output_;
        g_frame = {};
        g_hasCamera = false;
        manager_ = std::make_unique<CAudioManager>();
        manager_->frameState = [] { return g_frame; };
        manager_->cameraView = [](CAudioCameraView& view) {
            view = g_view;
            return g_hasCamera;
        };
        manager_->Init();
    }
    void TearDown() override {
        // The manager goes first because its pipelines hang under the output, which is deleted
        // afterwards. The check is for a test that has already ended the manager itself.
        if (manager_) {
            manager_->Stop();
            manager_->Term();
            manager_.reset();
        }
        g_oxAudio.output = nullptr;
        delete output_;
        AudioTest::TearDown();
    }
    CAudioController* AddGroup(int32_t id, float motionShare = 1.0f) {
        // The fixture keeps ownership and the manager gets a plain pointer. The groups are
        // destroyed with the fixture, after TearDown has ended the manager.
        groups_.push_back(std::make_unique<CAudioController>());
        CAudioController* group = groups_.back().get();
        group->group.value = id;
        group->motionPitchFactorShare.value = motionShare;
        manager_->RegisterController(group);
        return group;
    }

    oxAudioOutputPC* output_ = nullptr;
    std::unique_ptr<CAudioManager> manager_;
    std::vector<std::unique_ptr<CAudioController>> groups_;
};

TEST_F(AudioManagerTest, InitNamesTheOutputAndStartMakesTheStandingPipelinesAndReverbSfx) {
    Open();
    EXPECT_STREQ(output_->Name(), "Output");
    manager_->Start();
    CAudioPipelineTable& table = manager_->Pipelines();
    EXPECT_EQ(table.Used(), 3);
    for (const char* name : {"SFX_LIFE_SYSTEM", "AMBIANCE_SFX", "VOICE"}) {
        CAudioPipelineTable::Slot* slot = table.FindByName(name);
        ASSERT_NE(slot, nullptr) << name;
        // The one reference is the manager's own, taken by Start and given back by Stop, which is
        // why the table is empty after Stop.
        EXPECT_EQ(slot->references, 1) << name;
        EXPECT_EQ(slot->handle->Entry()->Parent(), output_) << name;
    }
    EXPECT_FALSE(table.FindByName("SFX_LIFE_SYSTEM")->handle->spatial);
    EXPECT_NE(dynamic_cast<CAudioMixedStereoPipeline*>(table.FindByName("SFX_LIFE_SYSTEM")->handle), nullptr);
    EXPECT_EQ(table.FindByName("SFX_LIFE_SYSTEM")->handle->Entry()->inputChannels, 2);
    EXPECT_TRUE(table.FindByName("AMBIANCE_SFX")->handle->spatial);
    EXPECT_EQ(table.FindByName("AMBIANCE_SFX")->handle->Entry()->inputChannels, 5);
    CAudioReverbBuffer* sfx = manager_->ReverbSfx();
    ASSERT_NE(sfx, nullptr);
    EXPECT_EQ(sfx->Parent(), output_);
    // The reverb has as many channels as the 5.1 output, while a stereo pipeline takes 2 inputs
    // and a spatial one 5.
    EXPECT_EQ(sfx->ChannelCount(), 6);
    EXPECT_EQ(sfx->ChannelAt(0)->wetGain, 0.0f) << "neutral from the start";
    manager_->Stop();
    EXPECT_EQ(table.Used(), 0);
    EXPECT_EQ(manager_->ReverbSfx(), nullptr);
    EXPECT_EQ(output_->ChildCount(), 0);
}

TEST_F(AudioManagerTest, SixChannelOutputPicksItsRoutingAndSetsTheEntrysGains) {
    Open();
    manager_->Start();
    AudioLogCapture log;
    CAudioGroupPipeline* sfx = manager_->AcquireStereoPipeline("SFX");
    CAudioGroupPipeline* physic = manager_->AcquireSpatialPipeline("SFX_PHYSIC");
    CAudioGroupPipeline* fire = manager_->AcquireStereoPipeline("SFX_FIRE");
    ASSERT_TRUE(sfx && physic && fire);
    // This is a copy, not a reference, so the cells the routing must leave alone can be compared
    // after the selection.
    const oxAudioChannelMap before = sfx->Entry()->map;
    EXPECT_EQ(sfx->Entry()->Parent(), output_) << "unrouted before a selection";

    Routings routings;
    // The entry for 2 channels would bring every gain it sets down to 0.0001, so picking it by
    // mistake would show in the cells checked below.
    routings.Add(2, RoutingImage(Entry("SFX", 2, "-80, -80", nullptr)));
    // Levels fill the matrix input by input. Seven levels for 2 outputs make 3 inputs: 0 and
    // -6.0206 dB give input 0 the gains 1 and 0.5, the next pair gives input 1 0.5 and 1, and the
    // seventh level, 9, is left over.
    routings.Add(6, RoutingImage(Entry("SFX", 2, "0, -6.0206, -6.0206, 0, 0, 0, 9", "ReverbSFX") + ", " +
                                 Entry("SFX_PHYSIC", 0, "0", "ReverbVoice") + ", " +
                                 Entry("SFX_FIRE", 0, "0", "Nowhere")));
    ASSERT_TRUE(manager_->SelectRoutingSet(routings.Set()));
    // A single line also means that neither the left-over level nor the unknown destination is
    // reported.
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Contains("Audio: routing for 6 channels"));

    const oxAudioChannelMap& map = sfx->Entry()->map;
    const struct {
        int row, column;
        float gain;
    } set[] = {{0, 0, 1.0f}, {1, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 1.0f}, {0, 2, 1.0f}, {1, 2, 1.0f}};
    for (const auto& cell : set)
        EXPECT_NEAR(map.m[cell.row][cell.column], cell.gain, 1e-5f) << cell.row << "," << cell.column;
    // Only 2 outputs by 3 inputs were mapped, so the rest of the 8 by 8 matrix keeps the gains the
    // pipeline was made with.
    for (int o = 0; o < 8; ++o)
        for (int i = 0; i < 8; ++i)
            if (o > 1 || i > 2) {
                EXPECT_EQ(map.m[o][i], before.m[o][i]) << o << "," << i;
            }
    EXPECT_EQ(sfx->Entry()->Parent(), manager_->ReverbSfx()->Input());
    // The destination "ReverbVoice" is the reverb inside the VOICE pipeline, so it can be routed
    // to here because Start has made that pipeline.
    auto* voice = dynamic_cast<CAudioVoicePipeline*>(manager_->Pipelines().FindByName("VOICE")->handle);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(physic->Entry()->Parent(), voice->Reverb()->Input());
    EXPECT_EQ(fire->Entry()->Parent(), output_) << "an unknown destination is the output";
    EXPECT_EQ(manager_->Pipelines().FindByName("MUSIC"), nullptr);
    for (CAudioGroupPipeline* handle : {sfx, physic, fire})
        manager_->ReleasePipeline(handle);
}

TEST_F(AudioManagerTest, ASelectionRoutesLaterPipelinesAndReselectionMovesThemBack) {
    Open(compat::SpeakerConfig::Stereo);
    manager_->Start();
    Routings first;
    // This set serves 6 channels only, so a stereo output finds nothing in it and the selection
    // fails.
    first.Add(6, RoutingImage(Entry("MUSIC", 2, "-12.0412, -12.0412", nullptr)));
    EXPECT_FALSE(manager_->SelectRoutingSet(first.Set())) << "no set for 2 channels";
    CAudioGroupPipeline* music = manager_->AcquireStereoPipeline("MUSIC");
    const float initial = music->Entry()->map.m[0][0];
    // The starting gain must differ clearly from 0.25, the gain of -12.0412 dB, or the check after
    // the selection would prove nothing.
    EXPECT_GT(initial, 0.3f);

    Routings second;
    second.Add(2, RoutingImage(Entry("MUSIC", 2, "-12.0412, -12.0412", "ReverbSFX")));
    ASSERT_TRUE(manager_->SelectRoutingSet(second.Set()));
    EXPECT_NEAR(music->Entry()->map.m[0][0], 0.25f, 1e-5f);
    EXPECT_EQ(music->Entry()->Parent(), manager_->ReverbSfx()->Input());
    // This pipeline is acquired after the selection, but the set has no entry of its name, so it
    // feeds the output directly.
    CAudioGroupPipeline* ambiance = manager_->AcquireStereoPipeline("AMBIANCE");
    EXPECT_EQ(ambiance->Entry()->Parent(), output_);

    Routings third;
    // The MUSIC entry has a count of 0 and no destination: its gains stay at 0.25 while its parent
    // goes back from the reverb to the output.
    third.Add(2,
              RoutingImage(Entry("MUSIC", 0, "0", nullptr) + ", " + Entry("AMBIANCE", 2, "0, -80", nullptr)));
    ASSERT_TRUE(manager_->SelectRoutingSet(third.Set()));
    EXPECT_EQ(music->Entry()->Parent(), output_);
    EXPECT_NEAR(music->Entry()->map.m[0][0], 0.25f, 1e-5f) << "a count of 0 keeps the gains";
    EXPECT_EQ(music->Entry()->Parent(), output_) << "no \"OutputName\" is the output";
    EXPECT_EQ(ambiance->Entry()->Parent(), output_);
    // The second level belongs to output 1 of input 0, and -80 dB is a gain of 0.0001.
    EXPECT_NEAR(ambiance->Entry()->map.m[1][0], 1e-4f, 1e-8f);
    manager_->ReleasePipeline(music);
    manager_->ReleasePipeline(ambiance);
}

TEST_F(AudioManagerTest, OversizedMappingsAreBoundedToTheMatrixAndLogged) {
    Open();
    std::string many;
    // 100 levels for 10 outputs make 10 inputs, more than the 8 by 8 matrix holds either way. The
    // levels are all equal, so this proves the bounds and the gain in the far corner, not which
    // level lands in which cell.
    for (int i = 0; i < 100; ++i)
        many += (i ? ", " : "") + std::string("-6.0206");
    Routings routings;
    routings.Add(6, RoutingImage(Entry("SFX", 10, many, nullptr)));
    CAudioGroupPipeline* sfx = manager_->AcquireStereoPipeline("SFX");
    AudioLogCapture log;
    ASSERT_TRUE(manager_->SelectRoutingSet(routings.Set()));
    EXPECT_TRUE(log.Contains("Audio routing SFX: 10 outputs and 10 inputs taken as 8 and 8"));
    EXPECT_NEAR(sfx->Entry()->map.m[7][7], 0.5f, 1e-5f);
    manager_->ReleasePipeline(sfx);
}

// A routing tree that is damaged or missing is refused with a line naming it and what was wrong, and the
// pipelines keep their routes; within an entry, a level giving no usable gain keeps the element's gain.
TEST_F(AudioManagerTest, DamagedRoutingsAreRefusedOrLeftOutWithALineNamingThem) {
    Open();
    // 1234.5 dB stands for a value the test turns into a NaN in the image.
    std::vector<uint8_t> withNan = RoutingImage(Entry("SFX", 2, "0, 1234.5, 3e38, 0", nullptr));
    const float marker = 1234.5f, nan = std::numeric_limits<float>::quiet_NaN();
    // The search tries every byte offset because the place of the value in the image is not known.
    // JSON has no NaN, so it can only be put in after the image is written.
    for (size_t i = 0; i + 4 <= withNan.size(); ++i)
        if (std::memcmp(&withNan[i], &marker, 4) == 0) std::memcpy(&withNan[i], &nan, 4);
    std::vector<uint8_t> cut = RoutingImage(Entry("SFX", 2, "0, 0", nullptr));
    cut.resize(cut.size() / 2);
    const std::vector<uint8_t> renamed = [] {
        std::vector<uint8_t> image = RoutingImage(Entry("SFX", 2, "0, 0", nullptr));
        // The new name has the same length, so nothing else in the image moves and only the lookup
        // of the array fails.
        for (size_t i = 0; i + 8 <= image.size(); ++i)
            if (std::memcmp(&image[i], "Routings", 8) == 0) std::memcpy(&image[i], "Routingz", 8);
        return image;
    }();
    const struct {
        const char* what;
        std::vector<uint8_t> image;
        bool selected;
        const char* line;
    } cases[] = {
        {"missing", {}, false, "Audio routing 0000000000000abc for 6 channels names no routing in the banks"},
        {"cut", cut, false, "Audio routing 0000000000000abc for 6 channels is not a data tree"},
        {"no array", renamed, false,
         "Audio routing 0000000000000abc for 6 channels has no \"Routings\" array"},
        {"bad levels", withNan, true, "Audio routing SFX: 2 mapping levels give no usable gain"},
        {"short mapping", RoutingImage(Entry("SFX", 4, "0, 0", nullptr)), true,
         "Audio routing SFX: 4 outputs but 2 mapping levels"},
    };
    // The manager keeps the set it selected and applies it to the next pipeline acquired: each case's
    // routings live as long as the manager does, as a bank's do.
    std::deque<Routings> kept;
    for (const auto& c : cases) {
        CAudioGroupPipeline* sfx = manager_->AcquireStereoPipeline("SFX");
        // Taken after the pipeline is acquired, because a set selected by an earlier case may
        // already have changed the gains of the new pipeline.
        const oxAudioChannelMap before = sfx->Entry()->map;
        // Adding to the end of a deque leaves earlier elements where they are, so the set the
        // manager still holds stays valid.
        Routings& routings = kept.emplace_back();
        // The id is what the log lines show as 16 hexadecimal digits.
        routings.Add(6, c.image, 0xabc);
        AudioLogCapture log;
        EXPECT_EQ(manager_->SelectRoutingSet(routings.Set()), c.selected) << c.what;
        EXPECT_TRUE(log.Contains(c.line)) << c.what << ": " << (log.Lines().empty() ? "" : log.Lines()[0]);
        const oxAudioChannelMap& map = sfx->Entry()->map;
        for (int o = 0; o < 8; ++o)
            for (int i = 0; i < 8; ++i) {
                EXPECT_TRUE(std::isfinite(map.m[o][i])) << c.what << " " << o << "," << i;
                // The entries that are accepted have 2 levels or a 2 by 2 mapping, so cells beyond
                // the first two outputs and inputs must not change.
                if (c.selected && (o > 1 || i > 1)) {
                    EXPECT_EQ(map.m[o][i], before.m[o][i]) << c.what;
                }
            }
        if (std::string(c.what) == "bad levels") {
            EXPECT_NEAR(map.m[0][0], 1.0f, 1e-5f);
            EXPECT_EQ(map.m[1][0], before.m[1][0]) << "a NaN level keeps the gain";
            EXPECT_EQ(map.m[0][1], before.m[0][1]) << "3e38 dB keeps the gain";
            EXPECT_NEAR(map.m[1][1], 1.0f, 1e-5f);
        }
        EXPECT_EQ(sfx->Entry()->Parent(), output_) << c.what;
        manager_->ReleasePipeline(sfx);
    }
    // The routings die at the end of this body, before TearDown runs, so the manager that still
    // refers to them has to end here.
    manager_->Stop();
    manager_->Term();
    manager_.reset();
}

TEST_F(AudioManagerTest, PipelinesAreSharedByNameAndFreedWithTheirLastHolder) {
    Open();
    CAudioGroupPipeline* a = manager_->AcquireStereoPipeline("SFX_FIRE");
    CAudioGroupPipeline* b = manager_->AcquireStereoPipeline("SFX_FIRE");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Asking twice for a name returns the same pipeline with two references. The first release
    // leaves it under the output; the second removes it from both the table and the output.
    EXPECT_EQ(manager_->Pipelines().FindByPipeline(a)->references, 2);
    manager_->ReleasePipeline(a);
    EXPECT_EQ(output_->ChildCount(), 1);
    manager_->ReleasePipeline(b);
    EXPECT_EQ(manager_->Pipelines().Used(), 0);
    EXPECT_EQ(output_->ChildCount(), 0);
    // The cast picks an overload, since ReleasePipeline also takes an oxAudioModule.
    manager_->ReleasePipeline(static_cast<CAudioGroupPipeline*>(nullptr));  // ignored

    CAudioGroupPipeline* spatial = manager_->AcquireSpatialPipeline("SFX_PHYSIC");
    EXPECT_EQ(manager_->AcquireStereoPipeline("SFX_PHYSIC"), spatial) << "the kind made first stays";
    EXPECT_TRUE(spatial->spatial);
    // Two releases match the two acquisitions; the stereo request added a reference to the spatial
    // pipeline rather than making another.
    manager_->ReleasePipeline(spatial);
    manager_->ReleasePipeline(spatial);
}

TEST_F(AudioManagerTest, ANineteenthNameOrAFullHeapGivesNoPipelineAndEntersNothing) {
    Open();
    std::vector<CAudioGroupPipeline*> held;
    // Start is not called here, because its three standing pipelines would take slots and leave
    // room for only 15 names.
    for (int i = 0; i < 18; ++i)
        held.push_back(manager_->AcquireStereoPipeline(("G" + std::to_string(i)).c_str()));
    AudioLogCapture log;
    EXPECT_EQ(manager_->AcquireStereoPipeline("G18"), nullptr);
    EXPECT_EQ(manager_->Pipelines().Used(), 18);
    EXPECT_TRUE(log.Contains("Audio pipeline G18: all 18 pipelines are in use"));
    for (CAudioGroupPipeline* handle : held)
        manager_->ReleasePipeline(handle);

    std::vector<void*> blocks;
    // Each size is allocated until it fails, from large to small, so that in the end not even 16
    // bytes can be had.
    for (uint32_t size : {65536u, 4096u, 256u, 16u})
        for (void* block; (block = oxAudioAlloc(size)) != nullptr;)
            blocks.push_back(block);
    EXPECT_EQ(manager_->AcquireVoicePipeline("VOICE"), nullptr);
    // The failed attempt must not leave its name behind in the table, or a later request would
    // find a slot without a pipeline.
    EXPECT_EQ(manager_->Pipelines().Used(), 0);
    EXPECT_TRUE(log.Contains("Audio pipeline VOICE: no room in the audio heap"));
    for (void* block : blocks)
        oxAudioFree(block);
    EXPECT_EQ(output_->ChildCount(), 0);
}

TEST_F(AudioManagerTest, ReverbPresetsGoToTheUnitOfTheName) {
    Open();
    manager_->Start();
    CAudioReverbPreset room;
    SetPresetLevels(room, 0.0f, -6.0206f);
    manager_->SetReverbPreset("ReverbSFX", &room);
    EXPECT_EQ(manager_->GetReverbPreset("ReverbSFX"), &room);
    // The second level given to the preset sets the wet gain: -6.0206 dB is 0.5.
    EXPECT_NEAR(manager_->ReverbSfx()->ChannelAt(0)->wetGain, 0.5f, 1e-5f);
    EXPECT_EQ(manager_->GetReverbPreset("ReverbVoice"), nullptr);
    // If names matched regardless of case, this null would clear the preset of "ReverbSFX"; the
    // check below finds it still set.
    manager_->SetReverbPreset("reverbsfx", nullptr);  // names are exact
    manager_->SetReverbPreset("ReverbVoice", &room);
    EXPECT_EQ(manager_->GetReverbPreset("ReverbSFX"), &room);
    EXPECT_EQ(manager_->GetReverbPreset("ReverbVoice"), &room);
    EXPECT_EQ(manager_->GetReverbPreset("Nowhere"), nullptr);
    manager_->ResetReverbPresets();
    EXPECT_EQ(manager_->GetReverbPreset("ReverbSFX"), nullptr);
    EXPECT_EQ(manager_->GetReverbPreset("ReverbVoice"), nullptr);
    // Resetting also brings the unit back to its neutral state, with no wet signal, and not just
    // the recorded preset to null.
    EXPECT_EQ(manager_->ReverbSfx()->ChannelAt(0)->wetGain, 0.0f);
}

TEST_F(AudioManagerTest, FindGroupAnswersTheFirstRegistered) {
    Open();
    CAudioController* first = AddGroup(3);
    CAudioController* second = AddGroup(3);
    CAudioController* voice = AddGroup(4);
    EXPECT_EQ(manager_->FindGroup(3), first);
    EXPECT_EQ(manager_->FindGroup(5), nullptr);
    // A group that leaves gives its place to the last one.
    manager_->UnregisterController(first);
    EXPECT_EQ(manager_->FindGroup(3), second);
    // Removal does not keep the order: first, second, voice becomes voice, second. With several
    // groups of one id left, a removal can therefore change which of them FindGroup answers.
    EXPECT_EQ(manager_->Groups(), (std::vector<CAudioController*>{voice, second}));
    manager_->UnregisterController(first);  // not registered: nothing changes
    EXPECT_EQ(manager_->Groups().size(), 2u);
}

TEST_F(AudioManagerTest, ModulesConnectToAPipelineAndLeaveOnlyTheirOwn) {
    Open();
    // Getting a pipeline this way also makes it and takes a reference, so each one is released at
    // the end.
    oxAudioModule* sfx = manager_->GetPipeline("SFX");
    oxAudioModule* fire = manager_->GetSpatialPipeline("SFX_FIRE");
    ASSERT_TRUE(sfx && fire);
    ConstantModule module(4);
    manager_->ConnectToPipeline(sfx, &module);
    EXPECT_EQ(module.Parent(), sfx);
    // A module has one parent at a time. The second connect leaves it where it is, and the
    // disconnect from a pipeline that is not its parent does nothing.
    manager_->ConnectToPipeline(fire, &module);  // already fed into a pipeline
    manager_->DisconnectFromPipeline(fire, &module);
    EXPECT_EQ(module.Parent(), sfx);
    // The module lives on the stack, so it must leave the pipeline before the test returns.
    manager_->DisconnectFromPipeline(sfx, &module);
    EXPECT_EQ(module.Parent(), nullptr);
    manager_->ReleasePipeline(sfx);
    manager_->ReleasePipeline(fire);
    EXPECT_EQ(manager_->Pipelines().Used(), 0);
}

TEST_F(AudioManagerTest, TheStartFadeRaisesTheEffectGroupsLinearlyAndLeavesTheOthers) {
    Open();
    std::vector<CAudioController*> all;
    for (int32_t id = 0; id < 18; ++id)
        all.push_back(AddGroup(id));
    g_frame.frameTime = 0.1f;
    manager_->Update();
    EXPECT_EQ(all[12]->gainFactorC, 1.0f) << "no fade runs before a game starts";
    manager_->StartSfxFade(CAudioManager::kStartFadeSeconds);
    // Starting the fade silences the groups at once, without waiting for the next update.
    EXPECT_EQ(all[12]->gainFactorC, 0.0f);
    // The factor is taken before each step: the first frame of the game still hears none.
    const float expected[] = {0.0f, 0.0f, 0.4f, 0.8f, 1.0f};
    for (float value : expected) {
        for (int32_t id = 0; id < 18; ++id) {
            // The fade touches group 3 and groups 6 to 16; the others stay at full gain
            // throughout.
            const bool faded = id == 3 || (id >= 6 && id <= 16);
            EXPECT_NEAR(all[size_t(id)]->gainFactorC, faded ? value : 1.0f, 1e-6f) << "group " << id;
        }
        manager_->Update();
    }
    EXPECT_EQ(manager_->SfxFadeDuration(), 0.0f);

    // While the game holds its low pause reasons the fade stands still.
    manager_->StartSfxFade(CAudioManager::kStartFadeSeconds);
    g_frame.pauseWord = 0x2;
    // Unpaused, the second of these updates would already give 0.4, so a factor of 0 shows that no
    // time was counted.
    manager_->Update();
    manager_->Update();
    EXPECT_EQ(all[3]->gainFactorC, 0.0f);
}

TEST_F(AudioManagerTest, SlowMotionPitchFollowsTheShareOfEachGroup) {
    Open();
    CAudioController* follows = AddGroup(5, 0.0f);
    CAudioController* ignores = AddGroup(1, 1.0f);
    CAudioController* half = AddGroup(7, 0.5f);
    g_frame.timeScale = 0.5f;
    manager_->Update();
    // The share is how far a group is kept from slow motion: the factor is the time scale plus the
    // share of what it lacks to 1. At scale 0.5, shares 0, 1 and 0.5 give 0.5, 1 and 0.75, all
    // exact in a float, hence the plain equality.
    EXPECT_EQ(follows->motionPitchFactor, 0.5f);
    EXPECT_EQ(ignores->motionPitchFactor, 1.0f);
    EXPECT_EQ(half->motionPitchFactor, 0.75f);
    g_frame.pauseWord = 0x8;
    manager_->Update();
    EXPECT_EQ(follows->motionPitchFactor, 1.0f) << "the low pause reasons give time scale 1";
    g_frame.pauseWord = 0x10;
    manager_->Update();
    EXPECT_EQ(follows->motionPitchFactor, 0.5f) << "a higher reason does not";
}

TEST_F(AudioManagerTest, APauseFilterBitPausesTheGroupsPipelineAndMusicIsUnmuted) {
    Open();
    CAudioController* sfx = AddGroup(5);
    sfx->pauseFilter.value = 0x20;
    CAudioController* music = AddGroup(1);
    music->isMusic.value = 1;
    // Update has to clear this flag for a group marked as music, whatever the pause word holds.
    music->mute = true;
    CAudioGroupPipeline* pipeline = manager_->AcquireStereoPipeline("SFX");
    // The filter is tested bit by bit: 0x21 shares 0x20 with it and pauses the pipeline, while 0x1
    // shares nothing and lets it run again.
    g_frame.pauseWord = 0x21;
    manager_->Update();
    EXPECT_TRUE(pipeline->Entry()->disabled.load());
    EXPECT_FALSE(music->mute);
    g_frame.pauseWord = 0x1;
    manager_->Update();
    EXPECT_FALSE(pipeline->Entry()->disabled.load());
    manager_->ReleasePipeline(pipeline);
}

TEST_F(AudioManagerTest, StackedMixPresetsGiveThePlaceBack) {
    Open();
    CAudioMixPreset a, b;
    // Both presets are marked as stacking, so setting b keeps a underneath it.
    a.isStack.value = 1;
    b.isStack.value = 1;
    manager_->SetMixPreset(&a);
    manager_->SetMixPreset(&b);
    EXPECT_EQ(manager_->CurrentMixPreset(), &b);
    // A null takes the top preset off: the first brings a back and applies it again, the second
    // leaves none.
    manager_->SetMixPreset(nullptr);
    EXPECT_EQ(manager_->CurrentMixPreset(), &a);
    EXPECT_TRUE(a.applied);
    manager_->SetMixPreset(nullptr);
    EXPECT_EQ(manager_->CurrentMixPreset(), nullptr);
}

TEST_F(AudioManagerTest, TheListenerTakesTheCameraAndItsVelocityRecordOnlyWhenMarked) {
    Open();
    manager_->Start();
    g_hasCamera = true;
    g_view.position = {1.0f, 2.0f, 3.0f, 1.0f};
    g_view.front = {0.0f, 0.0f, 1.0f, 0.0f};
    g_view.up = {0.0f, 1.0f, 0.0f, 0.0f};
    g_view.fallbackVelocity = {9.0f, 9.0f, 9.0f, 0.0f};
    // The w of the velocity is a mark and not a component. Near zero, with either sign, the record
    // itself is used and x is 4; at 0.002 or -1 the fallback is taken and x is 9.
    const struct { float w, x; } cases[] = {{0.0005f, 4.0f}, {-0.0005f, 4.0f}, {0.002f, 9.0f}, {-1.0f, 9.0f}};
    for (const auto& row : cases) {
        g_view.velocity = {4.0f, 0.0f, 0.0f, row.w};
        manager_->UpdateListener();
        const oxAudioListener listener = g_oxAudio.Listener();
        EXPECT_EQ(listener.velocity.x, row.x) << row.w;
        // The mark must not reach the listener, so w is 0 in both cases; the position's w of 1 is
        // cleared likewise.
        EXPECT_EQ(listener.velocity.w, 0.0f);
        EXPECT_EQ(listener.position.z, 3.0f);
        EXPECT_EQ(listener.position.w, 0.0f);
        EXPECT_EQ(listener.extra[1], 0.0f);
    }
}

}  // namespace
}  // namespace zorva::test
