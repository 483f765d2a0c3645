// The handicap manager read from a data tree made in the test: a hero whose life percentage the test sets,
// effect resources it names by id, and the messages and sounds the effects send and play, recorded.
#include "game/hero/life/hero_handicaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/core/progress/cheats.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/fx_resource.h"
#include "game/objects/registry/object_host.h"
#include "game/postfx/setups/fx_entries.h"
#include "game/postfx/setups/video_setups.h"
#include "game/resources/global_game_data.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Loads a handicap manager from data written in the test and checks what its slots, picture
// effects, messages and sounds do. Make turns JSON text into a binary image and loads it into a
// new manager with a settable hero and recording hooks. SetupFor can then hang effect entries on a
// slot's layer, after which a test starts handicaps or reports health and lets Run advance the
// time. Live, Stored, SentTexts and Played read the outcome. The bound frame time and the recorded
// lists are shared state, so Make must come before SetupFor and Run.
class TestHero final : public CActorEntity {
  public:
    float GetLifePercent() const override { return life; }
    float life = 100.0f;
};

// Effect ids 1 to 4 are the four sounds of a level.
class SoundWorld final : public CEntityWorld {
  public:
    SoundWorld() { SetEntityWorld(this); }
    ~SoundWorld() override { SetEntityWorld(nullptr); }
    // Id n gives sounds[n - 1], so id 3 gives sounds[2]. The lower bound matters because the id is
    // unsigned: 0 - 1 would wrap to a huge index. Ids outside 1 to 4 give null.
    const CFxResource* FindFxResource(CResourceBank*, uint64_t id) override {
        return id >= 1 && id <= 4 ? &sounds[id - 1] : nullptr;
    }
    CFxResource sounds[4];
};

// The text is copied, so a record does not depend on how long the sender's string lives. The
// receiver is kept as a bare pointer, for comparison by address.
struct Sent {
    CEntity* to;
    std::string text;
};
// The recorders are free functions without access to the fixture, so their lists live at file
// level. SetUp empties them, or one test's records would count in the next.
std::vector<Sent> g_sent;
std::vector<const CFxResource*> g_played;

void RecordMessage(CEntity*, CEntity* to, const char* text) {
    g_sent.push_back({to, text});
}
// Returns false and leaves the handle untouched, so no effect ever counts as started. Tests
// therefore count the requests to play a sound.
bool RecordSound(const CFxResource& resource, oxFxHandle&) {
    g_played.push_back(&resource);
    return false;
}

// std::to_string writes six decimals, so 0.25 becomes 0.250000 and anything finer is lost before
// the manager reads it.
std::string Float(const char* name, float value) {
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}
std::string U64(const char* name, uint64_t value) {
    return std::string(R"({"name": ")") + name + R"(", "type": "UINT64", "value": )" + std::to_string(value) +
           "}";
}

// A "HandicapSetup" element of the kind with the keys of its "then" node, shown in layer 25 (no scenario
// row: the test reads the setup's values itself).
std::string Layer(int kind, const std::string& then = "") {
    // The kind goes into both type names and into the "if" list. The "then" text is pasted in
    // unchanged, so it must be JSON elements already joined by commas, with none at either end.
    const std::string k = std::to_string(kind);
    return R"({"children": [{"name": "Layer_Index", "type": "SINT32", "value": 25}, {"name": "CustomSetup",)"
           R"( "type": "VIRTUAL", "value": {"name": "", "type": "Custom)" +
           k + R"(", "children": [{"name": "if", "type": "SINT32", "array": true, "values": [)" + k +
           R"(]}, {"name": "then", "type": "Then)" + k + R"(", "children": [)" + then + "]}]}}]}";
}
// A layer whose "if" lists no kind.
std::string LayerWithoutKind() {
    return R"({"children": [{"name": "Layer_Index", "type": "SINT32", "value": 25}, {"name": "CustomSetup",)"
           R"( "type": "VIRTUAL", "value": {"name": "", "type": "CustomNone", "children": [{"name": "if", "type":)"
           R"( "SINT32", "array": true, "values": []}]}}]})";
}
std::string Level(float threshold, float lifetime, bool sounds = true) {
    std::string out = R"({"children": [)" + Float("start_effect_life_percent_threshold", threshold) + ", " +
                      Float("effect_lifetime", lifetime);
    // Key i gets id i + 1, which SoundWorld resolves to sounds[i]. The sound constants of the
    // level class can therefore index both the keys and the sounds. Without sounds the four keys
    // are absent altogether.
    if (sounds)
        for (uint64_t i = 0; i < 4; ++i)
            out += ", " + U64(CLowHealthPulseLevel::kSoundKeys[i], i + 1);
    return out + "]}";
}
std::string Levels(const std::vector<std::string>& levels) {
    std::string out = R"({"name": "CustomLevelSetup", "type": "Level", "array": true, "values": [)";
    for (size_t i = 0; i < levels.size(); ++i)
        out += (i ? ", " : "") + levels[i];
    return out + "]}";
}

// Holds everything the manager points to, so that it outlives the manager within one test.
class Handicaps : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host gets the addresses, not the values, so a test that assigns dt changes the frame
        // time from then on. TearDown must unbind them before the fixture goes away.
        BindObjectHost(&dt, &paused, nullptr);
        g_sent.clear();
        g_played.clear();
        g_GameData.tipsEntityToNotify.entity = &tips;
    }
    void TearDown() override {
        // A test that never called Make has no manager. Otherwise the manager ends first, while
        // the host, the tips entity and the world are still in place.
        if (manager) {
            manager->Term();
            manager->Release();
        }
        g_GameData.tipsEntityToNotify.entity = nullptr;
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    // Each entry of layers is one element of the setup array, in slot-independent order. The extra
    // text becomes further children of the manager's own node, beside that array, and needs no
    // leading comma.
    CHeroHandicapManager& Make(const std::vector<std::string>& layers, const std::string& extra = "") {
        std::string text = R"({"name": "HandicapManager", "type": "HandicapManager", "children": [)"
                           R"({"name": "HandicapSetup", "type": "Layer", "array": true, "values": [)";
        for (size_t i = 0; i < layers.size(); ++i)
            text += (i ? ", " : "") + layers[i];
        text += "]}" + (extra.empty() ? "" : ", " + extra) + "]}";
        JsonValue value;
        XmbTree tree;
        std::string error;
        // The fatal ASSERT macros only work in functions returning void, so a helper that returns
        // a reference has to use EXPECT.
        EXPECT_TRUE(ParseJson(text, &value, &error)) << error;
        EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
        manager = std::make_unique<CHeroHandicapManager>();
        manager->Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        // The owner and both recorders are set before Init and Reset, so whatever those two send
        // or play is recorded as well.
        manager->owner = &hero;
        manager->sendMessage = RecordMessage;
        manager->fxFactory = RecordSound;
        manager->Init(nullptr);
        manager->Reset();
        return *manager;
    }
    // A setup with entries of the types, given to the slot's layer.
    CVideoSetup& SetupFor(CHandicapSlot& slot, std::initializer_list<EVideoEffectType> types) {
        // An entry sits at the index of its effect type, which is how Live and Stored find it
        // again. Types not listed here get no entry from this call.
        for (EVideoEffectType type : types)
            setup.entries[static_cast<int32_t>(type)] = CFxEntryFactory(static_cast<int32_t>(type));
        EXPECT_NE(slot.layer, nullptr);
        if (slot.layer) slot.layer->videoSetup = &setup;
        return setup;
    }
    // The result is dereferenced unchecked, so ask only for a type already given to SetupFor, with
    // the parameter class that belongs to it. The same holds for Stored.
    template <class Params>
    Params& Live(EVideoEffectType type) {
        return *dynamic_cast<Params*>(setup.Entry(static_cast<int32_t>(type))->live);
    }
    template <class Params>
    Params& Stored(EVideoEffectType type) {
        return *dynamic_cast<Params*>(setup.Entry(static_cast<int32_t>(type))->stored);
    }
    // Makes one update per dt, rounded up: Run(0.3f) at 0.1 makes three. The small margin keeps
    // rounding in the summed time from adding a further update.
    void Run(float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            manager->Update();
    }
    std::vector<std::string> SentTexts() const {
        std::vector<std::string> out;
        for (const Sent& sent : g_sent)
            out.push_back(sent.text);
        return out;
    }
    int Played(int sound) const {
        int count = 0;
        // Compares addresses, since each sound of the world is a distinct object; a match adds 1.
        for (const CFxResource* resource : g_played)
            count += resource == &world.sounds[sound];
        return count;
    }

    // Members are destroyed in reverse order. The world comes first so that it stays registered
    // while the others exist, and the manager last so that it goes before the hero, the setup and
    // the image.
    SoundWorld world;
    TestHero hero;
    CEntity tips;
    CVideoSetup setup;
    float dt = 0.1f;
    bool paused = false;
    // The bytes the data node is built over. Kept as a member so that they last beyond Make.
    std::vector<uint8_t> image;
    std::unique_ptr<CHeroHandicapManager> manager;
};

TEST_F(Handicaps, StartingAnActiveSlotAddsIntensityAndDurationClampedToOneAndEndsItsDecay) {
    CHeroHandicapManager& m = Make({});
    // The first second of decay takes 0.7 to 0.6. The second start then gives 0.6 + 0.7 = 1.3,
    // clamped to 1, and a duration of 2 + 3 = 5.
    m.StartHandicap(kHandicapPlain, 0.7f, 2.0f, 1.0f, 0.5f);
    m.StartDecay(kHandicapPlain, 0.1f);
    Run(1.0f);
    const CHandicapSlot& slot = m.slots[kHandicapPlain];
    EXPECT_NEAR(slot.intensity, 0.6f, 1e-4f);
    m.StartHandicap(kHandicapPlain, 0.7f, 3.0f, 9.0f, 9.0f);
    EXPECT_EQ(slot.active, 1);
    EXPECT_FLOAT_EQ(slot.intensity, 1.0f);
    EXPECT_FLOAT_EQ(slot.duration, 5.0f);
    EXPECT_NEAR(slot.elapsed, 1.0f, 1e-4f) << "a restart keeps the time run";
    EXPECT_EQ(slot.decaying, 0);
    EXPECT_EQ(slot.stopAtZero, 0);
    EXPECT_FLOAT_EQ(slot.paramA, 1.0f) << "A and B stay those of the first start";
    // The time run goes from 1.0 to 4.9, still within 5. The next two updates bring it to 5.1 and
    // past the end.
    Run(3.9f);
    EXPECT_EQ(slot.active, 1);
    Run(0.2f);
    EXPECT_EQ(slot.active, 0) << "stopped once the five seconds were exceeded";
    EXPECT_EQ(slot.kind, kHandicapKinds);
}

TEST_F(Handicaps, ASlotEndsOnlyOnceItsTimeExceedsItsDuration) {
    // Steps of 0.5 add up exactly in binary, so the elapsed time is truly equal to the duration
    // after two updates and the strict comparison is what gets tested.
    dt = 0.5f;
    CHeroHandicapManager& m = Make({});
    m.StartHandicap(kHandicapPlain, 1.0f, 1.0f, 1.0f, 1.0f);
    Run(1.0f);
    EXPECT_EQ(m.slots[kHandicapPlain].active, 1) << "elapsed 1.0 of 1.0";
    Run(0.5f);
    EXPECT_EQ(m.slots[kHandicapPlain].active, 0);
}

TEST_F(Handicaps, ADurationOfZeroNeverEndsTheSlotAndADecayToZeroStopsIt) {
    CHeroHandicapManager& m = Make({});
    m.StartHandicap(kHandicapRun, 0.5f, 0.0f, 1.0f, 1.0f);
    // With a duration of 0 the elapsed time is not even counted, so it still reads 0 after 100
    // seconds.
    Run(100.0f);
    EXPECT_EQ(m.slots[kHandicapRun].active, 1);
    EXPECT_FLOAT_EQ(m.slots[kHandicapRun].elapsed, 0.0f);
    m.StartDecay(kHandicapRun, 1.0f);
    // At 1.0 per second, 0.5 falls to 0.1 after four updates. Two more would take it below zero,
    // which ends the slot.
    Run(0.4f);
    EXPECT_NEAR(m.slots[kHandicapRun].intensity, 0.1f, 1e-4f);
    Run(0.2f);
    EXPECT_EQ(m.slots[kHandicapRun].active, 0);
}

TEST_F(Handicaps, ARunningSlotShowsItsSetupInItsScenarioLayer) {
    std::string layer = Layer(0);
    // The first "25" in the text is the layer index, so this moves the setup to layer 3, where the
    // checks below look for it.
    layer.replace(layer.find("25"), 2, "3");
    CHeroHandicapManager& m = Make({layer});
    SetupFor(m.slots[0], {EVideoEffectType::Bloom});
    m.StartHandicap(kHandicapPlain, 1.0f, 0.0f, 1.0f, 0.5f);
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(3), &setup);
    m.StopHandicap(kHandicapPlain, false);
    EXPECT_EQ(g_VideoSetupManager.LayerSetup(3), nullptr);
    EXPECT_FLOAT_EQ(g_VideoSetupManager.layers[3].blend, 0.5f) << "B is the fade time";
}

TEST_F(Handicaps, TheNoHandicapCheatStartsNothing) {
    CHeroHandicapManager& m = Make({});
    CCheat* cheat = nullptr;
    for (int32_t i = 0; i < g_CheatManager.Count(); ++i)
        if (g_CheatManager.Cheat(i).id == CheatManager::kNoHandicap) cheat = &g_CheatManager.Cheat(i);
    ASSERT_NE(cheat, nullptr);
    // The cheat table is global, so the state is put back before the check; a failing check cannot
    // leave the cheat on for other tests.
    cheat->state = true;
    m.StartHandicap(kHandicapPlain, 1.0f, 0.0f, 1.0f, 1.0f);
    cheat->state = false;
    EXPECT_EQ(m.slots[kHandicapPlain].active, 0);
}

TEST_F(Handicaps, LayersBindToTheSlotOfTheirKindTheLaterOneWinning) {
    // Kinds 9 and -3 have no slot, yet their layers stay in the list and keep their place. Kind 4
    // appears at 0 and 3, and the slot ends up with index 3.
    CHeroHandicapManager& m = Make({Layer(4, Float("Decrease_Speed", 2.0f)), Layer(9), Layer(-3),
                                    Layer(4, Float("Decrease_Speed", 3.0f)), Layer(2), LayerWithoutKind()});
    ASSERT_EQ(m.layers.size(), 6u);
    EXPECT_EQ(m.layers[5].params->kind, -1) << "no kind listed";
    EXPECT_EQ(m.slots[kHandicapBlur].layer, &m.layers[3]);
    auto* blur = static_cast<CDecreaseEffectParams*>(GetHandicapParamsOfKind(m.slots[kHandicapBlur], 4));
    ASSERT_NE(blur, nullptr);
    EXPECT_FLOAT_EQ(blur->decreaseSpeed, 3.0f);
    EXPECT_EQ(GetHandicapParamsOfKind(m.slots[kHandicapBlur], 5), nullptr) << "parameters of another kind";
    EXPECT_EQ(m.layers[1].params->kind, 9) << "an unknown kind keeps plain parameters";
    EXPECT_EQ(m.slots[kHandicapBlurAlt].layer, nullptr);
    auto* acid = static_cast<CSpitParams*>(GetHandicapParamsOfKind(m.slots[kHandicapAcidSpit], 2));
    ASSERT_NE(acid, nullptr);
    // The kind 2 layer was written with an empty "then", so these two are the default values.
    EXPECT_FLOAT_EQ(acid->severityAdded, 0.6f);
    EXPECT_FLOAT_EQ(acid->remindTipsAfter, 6.0f);
}

TEST_F(Handicaps, ThePulseLevelIsTheTightestThresholdAtOrAboveTheLifeTheLaterOnTies) {
    // Thresholds by index are 33, 60, 60 and 20. For a life of 50 both 60s qualify and the later
    // one, index 2, wins; 20.5 is just above 20 and so falls to 33, index 0.
    CHeroHandicapManager& m =
        Make({Layer(3, Levels({Level(33, 1), Level(60, 2), Level(60, 3), Level(20, 4)}))});
    auto* pulse = static_cast<CLowHealthPulseParams*>(GetHandicapParamsOfKind(m.slots[3], 3));
    ASSERT_NE(pulse, nullptr);
    ASSERT_EQ(pulse->levels.size(), 4u);
    const struct {
        float life;
        int level;  // -1: none
    } cases[] = {{10, 3}, {20, 3}, {20.5f, 0}, {33, 0}, {50, 2}, {60, 2}, {61, -1}};
    for (const auto& c : cases) {
        const CLowHealthPulseLevel* level = pulse->LevelFor(c.life);
        EXPECT_EQ(level ? static_cast<int>(level - pulse->levels.data()) : -1, c.level) << "life " << c.life;
    }
}

TEST_F(Handicaps, LowHealthStartsThePulseWithItsFadeInAndTriggerAndRisingLifeStopsItWithTheFadeOut) {
    // The duration is 10 + 0.5 = 10.5 seconds. The level is chosen by the hero's life percentage,
    // which the test sets, while the life system passed in keeps its defaults.
    CHeroHandicapManager& m =
        Make({Layer(3, Float("TimeTransitionIn", 0.5f) + ", " + Levels({Level(60, 10)}))});
    SetupFor(m.slots[3], {EVideoEffectType::Colorize});
    CHeroLifeSystem life;
    hero.life = 50.0f;
    m.OnHealthChanged(life);
    const CHandicapSlot& slot = m.slots[kHandicapLowHealth];
    ASSERT_EQ(slot.active, 1);
    EXPECT_FLOAT_EQ(slot.duration, 10.5f) << "the level's lifetime and the transition in";
    EXPECT_FLOAT_EQ(slot.intensity, 0.0f);
    EXPECT_EQ(Played(CLowHealthPulseLevel::kFadeIn), 1);
    // A second start would add up like any other slot's, so the unchanged 10.5 below shows that
    // the repeated report is ignored.
    m.OnHealthChanged(life);
    EXPECT_EQ(SentTexts(), std::vector<std::string>{"TM trigger=6661"})
        << "the same level starts nothing again";
    EXPECT_FLOAT_EQ(slot.duration, 10.5f);
    EXPECT_EQ(g_sent[0].to, &hero);
    Run(0.1f);
    EXPECT_FLOAT_EQ(Live<CFxColorizeParams>(EVideoEffectType::Colorize).Intensity, 1.0f);
    EXPECT_FLOAT_EQ(Stored<CFxColorizeParams>(EVideoEffectType::Colorize).Intensity, 1.0f);
    EXPECT_GE(Played(CLowHealthPulseLevel::kLoop), 1);
    Run(1.5f);
    EXPECT_FLOAT_EQ(Live<CFxColorizeParams>(EVideoEffectType::Colorize).Intensity, 1.0f)
        << "without PulseActivate the screen stays black and white";
    EXPECT_EQ(Played(CLowHealthPulseLevel::kFadeOut), 0);
    hero.life = 80.0f;
    // No health report is made here: the update itself reads the hero's life, finds no level for
    // 80 and stops the pulse.
    Run(0.1f);
    EXPECT_EQ(slot.active, 0);
    EXPECT_EQ(Played(CLowHealthPulseLevel::kFadeOut), 1);
    EXPECT_EQ(SentTexts(), (std::vector<std::string>{"TM trigger=6661", "TM trigger=6662"}));
    hero.life = 50.0f;
    m.OnHealthChanged(life);
    EXPECT_EQ(slot.active, 1) << "falling to the level again starts the pulse again";
}

TEST_F(Handicaps, ResetStopsThePulseQuietlyWithOneStopTriggerAndNoFadeOutSound) {
    CHeroHandicapManager& m = Make({Layer(3, Levels({Level(60, -1)}))});
    CHeroLifeSystem life;
    hero.life = 40.0f;
    m.OnHealthChanged(life);
    ASSERT_EQ(m.slots[kHandicapLowHealth].active, 1);
    EXPECT_FLOAT_EQ(m.slots[kHandicapLowHealth].duration, -1.0f) << "a negative lifetime has no end by time";
    Run(30.0f);
    EXPECT_EQ(m.slots[kHandicapLowHealth].active, 1);
    // The second Reset finds the slot already stopped and must not send 6662 again.
    m.Reset();
    m.Reset();
    EXPECT_EQ(m.slots[kHandicapLowHealth].active, 0);
    EXPECT_EQ(SentTexts(), (std::vector<std::string>{"TM trigger=6661", "TM trigger=6662"}));
    EXPECT_EQ(Played(CLowHealthPulseLevel::kFadeOut), 0);
}

TEST_F(Handicaps, ALevelWithoutSoundsSendsNoTrigger) {
    CHeroHandicapManager& m = Make({Layer(3, Levels({Level(60, 5, false)}))});
    CHeroLifeSystem life;
    hero.life = 40.0f;
    m.OnHealthChanged(life);
    // The slot itself still starts: the missing sounds silence only the triggers, both at the
    // start and at the stop.
    EXPECT_EQ(m.slots[kHandicapLowHealth].active, 1);
    m.Reset();
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(Handicaps, ThePulseCyclesThroughItsFourPhasesAndShowsNothingWhileTheControlsAreSuspended) {
    std::string level = Level(60, 100);
    // The level text ends in "]}", so inserting two characters before the end puts the new key
    // inside its list of children.
    level.insert(level.size() - 2, R"(, {"name": "PulseActivate", "type": "BOOL", "value": true})");
    CHeroHandicapManager& m = Make({Layer(3, Levels({level}))});
    SetupFor(m.slots[3], {EVideoEffectType::Colorize});
    CHeroLifeSystem life;
    hero.life = 40.0f;
    m.OnHealthChanged(life);
    // BW 1 s, to colour 1 s, colour 2 s, back 1 s: the clock at 0.5, 1.5, 3.0, 4.5, then 0.7 past its return.
    const struct {
        // Seconds are added to the case before, not counted from the start. The last case brings
        // the clock to 5.7, which is 0.7 into the second round of five seconds, in black and white
        // again.
        float seconds;
        float intensity;
    } cases[] = {{0.5f, 1.0f}, {1.0f, 0.5f}, {1.5f, 0.0f}, {1.5f, 0.5f}, {1.2f, 1.0f}};
    for (const auto& c : cases) {
        Run(c.seconds);
        EXPECT_NEAR(Live<CFxColorizeParams>(EVideoEffectType::Colorize).Intensity, c.intensity, 1e-3f)
            << "after " << c.seconds;
    }
    // One update later the clock is still in the black and white phase, so the 0 comes from the
    // suspended controls and not from the cycle.
    m.queries.controlsSuspended = [](const CActorEntity&) { return true; };
    Run(0.1f);
    EXPECT_FLOAT_EQ(Live<CFxColorizeParams>(EVideoEffectType::Colorize).Intensity, 0.0f);
}

TEST_F(Handicaps, ASpitStainsTheEyesFadesAndClearsTheSecondWhileStainedSendingNoFirstTip) {
    CHeroHandicapManager& m = Make(
        {Layer(2, Float("Severity_Added_Per_Ratz_Spit", 0.25f) + ", " + Float("Base_Severity_Decay", 0.5f) +
                      ", " + Float("Duration_With_Acid_To_Remind_Tips", 0.25f))});
    SetupFor(m.slots[2],
             {EVideoEffectType::Colorize, EVideoEffectType::Distortion, EVideoEffectType::GlobalBlur});
    // Two spits of 0.25 add up to 0.5. Only the first meets clear eyes, so only one tip is sent.
    m.OnAcidSpit();
    m.OnAcidSpit();
    const CHandicapSlot& slot = m.slots[kHandicapAcidSpit];
    EXPECT_FLOAT_EQ(slot.intensity, 0.5f);
    EXPECT_EQ(SentTexts(), std::vector<std::string>{"TIP=RatzSpitAcidInEyes_First"});
    EXPECT_EQ(g_sent[0].to, &tips);
    Run(0.1f);
    EXPECT_EQ(slot.decaying, 1);
    const float i = slot.intensity;
    EXPECT_NEAR(i, 0.5f, 1e-5f) << "the decay starts with the first update";
    // With an intensity of 0.5 the colour and blur weights are its root, about 0.71, while the
    // distortion goes with the square: 0.2 * 0.25 = 0.05 for the main factor and 0.8 * 0.25 = 0.2
    // for the detail.
    EXPECT_NEAR(Live<CFxColorizeParams>(EVideoEffectType::Colorize).Intensity, std::sqrt(i), 1e-5f);
    EXPECT_NEAR(Live<CFxDistortionParams>(EVideoEffectType::Distortion).MainDistortionFactor, 0.2f * i * i,
                1e-5f);
    EXPECT_NEAR(Stored<CFxDistortionParams>(EVideoEffectType::Distortion).DetailDistortionFactor,
                0.8f * i * i, 1e-5f);
    EXPECT_NEAR(Live<CFxGlobalBlurParams>(EVideoEffectType::GlobalBlur).AlphaFix, std::sqrt(i), 1e-5f);
    // At 0.4 seconds the reminder time of 0.25 has passed, and the reminder has been sent once,
    // not with each update after it.
    Run(0.3f);
    EXPECT_EQ(SentTexts(),
              (std::vector<std::string>{"TIP=RatzSpitAcidInEyes_First", "TIP=RatzSpitAcidInEyes_Reminder"}));
    // At 0.5 per second the stain needs ten updates after the first, 1.1 seconds in all; this run
    // reaches 1.4.
    Run(1.0f);
    EXPECT_EQ(slot.active, 0);
    EXPECT_EQ(g_sent.back().text, "TIP=RatzSpitAcidInEyes_Cleared");
    m.OnAcidSpit();
    EXPECT_EQ(g_sent.back().text, "TIP=RatzSpitAcidInEyes_First") << "clear eyes take the first tip again";
}

TEST_F(Handicaps, ClosedEyesClearTheBloodFasterAndItWritesNoGlobalBlur) {
    // A base decay of 0 leaves the closed eyes as the only cause of the loss. It acts from the
    // first update on, so three updates take 0.3.
    CHeroHandicapManager& m = Make({Layer(6, Float("Base_Severity_Decay", 0.0f))});
    SetupFor(m.slots[6], {EVideoEffectType::Colorize, EVideoEffectType::GlobalBlur});
    // A marker value: it must still be there at the end, although the setup has a blur entry that
    // could be written.
    Live<CFxGlobalBlurParams>(EVideoEffectType::GlobalBlur).AlphaFix = 0.25f;
    m.queries.eyesClosure = [](const CActorEntity&) { return 0.5f; };
    m.OnBloodSpit();
    EXPECT_EQ(SentTexts(), std::vector<std::string>{"TIP=HumanzBloodSpitInEyes_First"});
    Run(0.3f);
    EXPECT_NEAR(m.slots[kHandicapBloodSpit].intensity, 0.3f, 1e-4f) << "0.6 less 1.0 per second";
    EXPECT_FLOAT_EQ(Live<CFxGlobalBlurParams>(EVideoEffectType::GlobalBlur).AlphaFix, 0.25f);
}

TEST_F(Handicaps, TheBlursFadeOnTheirSquaredIntensityTheSecondAtSixTenths) {
    CHeroHandicapManager& m = Make({Layer(5, Float("Decrease_Speed", 0.5f))});
    SetupFor(m.slots[5], {EVideoEffectType::Colorize, EVideoEffectType::RadialBlur});
    CEntity target;
    m.StartBlurTowards(&target);
    // The blurs need the parameters of their layer to start, unlike the plain and run handicaps,
    // which other tests start with no layers at all.
    EXPECT_EQ(m.slots[kHandicapBlur].active, 0) << "kind 4 has no layer";
    m.StartBlurTowardsAlt(&target);
    EXPECT_EQ(Live<CFxRadialBlurParams>(EVideoEffectType::RadialBlur).Target(), &target);
    Run(0.2f);
    // Of the two updates only the second takes 0.5 * 0.1 = 0.05 from the full intensity. The
    // colour weight is then 0.9025 * 0.6, about 0.54.
    const float i = 0.95f;  // the decay starts with the first update
    EXPECT_NEAR(m.slots[kHandicapBlurAlt].intensity, i, 1e-4f);
    EXPECT_NEAR(Live<CFxColorizeParams>(EVideoEffectType::Colorize).Intensity, i * i * 0.6f, 1e-4f);
    EXPECT_NEAR(Stored<CFxRadialBlurParams>(EVideoEffectType::RadialBlur).Alpha, i * i, 1e-4f);
}

TEST_F(Handicaps, ThePlainKindsForceTheBloomOnWeighingTheirIntensity) {
    CHeroHandicapManager& m = Make({Layer(1)});
    SetupFor(m.slots[1], {EVideoEffectType::Bloom});
    m.StartHandicap(kHandicapRun, 0.5f, 0.0f, 1.0f, 1.0f);
    Run(0.1f);
    const CFxBloomParams& bloom = Live<CFxBloomParams>(EVideoEffectType::Bloom);
    EXPECT_FLOAT_EQ(bloom.AlphaFix, 0.55f);
    EXPECT_EQ(bloom.flags & CFxParams::kActive, CFxParams::kActive);
}

TEST_F(Handicaps, TheRunHandicapStartsAtLowHealthAndStopsOnlyOnAHealingTreatment) {
    // The ratio is a key of the manager itself, not of a layer. It is compared with the health of
    // the life system passed in, a fraction, and not with the hero's life percentage.
    CHeroHandicapManager& m = Make({}, Float("HealthRatioForRunHandicap", 0.5f));
    CHeroLifeSystem life;
    life.health = 0.6f;
    m.OnHealthChanged(life);
    EXPECT_EQ(m.slots[kHandicapRun].active, 0);
    // Health equal to the ratio already starts the handicap.
    life.health = 0.5f;
    m.OnHealthChanged(life);
    EXPECT_EQ(m.slots[kHandicapRun].active, 1);
    life.health = 0.7f;
    // Health is above the ratio here, but that alone does not stop the slot; the flag passed as
    // true does.
    m.OnHealthRestored(life, false);
    EXPECT_EQ(m.slots[kHandicapRun].active, 1);
    m.OnHealthRestored(life, true);
    EXPECT_EQ(m.slots[kHandicapRun].active, 0);
}

TEST_F(Handicaps, TheQuiverBlendsTowardsItsDrawnAnglesAndTurnsTheViewForward) {
    // Equal blend speeds leave nothing to chance in the rate: 5 per second at 0.1 seconds a frame
    // moves the position by 0.5, so each blend takes two calls.
    CHeroHandicapManager& m =
        Make({}, R"({"name": "CompQuiveringAimingRandom", "type": "Random", "children": [)" +
                     Float("MinValue", 10.0f) + ", " + Float("MaxValue", 0.0f) + ", " +
                     Float("MinBlendSpeed", 5.0f) + ", " + Float("MaxBlendSpeed", 5.0f) + "]}");
    EXPECT_FLOAT_EQ(m.quiverRate, 5.0f);
    Vec4 out{};
    m.QuiverAim(nullptr, out);  // position 0.5 of a blend from 0 to 0
    EXPECT_NEAR(out.z, 1.0f, 1e-5f);
    m.QuiverAim(nullptr, out);  // position 1: the first targets drawn
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(m.quiverTarget[i], 0.0f) << "between the two values, given reversed";
        EXPECT_LE(m.quiverTarget[i], 10.0f);
    }
    m.QuiverAim(nullptr, out);
    m.QuiverAim(nullptr, out);  // the current angles reach the targets; the next ones are drawn from there
    // Copied because the next call moves the current angles on. The new blend must start exactly
    // here, or the aim would jump.
    const float reached[2] = {m.quiverCurrent[0], m.quiverCurrent[1]};
    EXPECT_FLOAT_EQ(m.quiverFrom[0], reached[0]);
    m.QuiverAim(nullptr, out);  // halfway
    EXPECT_NEAR(m.quiverCurrent[0], 0.5f * (m.quiverFrom[0] + m.quiverTarget[0]), 1e-4f);
    EXPECT_NEAR(m.quiverCurrent[1], 0.5f * (m.quiverFrom[1] + m.quiverTarget[1]), 1e-4f);
    EXPECT_NEAR(out.x * out.x + out.y * out.y + out.z * out.z, 1.0f, 1e-4f);
    // The angles are in degrees. Turning the forward axis by both leaves the product of their
    // cosines in z, for example about 0.97 when both are 10.
    const float a = m.quiverCurrent[0] * 3.14159265f / 180.0f, b = m.quiverCurrent[1] * 3.14159265f / 180.0f;
    EXPECT_NEAR(out.z, std::cos(a) * std::cos(b), 0.05f) << "the forward axis turned by the two angles";
    // The position stands at 0.5 from the call before. An unlocked call would take it to 1 and
    // change the direction.
    m.queries.quiverLocked = [](const CActorEntity&) { return true; };
    const Vec4 before = out;
    m.QuiverAim(nullptr, out);
    EXPECT_FLOAT_EQ(m.quiverPosition, 0.5f) << "a locked quiver does not move";
    EXPECT_EQ(out.x, before.x);
}

}  // namespace
