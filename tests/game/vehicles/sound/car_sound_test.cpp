// The car sound: a package read into the 43-slot configuration (bad data refused with a logged error) and
// the player's choice of what each slot plays, on fake voices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/fx/effects/fx_types.h"
#include "game/objects/registry/object_host.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"
#include "game/vehicles/sound/car_sound_config.h"
#include "game/vehicles/sound/car_sound_player.h"
#include "tools/content/data/container_builder.h"
#include "tools/content/json.h"

namespace {

// Installs itself as the object log's sink for its own lifetime and keeps the error texts. The
// destructor sets the sink to null instead of putting an earlier one back, so two of these must
// not overlap: the first to end would cut the other off.
struct ErrorLines : oxLogSink {
    ErrorLines() { ObjectLog().SetSink(this); }
    ~ErrorLines() override { ObjectLog().SetSink(nullptr); }
    uint32_t Output(int level, const char*, const char*, int, const char* text) override {
        // Other levels are dropped, so an empty list means no errors, not a silent log.
        if (level == kLogError) texts.push_back(text);
        return 0;
    }
    // Matches on a part of a line, so the tests name the telling words of a message and not its
    // whole wording.
    bool Has(const std::string& part) const {
        for (const std::string& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> texts;
};

// A voice that only remembers what it was told.
struct FakeVoice : oxFxVoice {
    void SetSoundData(const void* data, uint32_t size) override {
        (void)data;
        // A.WAV thus lasts 100 frames and B.WAV 40, which the seek positions of the stagger test
        // are worked out from.
        length = size;  // one frame per byte
    }
    // The state stays 1 until StopVoice or a test writes 0: a one-shot does not run out by itself
    // here, so a test that needs its end sets the state by hand.
    void Play(float fade) override {
        ++plays;
        lastFade = fade;
        state = 1;
    }
    void StopVoice(float) override {
        ++stops;
        state = 0;
    }
    void Seek(uint32_t sample, uint32_t) override { seeks.push_back(sample); }
    void ResetFade() override {}
    int plays = 0, stops = 0;
    float lastFade = -1;
    std::vector<uint32_t> seeks;
};

// Hands out a new voice at each request and does not reuse released ones. voices.size() therefore
// counts the allocations of the whole test, and a released voice can still be inspected, since all
// of them live until the player is destroyed.
struct FakePlayer : CCarSoundPlayer {
    oxFxVoice* AllocateVoice() override {
        voices.push_back(new FakeVoice);
        return voices.back();
    }
    ~FakePlayer() override {
        for (FakeVoice* v : voices)
            delete v;
    }
    // A voice marked for release no longer counts, whatever its state says, so this can be lower
    // than voices.size().
    int Playing() const {
        int n = 0;
        for (FakeVoice* v : voices)
            n += v->state != 0 && !v->release;
        return n;
    }
    std::vector<FakeVoice*> voices;
};

// std::to_string prints six decimals, so F("fX", 1) gives {"name": "fX", "type": "FLOAT", "value":
// 1.000000} and anything much below 0.000001 turns into 0. The name is inserted without escaping.
std::string F(const char* name, double v) {
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "value": )" + std::to_string(v) + "}";
}
std::string U(const char* name, long v) {
    return std::string(R"({"name": ")") + name + R"(", "type": "UINT32", "value": )" + std::to_string(v) +
           "}";
}

// The defaults describe a looped slot 0 that needs no trigger, with one instance and one link,
// audible up to 100. A test changes just the fields it is about.
struct ItemSpec {
    long id = 0;
    long wave = 0;
    int loop = 1;
    int trigger = 0;
    int positions = 1;
    int links = 1;
    long physic = 0;
    double clipFar = 100;
    // Pairs of input and output: 0 gives 0.5 and 1000 gives 1.5, so an input of 500 gives 1.0. The
    // other curve used below, "0, 1, 1, 1", is 1 everywhere.
    std::string curve = "0, 0.5, 1000, 1.5";
    long audio = 0;
    long panel = 0;
    double volume = 1;
    double y = 0;  // the instances' height on the car
};

// Writes one item as JSON from the innermost lists outwards. Instance i sits at x = i, y = s.y, z
// = 2, so three positions give x 0, 1 and 2. All links of an item are identical; a test varies
// their number, not their content.
std::string Item(const ItemSpec& s) {
    std::string positions;
    for (int i = 0; i < s.positions; ++i)
        positions += std::string(i ? "," : "") + R"({"children": [)" + F("fX", i) + "," + F("fY", s.y) + "," +
                     F("fZ", 2) + "]}";
    std::string physic;
    // One physical value per position, and at least one even for an item without positions, so the
    // array is not empty.
    for (int i = 0; i < std::max(s.positions, 1); ++i)
        physic += std::string(i ? ", " : "") + std::to_string(s.physic);
    std::string links;
    for (int i = 0; i < s.links; ++i)
        links += std::string(i ? "," : "") +
                 R"({"children": [{"name": "Physic", "type": "SINT32", "array": true, "values": [)" + physic +
                 "]}," + U("Audio", s.audio) +
                 R"(, {"name": "CurveSet", "type": "FLOAT", "array": true, "values": [)" + s.curve + "]}]}";
    // The clip distances are written twice, for the plain and the tracking set, with the same
    // values. The refraction factor of 2 is above the range the player accepts, which the
    // looped-slot test relies on when it expects 0.999.
    return R"({"children": [)" + U("SampleID", s.id) + "," + U("Bank", 0) + "," + U("nWaveIndex", s.wave) +
           "," + U("nMustBeLooped", s.loop) + "," + U("bIsTrigger", s.trigger) + "," + U("PanelID", s.panel) +
           "," + F("fBaseVolume", s.volume) + "," + F("fClipNear", 5) + "," + F("fClipFar", s.clipFar) + "," +
           F("fRefractionFactor", 2) + "," + F("fTrackingClipNear", 5) + "," +
           F("fTrackingClipFar", s.clipFar) + "," + F("fTrackingRefractionFactor", 0.5) +
           R"(, {"name": "PlaybackStateVolume", "type": "FLOAT", "array": true, "values": [1, 1, 1, 1, 1, 1]},
              {"name": "sSampleName", "type": "STRING", "value": "S"},
              {"name": "InstancePosition", "type": "Pos", "array": true, "values": [)" +
           positions + R"(]}, {"name": "Links", "type": "Link", "array": true, "values": [)" + links + "]}]}";
}

// A package: "CarVSTConfig.xmb" with the sample files and items given, and two sample files A.WAV and
// B.WAV (of 100 and 40 bytes).
struct Package {
    // Builds a real container in memory through the content tools, so the reader runs on genuine
    // bytes. The two flags select the damaged shapes: without a configuration there are the two
    // samples alone; with configIsATree false an entry of the right name holds something else.
    explicit Package(const std::vector<ItemSpec>& items,
                     const std::string& files = R"("A.WAV", "No sample file", "B.WAV")",
                     bool withConfig = true, bool configIsATree = true) {
        std::string list;
        for (size_t i = 0; i < items.size(); ++i)
            list += std::string(i ? "," : "") + Item(items[i]);
        std::string entries = R"({"name": "A.WAV", "file": "a"}, {"name": "B.WAV", "file": "b"})";
        // The entry borrows the content of sample A, 100 equal bytes: it is found by name but
        // cannot be read as a tree.
        if (!configIsATree) entries += R"(, {"name": "CarVSTConfig.xmb", "file": "a"})";
        if (withConfig && configIsATree)
            entries = R"({"name": "CarVSTConfig.xmb", "tree": {"name": "Root", "type": "Root", "children": [
                {"name": "SampleFiles", "type": "STRING", "array": true, "values": [)" +
                      files + R"(]}, {"name": "SamplesConfig", "type": "Item", "array": true, "values": [)" +
                      list + "]}]}}," + entries;
        JsonValue manifest;
        std::string error;
        // A constructor cannot use the ASSERT macros, which return from the function, so failures
        // here are recorded and the building goes on.
        EXPECT_TRUE(ParseJson(R"({"entries": [)" + entries + "]}", &manifest, &error)) << error;
        // A folder of this process's own: the test program's shards run at once.
        const std::string dir = testing::TempDir() + "/car_sound_" + std::to_string(getpid());
        // Several packages of one test write the same two files here again, with the same content,
        // so they do not disturb each other.
        std::filesystem::create_directories(dir);
        WriteFile(dir + "/a", 100);
        WriteFile(dir + "/b", 40);
        ContainerPlan plan;
        EXPECT_TRUE(ContainerPlanFromJson(manifest, dir, &plan, &error)) << error;
        EXPECT_TRUE(WriteContainer(plan, &bytes, &error)) << error;
    }
    // The content is of no interest to the tests; the size is, because it becomes the wave size
    // and the fake voice's length.
    static void WriteFile(const std::string& path, size_t size) {
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            const std::vector<char> data(size, 7);
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
        }
    }
    // The entry points into bytes without copying them, so the package has to outlive every use of
    // the entry.
    CPackageEntry Entry() const { return {bytes.data(), uint32_t(bytes.size())}; }
    std::vector<uint8_t> bytes;
};

TEST(CarSoundConfig, ReadsItsSlotsAndKeepsTheSampleFilesAligned) {
    ItemSpec engine;
    ItemSpec twice = engine;
    // Shares slot 0 with the item before it. At 0.5 this flat curve gives 1.0 where the first
    // item's would give 0.5005, so the value tells which of the two was kept.
    twice.curve = "0, 1, 1, 1";
    ItemSpec wheels;
    wheels.id = 35;
    wheels.wave = 2;  // B.WAV: index 1 is "No sample file" and shifts nothing
    wheels.positions = 3;
    ItemSpec none;
    none.id = 5;
    none.wave = 1;  // "No sample file": the slot stays unused
    Package package({engine, twice, wheels, none});
    CCarSoundConfig config;
    ErrorLines errors;
    ASSERT_TRUE(ReadCarSoundConfig(package.Entry(), 1, config));
    // The streamed text is evaluated only when the check fails, and then the list has at least one
    // element, so front() is valid.
    EXPECT_TRUE(errors.texts.empty()) << errors.texts.front();
    const CCarSoundSample& s0 = config.samples[0];
    ASSERT_TRUE(s0.configured);
    EXPECT_EQ(s0.waveSize, 100u);
    EXPECT_EQ(s0.instanceCount, 1);
    EXPECT_FLOAT_EQ(s0.links[0].Evaluate(0.5f), 1.0f) << "the later item of a slot listed twice wins";
    const CCarSoundSample& s35 = config.samples[35];
    ASSERT_TRUE(s35.configured);
    EXPECT_EQ(s35.waveSize, 40u);
    ASSERT_EQ(s35.instanceCount, 2) << "a wheel-pair slot always has two instances";
    // The item lists x 0, 1 and 2 at z 2, but a wheel-pair slot takes none of them: its two
    // instances lie at x 1 and -1 with z 0.
    EXPECT_FLOAT_EQ(s35.positions[0][0], 1);
    EXPECT_FLOAT_EQ(s35.positions[1][0], -1);
    EXPECT_FLOAT_EQ(s35.positions[1][2], 0);
    EXPECT_FLOAT_EQ(s35.positions[1][3], 1);
    EXPECT_FALSE(config.samples[5].configured);
    // Read again from another package, the configuration keeps nothing of the first.
    ItemSpec other;
    other.id = 6;
    Package second({other});
    // The same configuration object is used again on purpose of the check: slots 0 and 35, filled
    // by the first read, must come back unconfigured.
    ASSERT_TRUE(ReadCarSoundConfig(second.Entry(), 2, config));
    EXPECT_FALSE(config.samples[0].configured);
    EXPECT_FALSE(config.samples[35].configured);
    EXPECT_TRUE(config.samples[6].configured);
}

// Data the 43-slot layout cannot hold is refused, with a line saying what, and reads nothing into a slot.
TEST(CarSoundConfig, RefusesWhatTheSlotLayoutCannotHold) {
    struct Case {
        const char* what;
        ItemSpec item;
        const char* logged;
    };
    std::vector<Case> cases;
    ItemSpec big;
    // Slots run from 0 to 42, so 43 is the first number outside.
    big.id = 43;
    cases.push_back({"slot 43", big, "names sample slot 43"});
    ItemSpec five;
    five.id = 7;
    five.positions = 5;
    cases.push_back({"5 positions", five, "lists 5 positions"});
    ItemSpec six;
    six.id = 7;
    six.links = 6;
    cases.push_back({"6 links", six, "6 links"});
    ItemSpec physic;
    physic.id = 7;
    physic.physic = 44;
    cases.push_back({"physic 44", physic, "names physical value 44"});
    for (const Case& c : cases) {
        // Each case has its own package, configuration and log, so a line logged for one cannot
        // satisfy another.
        Package package({c.item});
        CCarSoundConfig config;
        ErrorLines errors;
        // The return value is left unchecked: what counts for these items is the logged line and
        // that no slot was configured.
        ReadCarSoundConfig(package.Entry(), 1, config);
        // Here the failure can occur with no line logged at all, so the message must not reach for
        // the first text blindly.
        EXPECT_TRUE(errors.Has(c.logged)) << c.what << ": " << (errors.texts.empty() ? "" : errors.texts[0]);
        for (const CCarSoundSample& s : config.samples)
            EXPECT_FALSE(s.configured) << c.what;
    }
    // The 43rd physical value is the last one a link may name.
    ItemSpec last;
    // Together with the refused 44 above, this fixes the limit from both sides.
    last.physic = 43;
    Package package({last});
    CCarSoundConfig config;
    ReadCarSoundConfig(package.Entry(), 1, config);
    EXPECT_TRUE(config.samples[0].configured);
}

// The cases fail at successive stages: the first three when the package is opened, the fourth when
// the configuration is looked up by name, the fifth when its bytes are taken as a tree. Each stage
// has its own message.
TEST(CarSoundConfig, ShortOrDamagedPackagesAreRefusedAndSilent) {
    Package good({ItemSpec{}});
    Package noConfig({ItemSpec{}}, "", false);
    Package notATree({ItemSpec{}}, "", true, false);
    struct Case {
        const char* what;
        CPackageEntry entry;
        const char* logged;
    };
    std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + long(good.bytes.size() / 2));
    std::vector<uint8_t> junk(200, 0x41);
    const Case cases[] = {
        {"no package", {nullptr, 0}, "no readable package"},
        {"cut in half", {cut.data(), uint32_t(cut.size())}, "no readable package"},
        {"not a container", {junk.data(), uint32_t(junk.size())}, "no readable package"},
        {"no configuration file", noConfig.Entry(), "holds no readable \"CarVSTConfig.xmb\""},
        {"a configuration that is no tree", notATree.Entry(), "is no data tree"},
    };
    for (const Case& c : cases) {
        CCarSoundConfig config;
        ErrorLines errors;
        // A refusal is complete: false is returned, a line is logged and every slot stays
        // unconfigured, so there is nothing to play.
        EXPECT_FALSE(ReadCarSoundConfig(c.entry, 0x1234, config)) << c.what;
        EXPECT_TRUE(errors.Has(c.logged)) << c.what;
        for (const CCarSoundSample& s : config.samples)
            EXPECT_FALSE(s.configured) << c.what;
    }
}

TEST(CarSoundLink, CurveIsPiecewiseLinearAndHeldAtItsEnds) {
    const float points[] = {0, 0.5f, 1000, 1.5f};
    CCarSoundLink link;
    link.pointCount = 2;
    // The link refers to the array without copying it and reads it as raw bytes, so the array must
    // outlive the link.
    link.points = reinterpret_cast<const uint8_t*>(points);
    // Halfway between the two points: 0.5 + (1.5 - 0.5) x 500 / 1000 = 1.0.
    EXPECT_FLOAT_EQ(link.Evaluate(500), 1.0f);
    EXPECT_FLOAT_EQ(link.Evaluate(2000), 1.5f);
    EXPECT_FLOAT_EQ(link.Evaluate(1000), 1.5f);
    EXPECT_FLOAT_EQ(link.Evaluate(-10), 0.5f);
    // A NaN compares false with every point, so it fits no segment; the expected answer is the
    // first point's value, and not a NaN pitch.
    EXPECT_FLOAT_EQ(link.Evaluate(std::nanf("")), 0.5f);
}

// A configuration read from a package, its player a fake, the block filled by hand.
struct Rig {
    // The configuration holds pointers to this rig's own player and to the block inside it, so a
    // rig must not be copied or moved: the copy's configuration would still drive the old player.
    explicit Rig(const std::vector<ItemSpec>& items) : package(items) {
        EXPECT_TRUE(ReadCarSoundConfig(package.Entry(), 1, config));
        config.player = &player;
        config.block = &player.block;
        player.block.active = 1;
        player.block.constantState = 1;
    }
    // One update of the sound. The events must be detected before the slots are updated, because
    // they last for a single update; the other way round a gear change would reach the slots one
    // step late. Both arguments default to 0, so a plain Step() after a higher gear is a gear
    // down.
    void Step(int32_t gear = 0, float rpm = 0) {
        player.block.gear = gear;
        // Value 0 is the one the default link names, so this number is what runs through the
        // item's curve.
        player.block.values[0] = rpm;
        DetectCarSoundEvents(player.block);
        UpdateCarSoundSamples(config, listener);
    }
    Package package;
    CCarSoundConfig config;
    FakePlayer player;
    // At the origin, which puts the default instance at (0, 0, 2) two metres away.
    kit::Vector4 listener{0, 0, 0, 1};
};

TEST(CarSoundPlayer, ALoopedSlotPlaysWithThePitchOfItsCurve) {
    Rig rig({ItemSpec{}});
    rig.Step(0, 500);
    ASSERT_EQ(rig.player.voices.size(), 1u);
    FakeVoice& v = *rig.player.voices[0];
    EXPECT_EQ(v.plays, 1);
    // 500 lies halfway along the default curve, 0.5 + 0.5 = 1.0. The later steps use inputs
    // outside 0 to 1000, where the end values 1.5 and 0.5 hold.
    EXPECT_FLOAT_EQ(v.pitch, 1.0f);
    EXPECT_EQ(v.loopCount, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v.position[2], 2.0f) << "its place on the car, moved by the car's transform";
    EXPECT_FLOAT_EQ(v.factor, 0.999f) << "the refraction factor is held below 1";
    rig.Step(0, 2000);
    EXPECT_EQ(v.plays, 1) << "a playing voice is not restarted";
    EXPECT_EQ(rig.player.voices.size(), 1u);
    EXPECT_FLOAT_EQ(v.pitch, 1.5f);
    rig.Step(0, -10);
    EXPECT_FLOAT_EQ(v.pitch, 0.5f);
}

TEST(CarSoundPlayer, AGearUpStartsItsTriggerOnceAndSlot38IsNeverPlayed) {
    ItemSpec gear;
    gear.id = 32;
    gear.trigger = 1;
    gear.loop = 0;
    gear.audio = 1;
    gear.curve = "0, 1, 1, 1";
    // Slot 38 would play at once if it were updated: a looped, non-trigger engine-like slot.
    ItemSpec skipped;
    skipped.id = 38;
    Rig rig({gear, skipped});
    // The block starts at gear 0, so this first step is already a rising edge.
    rig.Step(1);
    ASSERT_EQ(rig.player.voices.size(), 1u);
    EXPECT_EQ(rig.player.voices[0]->plays, 1);
    for (int i = 0; i < 5; ++i)
        rig.Step(1);
    EXPECT_EQ(rig.player.voices.size(), 1u) << "holding the gear plays nothing more";
    EXPECT_EQ(rig.player.voices[0]->plays, 1);
    // The player notices the end in its next update: it releases the voice and clears the slot's
    // pointer, which leaves the slot free for another start.
    rig.player.voices[0]->state = 0;  // the one-shot ends
    rig.Step(1);
    EXPECT_EQ(rig.player.voices[0]->release, 1) << "a voice that no longer plays is released";
    EXPECT_EQ(rig.config.samples[32].voices[0], nullptr);
    rig.Step(0);  // a gear down starts slot 33, which has no sample
    rig.Step(2);
    // One voice from the first gear up and one from 0 to 2. The gear down between them added none.
    EXPECT_EQ(rig.player.voices.size(), 2u);
    EXPECT_EQ(rig.config.samples[38].voices[0], nullptr);
}

TEST(CarSoundPlayer, WheelPairInstancesAreStaggeredAlongTheirLoop) {
    ItemSpec wheels;
    wheels.id = 34;
    wheels.positions = 2;
    Rig rig({wheels});
    rig.Step(0, 500);
    ASSERT_EQ(rig.player.voices.size(), 2u);
    // A's 100 frames: instance i seeks to i x 1 / 2 x 100.
    ASSERT_EQ(rig.player.voices[0]->seeks.size(), 1u);
    // The first instance seeks too, to 0 x 1 / 2 x 100 = 0, and the second to 1 x 1 / 2 x 100 =
    // 50, half a loop apart.
    EXPECT_EQ(rig.player.voices[0]->seeks[0], 0u);
    ASSERT_EQ(rig.player.voices[1]->seeks.size(), 1u);
    EXPECT_EQ(rig.player.voices[1]->seeks[0], 50u);
    EXPECT_FLOAT_EQ(rig.player.voices[0]->position[0], 1.0f);
    EXPECT_FLOAT_EQ(rig.player.voices[1]->position[0], -1.0f);
}

TEST(CarSoundPlayer, BeyondClipFarTheVoiceStopsAndComesBackInRange) {
    ItemSpec engine;
    engine.clipFar = 10;
    Rig rig({engine});
    rig.Step(0, 500);
    ASSERT_EQ(rig.player.Playing(), 1);
    // The instance at z 2 is now 18 m away, against a clip far of 10.
    rig.listener = {0, 0, 20, 1};
    rig.Step(0, 500);
    EXPECT_EQ(rig.player.Playing(), 0) << "beyond clip far, whatever its volume";
    EXPECT_EQ(rig.config.samples[0].voices[0], nullptr);
    // The slot remembers that it was playing by asking for a start, and not by going idle. That is
    // what lets it resume below, at 3 m, without any new event.
    EXPECT_EQ(rig.config.samples[0].states[0], CCarSoundSample::kStartRequested);
    rig.listener = {0, 0, 5, 1};
    rig.Step(0, 500);
    EXPECT_EQ(rig.player.Playing(), 1) << "back in range it starts again";
    // The stopped voice was given back, so the restart takes a second one.
    EXPECT_EQ(rig.player.voices.size(), 2u);
}

TEST(CarSoundPlayer, TheWetReverbIsMutedFromTheFirstUpdateAndTheDryGainTendsToOne) {
    Rig rig({ItemSpec{}});
    rig.Step();
    EXPECT_FLOAT_EQ(rig.config.reverbWeight, 0.9f);
    // With w = 0.9 this is 1 - 0.9 + 1 x 0.9 = 1.
    EXPECT_FLOAT_EQ(rig.config.dryGain, 1.0f) << "1 - w + DryGain x w, DryGain 1 without a preset";
    EXPECT_EQ(rig.config.reverbWetMuted, 1);
    EXPECT_FLOAT_EQ(rig.config.wetGain, 0.0f);
    for (int i = 0; i < 100; ++i)
        rig.Step();
    EXPECT_FLOAT_EQ(rig.config.wetGain, 0.0f);
    // The weight has to fall from 0.9 to within 0.0001 of 0 during these updates. The dry gain
    // does not move meanwhile, because 1 - w + 1 x w is 1 for every w.
    EXPECT_NEAR(rig.config.reverbWeight, 0.0f, 1e-4f);
    EXPECT_NEAR(rig.config.dryGain, 1.0f, 1e-4f);
}

TEST(CarSoundPlayer, StoppingEverySlotReleasesEveryVoice) {
    ItemSpec wheels;
    wheels.id = 35;
    Rig rig({ItemSpec{}, wheels});
    rig.Step(0, 500);
    // One for slot 0 and two for slot 35, which is a wheel pair although its item lists a single
    // position.
    ASSERT_EQ(rig.player.voices.size(), 3u);
    // Covers the slots without a sample as well: stopping one of those must do nothing.
    for (int32_t slot = 0; slot < CCarSoundConfig::kSlotCount; ++slot)
        StopCarSoundSample(rig.config, slot);
    for (FakeVoice* v : rig.player.voices) {
        EXPECT_EQ(v->release, 1);
        EXPECT_EQ(v->state, 0u);
    }
    for (const CCarSoundSample& s : rig.config.samples)
        for (oxFxVoice* v : s.voices)
            EXPECT_EQ(v, nullptr);
    StopCarSoundSample(rig.config, 43);  // out of range: nothing
}

// An instance sounds from its place on the car, turned and moved with the car; its volume is the base
// volume times its panel's.
TEST(CarSoundPlayer, AnInstanceIsPlacedOnTheCarAndTakesItsPanelsVolume) {
    ItemSpec raised;
    raised.y = 0.5;
    Rig rig({raised});
    // The car turned a quarter about its up axis (its forward axis z onto x) and moved to (10, 1, 20).
    kit::Transform& t = rig.player.block.transform;
    t.rows[0] = {0, 0, -1, 0};
    t.rows[1] = {0, 1, 0, 0};
    t.rows[2] = {1, 0, 0, 0};
    // The fourth row is the translation: a point is multiplied as a row vector from the left.
    t.rows[3] = {10, 1, 20, 1};
    // The item names panel 0 and has base volume 1, so the voice gets 1 x 0.5 = 0.5.
    rig.player.panelVolumes[0] = 0.5f;
    // The listener sits at the car's origin, about 2.06 m from the instance and inside the clip
    // near of 5, so distance takes nothing off the volume.
    rig.listener = {10, 1, 20, 1};
    rig.Step(0, 500);
    ASSERT_EQ(rig.player.voices.size(), 1u);
    const FakeVoice& v = *rig.player.voices[0];
    // 0.5 x row 1 + 2 x row 2 + row 3 = (0, 0.5, 0) + (2, 0, 0) + (10, 1, 20) = (12, 1.5, 20).
    EXPECT_FLOAT_EQ(v.position[0], 12.0f);  // (0, 0.5, 2) on the car
    EXPECT_FLOAT_EQ(v.position[1], 1.5f);
    EXPECT_FLOAT_EQ(v.position[2], 20.0f);
    EXPECT_FLOAT_EQ(v.volume, 0.5f);
    EXPECT_EQ(std::string(v.name), "S") << "the voice is given the sample's name";
}

// A looped slot plays only above a volume of 0.01; a panel id beyond the player's four panels gives 0.
TEST(CarSoundPlayer, AQuietSlotOrAnUnknownPanelPlaysNothing) {
    ItemSpec quiet;
    // Exactly the threshold, which is not above it; the 0.02 of the third item is.
    quiet.volume = 0.01;
    ItemSpec panel4;
    panel4.id = 1;
    // The valid panels are 0 to 3, so this is the first id beyond them.
    panel4.panel = 4;
    ItemSpec heard;
    heard.id = 2;
    heard.volume = 0.02;
    Rig rig({quiet, panel4, heard});
    rig.Step(0, 500);
    ASSERT_EQ(rig.player.voices.size(), 1u);
    EXPECT_NE(rig.config.samples[2].voices[0], nullptr);
}

// Each event is set for the one update of its edge.
TEST(CarSoundPlayer, EventsAreTheEdgesOfTheGearAndThePartStates) {
    CCarSoundBlock b;
    struct Step {
        int32_t gear;
        uint8_t a, b;
        uint8_t aRose, aFell, bRose, bFell, up, down;
    };
    // One block goes through all rows, so each row's edges depend on the row before. In the
    // second, gear and A rise together; in the third both are held and their events are gone while
    // B rises; then gear and A fall, then B; the last row repeats its predecessor and sets
    // nothing.
    const Step steps[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0, 1, 0}, {1, 1, 1, 0, 0, 1, 0, 0, 0},
        {0, 0, 1, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    int n = 0;
    for (const Step& step : steps) {
        b.gear = step.gear;
        b.stateA = step.a;
        b.stateB = step.b;
        DetectCarSoundEvents(b);
        EXPECT_EQ(b.stateARose, step.aRose) << n;
        EXPECT_EQ(b.stateAFell, step.aFell) << n;
        EXPECT_EQ(b.stateBRose, step.bRose) << n;
        EXPECT_EQ(b.stateBFell, step.bFell) << n;
        EXPECT_EQ(b.gearUp, step.up) << n;
        EXPECT_EQ(b.gearDown, step.down) << n;
        ++n;
    }
}

// At exactly clip far the instance is out of reach; a slot that was not playing stays idle there and does
// not start when the listener comes back.
TEST(CarSoundPlayer, ClipFarIsOutOfReachAndAnIdleTriggerStaysIdle) {
    ItemSpec engine;
    engine.clipFar = 10;
    ItemSpec gear = engine;
    gear.id = 32;
    gear.trigger = 1;
    gear.loop = 0;
    Rig rig({engine, gear});
    rig.listener = {0, 0, 12, 1};  // 10 m from the instance at (0, 0, 2)
    rig.Step(0, 500);
    EXPECT_EQ(rig.player.voices.size(), 0u);
    // The trigger slot had no event, so being out of reach must not turn it into a requested
    // start, as happens to a looped slot that was playing.
    EXPECT_EQ(rig.config.samples[32].states[0], CCarSoundSample::kIdle);
    rig.listener = {0, 0, 0, 1};
    rig.Step(0, 500);
    ASSERT_EQ(rig.player.voices.size(), 1u) << "the engine only";
    EXPECT_EQ(rig.config.samples[32].voices[0], nullptr);
}

// A block that is not active keeps only the first instance of a slot playing.
TEST(CarSoundPlayer, AnInactiveBlockStopsTheOtherInstances) {
    ItemSpec wheels;
    wheels.id = 34;
    Rig rig({wheels});
    rig.Step(0, 500);
    ASSERT_EQ(rig.player.Playing(), 2);
    rig.player.block.active = 0;
    rig.Step(0, 500);
    EXPECT_EQ(rig.player.Playing(), 1);
    EXPECT_EQ(rig.config.samples[34].voices[1], nullptr);
}

// The controller's detach stops all 43 slots: every voice goes back to the audio system, and the sound is
// no longer updated.
TEST(CarSoundPlayer, TheControllersDetachReleasesEveryVoice) {
    ItemSpec wheels;
    wheels.id = 36;
    Package package({ItemSpec{}, wheels});
    CVehiclePhysController controller(nullptr);
    CCarSoundConfig& config = controller.carSoundConfig;
    ASSERT_TRUE(ReadCarSoundConfig(package.Entry(), 1, config));
    // Declared after the controller, the player is destroyed before it. Detach has set the
    // configuration's player pointer to null by then, so no pointer to the dead player is left
    // there.
    FakePlayer player;
    config.player = &player;
    config.block = &player.block;
    player.block.active = 1;
    // The event detection is left out: both slots are looped and start without an event.
    UpdateCarSoundSamples(config, kit::Vector4{0, 0, 0, 1});
    ASSERT_EQ(player.Playing(), 3);
    controller.Detach();
    EXPECT_EQ(player.Playing(), 0);
    for (FakeVoice* v : player.voices)
        EXPECT_EQ(v->release, 1);
    EXPECT_EQ(config.player, nullptr);
}

}  // namespace
