// Audio controllers: the gain and pitch products along the parent chain, the group names, and activation
// through the audio manager's list.
#include "game/audio/mixing/audio_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/audio/audio_manager_services.h"

namespace {

// Links a chain of controllers child first: chain[i]'s parent is chain[i + 1].
void Link(std::vector<CAudioController>& chain) {
    // Comparing i + 1 with the size keeps an empty vector out of the loop, where size() - 1 would
    // wrap around. The last controller gets no parent and is the root. The links are raw pointers
    // into the vector, so it must not grow after this call.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        chain[i].parent.id = 0x100 + i;
        chain[i].parent.resolved = &chain[i + 1];
    }
}

TEST(AudioController, ConstructedWithItsDefaults) {
    CAudioController c;
    EXPECT_EQ(c.group.value, -1);
    EXPECT_EQ(c.volume.value, 0.0f);
    EXPECT_EQ(c.motionPitchFactorShare.value, 1.0f);
    EXPECT_EQ(c.isMusic.value, 0);
    EXPECT_EQ(c.pauseFilter.value, 0u);
    EXPECT_EQ(c.fader, nullptr);
    // These are factors and not decibels, so 1 is their neutral value, while the volume above is
    // in decibels and neutral at 0.
    for (float factor : {c.faderGain, c.pitchFactorA, c.gainFactorB, c.gainFactorC, c.motionPitchFactor})
        EXPECT_EQ(factor, 1.0f);
    EXPECT_FALSE(c.mute);
}

struct ChainCase {
    const char* what;
    int mutedAt;  // -1: none
    float gain;
    float pitch;
};

TEST(AudioController, GainAndPitchMultiplyAlongTheParentChain) {
    // Three controllers: -6 dB with fader 0.5, 0 dB with B 0.8 and pitch A 2, +6 dB with C 0.25 and motion
    // pitch 0.5. The caller starts at gain 0.9, pitch 1.5.
    const float full = 0.9f * std::pow(10.0f, -0.3f) * 0.5f * 0.8f * std::pow(10.0f, 0.3f) * 0.25f;
    // The volumes of -6 dB and +6 dB cancel out, so the unmuted gain is 0.9 * 0.5 * 0.8 * 0.25 =
    // 0.09.
    const ChainCase cases[] = {
        {"no controller muted", -1, full, 1.5f * 2.0f * 0.5f},
        {"the first muted: gain 0, the pitch still takes every factor", 0, 0.0f, 1.5f * 2.0f * 0.5f},
        {"a parent muted", 1, 0.0f, 1.5f * 2.0f * 0.5f},
        {"the root muted", 2, 0.0f, 1.5f * 2.0f * 0.5f},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CAudioController> chain(3);
        Link(chain);
        chain[0].volume.value = -6.0f;
        chain[0].faderGain = 0.5f;
        chain[1].gainFactorB = 0.8f;
        chain[1].pitchFactorA = 2.0f;
        chain[2].volume.value = 6.0f;
        chain[2].gainFactorC = 0.25f;
        chain[2].motionPitchFactor = 0.5f;
        // The sign is tested before the cast, since -1 as a size_t would index far past the chain.
        if (c.mutedAt >= 0) chain[size_t(c.mutedAt)].mute = true;
        float gain = 0.9f, pitch = 1.5f;
        // Both arguments are read and written: the caller's 0.9 and 1.5 are multiplied in place,
        // starting from the child and going up.
        chain[0].ComputeGainAndPitch(gain, pitch);
        EXPECT_NEAR(gain, c.gain, 1e-6f);
        EXPECT_NEAR(pitch, c.pitch, 1e-6f);
    }
}

TEST(AudioController, AnUnresolvedParentEndsTheChain) {
    std::vector<CAudioController> chain(2);
    chain[0].volume.value = -6.0f;
    // An id alone does not make a link. The walk needs the resolved pointer, so the -20 dB of
    // chain[1] stays out and the gain is 10^(-6/20) = 0.501187, not a tenth of that.
    chain[0].parent.id = 0x42;  // named, never found
    chain[1].volume.value = -20.0f;
    float gain = 1.0f, pitch = 1.0f;
    chain[0].ComputeGainAndPitch(gain, pitch);
    EXPECT_NEAR(gain, 0.501187f, 1e-5f);
    EXPECT_EQ(pitch, 1.0f);
}

TEST(AudioController, AChainThatLoopsBackTakesEachControllerOnce) {
    std::vector<CAudioController> chain(2);
    Link(chain);
    // This closes the ring 0 -> 1 -> 0. A walk that ended only at a null parent would never
    // return; going round twice would give gain 0.251 and pitch 4 instead of 0.501 and 2.
    chain[1].parent.resolved = &chain[0];
    chain[0].volume.value = -6.0f;
    chain[1].pitchFactorA = 2.0f;
    float gain = 1.0f, pitch = 1.0f;
    chain[0].ComputeGainAndPitch(gain, pitch);
    EXPECT_NEAR(gain, 0.501187f, 1e-5f);
    EXPECT_EQ(pitch, 2.0f);
}

TEST(AudioController, GroupNames) {
    const struct {
        int32_t group;
        const char* name;
    } cases[] = {{0, "MASTER"},           {1, "MUSIC"},          {5, "SFX"},        {12, "SFX_FIRE"},
                 {16, "SFX_LIFE_SYSTEM"}, {17, "SFX_FRONT_END"}, {18, "UNDEFINED"}, {-1, "UNDEFINED"},
                 {INT32_MIN, "UNDEFINED"}};
    // The rows take both ends of the named range, 0 and 17, and the first value past it, 18. -1
    // matters because it is the group a new controller starts with.
    for (const auto& c : cases)
        EXPECT_STREQ(AudioGroupName(c.group), c.name) << c.group;
}

// Installs itself as the global manager for as long as it lives, and logs joins and leaves in one
// list so that a test can check their order as well as their number.
class ListingManager final : public IAudioManagerServices {
  public:
    ListingManager() { SetAudioManagerServices(this); }
    ~ListingManager() override { SetAudioManagerServices(nullptr); }
    CResource* ResolveCurve(CResourceBank*, uint64_t) override { return nullptr; }
    void RegisterController(CAudioController* c) override { events.push_back({true, c}); }
    void UnregisterController(CAudioController* c) override { events.push_back({false, c}); }
    CAudioMixPreset* CurrentMixPreset() override { return nullptr; }
    void SetCurrentMixPreset(CAudioMixPreset*) override {}
    struct Event {
        bool registered;
        CAudioController* controller;
        // The vector comparison in the activation test needs this equality; it matches both the
        // flag and the controller's address.
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
};

TEST(AudioController, ActivationJoinsTheManagersListAndDeactivationLeavesIt) {
    ListingManager manager;
    CAudioController a, b;
    a.Activate();
    b.Activate();
    a.Deactivate();
    EXPECT_EQ(manager.events, (std::vector<ListingManager::Event>{{true, &a}, {true, &b}, {false, &a}}));
}

// No manager is installed here, which holds because ListingManager clears the global pointer in
// its destructor. Both calls must get past the null pointer.
TEST(AudioController, WithoutAManagerActivationDoesNothing) {
    CAudioController a;
    a.Activate();
    a.Deactivate();
    EXPECT_EQ(AudioManagerServices(), nullptr);
}

}  // namespace
