// Volume faders, mix presets with their stack, reverb presets and output routings as read from data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/audio/audio_manager_services.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/audio/mixing/audio_fader.h"
#include "game/audio/mixing/audio_mix_preset.h"
#include "game/audio/mixing/audio_reverb_preset.h"
#include "game/objects/registry/object_banks.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Keeps nothing but the current preset, where null means none. The constructor installs it
// globally, which is how Deactivate, called without a manager, reaches the same pointer that
// SwitchMixPreset is given.
class PresetManager final : public IAudioManagerServices {
  public:
    PresetManager() { SetAudioManagerServices(this); }
    ~PresetManager() override { SetAudioManagerServices(nullptr); }
    CResource* ResolveCurve(CResourceBank*, uint64_t) override { return nullptr; }
    void RegisterController(CAudioController*) override {}
    void UnregisterController(CAudioController*) override {}
    CAudioMixPreset* CurrentMixPreset() override { return current; }
    void SetCurrentMixPreset(CAudioMixPreset* preset) override { current = preset; }
    CAudioMixPreset* current = nullptr;
};

// Turns JSON children into a node by the same steps as real content: text, JSON value, tree,
// binary image. The image belongs to the caller, so the bytes the node was made from stay in place
// after the return.
oxXMBNode Tree(const std::string& children, std::vector<uint8_t>& image) {
    const std::string text = R"({"name": "Record", "type": "Item", "children": [)" + children + "]}";
    JsonValue json;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &json, &error)) << error;
    XmbTree tree;
    EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return oxXMBNode::InitFromBuffer(image.data(), image.size());
}

TEST(VolumeFader, StartsFromTheControllersFaderGain) {
    CAudioController c;
    c.faderGain = 0.8f;
    const struct {
        // Mode 0 takes the volume as the target, 10^(-6/20) = 0.501187. Mode 1 scales it by the
        // controller's present fader gain, 0.501187 * 0.8 = 0.40095. Any other mode in the table
        // leaves the target as it was, here 0.25.
        int32_t mode;
        float target;
    } cases[] = {{0, 0.501187f}, {1, 0.501187f * 0.8f}, {2, 0.25f}, {-1, 0.25f}};
    for (const auto& row : cases) {
        CAudioVolumeFader f;
        f.controller.resolved = &c;
        f.volume.value = -6.0f;
        // Target and elapsed get values that Start would not produce itself, so a target left
        // alone and a clock set back to 0 can both be seen.
        f.target = 0.25f;
        f.elapsed = 3.0f;
        f.Start(row.mode);
        EXPECT_NEAR(f.target, row.target, 1e-5f) << "mode " << row.mode;
        // The fade begins at the gain the controller already has, so starting one makes no jump in
        // level.
        EXPECT_EQ(f.start, 0.8f);
        EXPECT_EQ(f.current, 0.8f);
        EXPECT_EQ(f.elapsed, 0.0f);
    }
}

TEST(VolumeFader, ARelativeFaderOfMinusSixDecibelsHalvesRoughly) {
    CAudioController c;
    c.faderGain = 1.0f;
    CAudioVolumeFader f;
    f.controller.resolved = &c;
    f.volume.value = -6.0f;
    f.Start(1);
    // No timeout was set, and a single step of 0.016 s already lands on the target.
    f.Advance(0.016f);
    float value = 0.0f;
    f.GetValue(value);
    EXPECT_NEAR(value, 0.50119f, 1e-5f);
}

TEST(VolumeFader, MovesLinearlyUntilItsTimeoutThenHoldsTheTarget) {
    CAudioController c;
    c.faderGain = 1.0f;
    CAudioVolumeFader f;
    f.controller.resolved = &c;
    f.volume.value = -20.0f;  // 0.1
    f.timeout.value = 2.0f;
    f.Start(0);
    // The share of the way is elapsed / timeout: 0.5 / 2 = 0.25 gives 0.775, then 1.5 / 2 = 0.75
    // gives 0.325. The third step brings the clock to 2.5 s, past the timeout, and the value stops
    // at 0.1 instead of overshooting.
    f.Advance(0.5f);
    EXPECT_NEAR(f.current, 1.0f - 0.9f * 0.25f, 1e-6f);
    f.Advance(1.0f);
    EXPECT_NEAR(f.current, 1.0f - 0.9f * 0.75f, 1e-6f);
    f.Advance(1.0f);
    EXPECT_NEAR(f.current, 0.1f, 1e-6f);
    f.current = 7.0f;  // past the timeout nothing moves it again
    f.Advance(1.0f);
    EXPECT_EQ(f.current, 7.0f);
}

TEST(VolumeFader, ATimeoutOfZeroOrLessReachesTheTargetOnTheFirstStep) {
    // Neither value can serve as a divisor for the share of the way: 0 has no quotient, and -1
    // would give -0.01 and move away from the target. Both have to count as a finished fade.
    for (float timeout : {0.0f, -1.0f}) {
        CAudioController c;
        CAudioVolumeFader f;
        f.controller.resolved = &c;
        f.volume.value = -6.0f;
        f.timeout.value = timeout;
        f.Start(0);
        f.Advance(0.01f);
        EXPECT_NEAR(f.current, 0.501187f, 1e-5f) << timeout;
    }
}

TEST(VolumeFader, WithoutAControllerItStartsFromOne) {
    CAudioVolumeFader f;
    f.volume.value = -6.0f;
    // Mode 1 needs a controller's gain to scale by. Without one it uses 1, so the relative target
    // equals the plain 0.501187.
    f.Start(1);
    EXPECT_EQ(f.start, 1.0f);
    EXPECT_NEAR(f.target, 0.501187f, 1e-5f);
}

TEST(VolumeFader, TheFaderKindTableHoldsOneKind) {
    CAudioVolumeFader a, b;
    // The kind belongs to the type and not to the instance, so both faders carry index 0. A name
    // that is not in the table gives -1.
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(AudioFaderKindIndex("CAudioVolumeFader"), 0);
    EXPECT_EQ(AudioFaderKindIndex("AnotherFader"), -1);
}

// A preset whose faders live in the test: Apply and Remove work on what the array holds.
struct Preset {
    // Points the preset's fader array at faders the test owns, which must therefore outlive this
    // object.
    Preset(bool stack, std::vector<CAudioVolumeFader*> list) {
        preset.isStack.value = stack;
        storage = list;
        preset.faders.count = preset.faders.capacity = uint32_t(list.size());
        // The array is a contiguous run of faders and not a table of pointers, so only the first
        // address is taken. A longer list works only if its faders follow each other in memory.
        preset.faders.elements = list.empty() ? nullptr : list[0];
    }
    // Runs before the members are destroyed, so the preset's own destructor finds an empty array
    // and not a pointer to faders it does not own.
    ~Preset() {
        preset.faders.elements = nullptr;
        preset.faders.count = preset.faders.capacity = 0;
    }
    CAudioMixPreset preset;
    std::vector<CAudioVolumeFader*> storage;
};

TEST(MixPreset, ApplyHandsEachControllerItsFaderAndRemoveTakesItBack) {
    CAudioController music;
    CAudioVolumeFader faders[2];
    faders[0].controller.resolved = &music;
    faders[0].volume.value = -6.0f;
    faders[1].volume.value = -6.0f;  // no controller: still started and marked
    Preset p(false, {&faders[0]});
    // The helper was handed one pointer and counted 1. The second fader sits right behind the
    // first in the same C array, so raising the count is enough to include it.
    p.preset.faders.count = p.preset.faders.capacity = 2;
    p.preset.mode.value = 1;
    p.preset.Apply();
    EXPECT_TRUE(p.preset.applied);
    EXPECT_EQ(music.fader, &faders[0]);
    EXPECT_TRUE(faders[0].active);
    EXPECT_TRUE(faders[1].active);
    EXPECT_NEAR(faders[0].target, 0.501187f, 1e-5f);
    p.preset.AdvanceFaders(0.1f);
    EXPECT_NEAR(faders[0].current, 0.501187f, 1e-5f);
    p.preset.Remove();
    EXPECT_FALSE(p.preset.applied);
    EXPECT_EQ(music.fader, nullptr);
    EXPECT_FALSE(faders[0].active);
    // A value no fade would reach here, so any step taken after Remove would show.
    faders[0].current = 0.3f;
    p.preset.AdvanceFaders(0.1f);
    EXPECT_EQ(faders[0].current, 0.3f) << "an inactive fader does not advance";
}

TEST(MixPreset, StackedPresetsGiveThePlaceBackWhenTheTopOneGoes) {
    PresetManager manager;
    CAudioController music;
    CAudioVolumeFader fa, fb;
    fa.controller.resolved = &music;
    fb.controller.resolved = &music;
    // Both faders drive the same controller, which has room for one fader pointer. That makes the
    // pointer show which preset is in force.
    Preset a(true, {&fa}), b(true, {&fb});
    SwitchMixPreset(manager, &a.preset);
    // Switching takes the first preset out of force, but as the new one is a stack preset it keeps
    // the old one in its previous pointer.
    SwitchMixPreset(manager, &b.preset);
    EXPECT_EQ(manager.current, &b.preset);
    EXPECT_FALSE(a.preset.applied);
    EXPECT_EQ(b.preset.previous, &a.preset);
    EXPECT_EQ(music.fader, &fb);
    // Going away, the top preset applies its previous one again and clears the link. The lower
    // preset has nothing beneath it, so its own Deactivate below ends with no current preset.
    b.preset.Deactivate();
    EXPECT_EQ(manager.current, &a.preset);
    EXPECT_TRUE(a.preset.applied);
    EXPECT_FALSE(b.preset.applied);
    EXPECT_EQ(b.preset.previous, nullptr);
    EXPECT_EQ(music.fader, &fa);
    a.preset.Deactivate();
    EXPECT_EQ(manager.current, nullptr);
    EXPECT_EQ(music.fader, nullptr);
}

TEST(MixPreset, DeactivatingAPresetThatIsNotCurrentChangesNothing) {
    PresetManager manager;
    CAudioVolumeFader fa, fb;
    Preset a(false, {&fa}), b(false, {&fb});
    SwitchMixPreset(manager, &a.preset);
    // This preset is neither current nor stacked under the current one, so the manager's pointer
    // and the other preset's faders must stay untouched.
    b.preset.Deactivate();
    EXPECT_EQ(manager.current, &a.preset);
    EXPECT_TRUE(a.preset.applied);
    EXPECT_TRUE(fa.active);
}

TEST(MixPreset, APresetStackedUnderTheCurrentOneLeavesTheStackWhenItGoes) {
    PresetManager manager;
    CAudioVolumeFader fa, fb;
    Preset a(true, {&fa}), b(true, {&fb});
    SwitchMixPreset(manager, &a.preset);
    SwitchMixPreset(manager, &b.preset);
    // The lower preset goes while the upper one still links to it. It has to take itself out of
    // that link; otherwise the upper one's Deactivate would apply a preset that is gone.
    a.preset.Deactivate();  // its bank goes first
    EXPECT_EQ(manager.current, &b.preset);
    EXPECT_TRUE(b.preset.applied);
    EXPECT_EQ(b.preset.previous, nullptr);
    b.preset.Deactivate();
    EXPECT_EQ(manager.current, nullptr) << "the gone preset is never applied again";
    EXPECT_FALSE(a.preset.applied);
}

TEST(MixPreset, SwitchingToNoneHandsAStackPresetsPlaceBack) {
    PresetManager manager;
    CAudioVolumeFader fa, fb;
    Preset a(false, {&fa}), b(true, {&fb});
    SwitchMixPreset(manager, &a.preset);
    SwitchMixPreset(manager, &a.preset);  // already current: nothing
    EXPECT_TRUE(a.preset.applied);
    SwitchMixPreset(manager, &b.preset);
    // Asking for none while a stack preset is current means stepping back to its previous one.
    // Only the next such call, made with a plain preset current, really ends with none.
    SwitchMixPreset(manager, nullptr);
    EXPECT_EQ(manager.current, &a.preset);
    EXPECT_TRUE(a.preset.applied);
    SwitchMixPreset(manager, nullptr);
    EXPECT_EQ(manager.current, nullptr) << "a plain preset hands nothing back";
    EXPECT_FALSE(a.preset.applied);
}

// Stands in for the object banks while data is read: every lookup finds nothing, and memory comes
// from blocks that live as long as this object.
class NoBanks final : public CObjectBanks {
  public:
    NoBanks() { SetObjectBanks(this); }
    ~NoBanks() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // The elements are 64-bit words, so the block is at least eight times the size asked for,
        // zeroed and aligned for 8-byte fields. A request for 24 bytes gets 40 words, or 320
        // bytes. The extra 16 keep a request for 0 from returning an empty block.
        blocks.emplace_back(bytes + 16);
        return blocks.back().data();
    }
    // When the outer vector grows, the inner ones are moved and keep their storage, so addresses
    // handed out earlier remain valid.
    std::vector<std::vector<uint64_t>> blocks;
};

TEST(MixPreset, ReadsItsFadersFromData) {
    // Declared before the preset and so destroyed after it, which keeps the blocks alive for as
    // long as the preset may refer to them.
    NoBanks banks;
    std::vector<uint8_t> image;
    CAudioMixPreset preset;
    preset.Load(
        nullptr,
        Tree(
            R"({"name": "IsStack", "type": "BOOL", "value": true}, {"name": "Mode", "type": "SINT32", "value": 1},
        {"name": "Faders", "type": "CAudioVolumeFader", "array": true, "values": [{"children": [
            {"name": "Controller", "type": "UINT64", "value": "0x4143544C00000002"}, {"name": "Volume", "type": "FLOAT", "value": -6},
            {"name": "Timeout", "type": "FLOAT", "value": 2}]}]})",
            image));
    EXPECT_TRUE(preset.isStack.value);
    EXPECT_EQ(preset.mode.value, 1);
    // An assertion that stops the test, because the lines after it read element 0.
    ASSERT_EQ(preset.faders.count, 1u);
    // Only the id can be compared, since these banks find no object to resolve it to.
    EXPECT_EQ(preset.faders.elements[0].controller.id, 0x4143544C00000002ull);
    EXPECT_EQ(preset.faders.elements[0].volume.value, -6.0f);
    EXPECT_EQ(preset.faders.elements[0].timeout.value, 2.0f);
    preset.Clear();
}

TEST(ReverbPreset, DefaultsAndTheTwoEmbeddedRecords) {
    std::vector<uint8_t> image;
    CAudioReverbPreset preset;
    preset.Load(nullptr, Tree(R"({"name": "WetGain", "type": "FLOAT", "value": -12},
        {"name": "Reverberation", "type": "Reverb", "children": [{"name": "DecayTime", "type": "FLOAT", "value": 1.5},
            {"name": "IsFilterLowPass", "type": "BOOL", "value": true}]})",
                              image));
    // The dry gain is absent from the data and keeps its default of 0 dB, which is full level. The
    // early reflections are absent as a whole and keep -80 dB, a gain of 0.0001.
    EXPECT_EQ(preset.dryGain.value, 0.0f);
    EXPECT_EQ(preset.wetGain.value, -12.0f);
    const CAudioEarlyReflections& early = preset.earlyReflections.record;
    EXPECT_EQ(early.gainFirst.value, -80.0f);
    EXPECT_EQ(early.gainLast.value, -80.0f);
    EXPECT_EQ(early.complexity.value, 0);
    const CAudioReverberation& late = preset.reverberation.record;
    // A record given in part keeps the defaults of its other fields: room size and gain stay,
    // while the decay time and the filter flag come from the data.
    EXPECT_EQ(late.roomSize.value, 1.0f);
    EXPECT_EQ(late.gain.value, -80.0f);
    EXPECT_EQ(late.decayTime.value, 1.5f);
    EXPECT_TRUE(late.isFilterLowPass.value);
}

TEST(OutputRouting, AnAbsentOutputTypeIsTwo) {
    std::vector<uint8_t> image;
    CAudioOutputRouting routing;
    routing.Read(nullptr, Tree(R"({"name": "Routing", "type": "ResourceRef", "array": true, "values": [
        {"children": [{"name": "rsc", "type": "UINT64", "value": "0x52545400000001"}, {"name": "rscType", "type": "UINT32", "value": 1685}]}]})",
                               image));
    // The data holds no output type, so 2 is the field's default, while the routing's id is taken
    // from the item's "rsc" child.
    EXPECT_EQ(routing.outputType.value, 2);
    EXPECT_EQ(routing.routing.id, 0x52545400000001ull);
}

}  // namespace
