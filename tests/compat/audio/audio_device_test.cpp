#include "compat/audio/audio_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace compat {
namespace {

TEST(SpeakerLayout, EachConfigurationOpensItsChannelsAndMask) {
    struct Case {
        SpeakerConfig speakers;
        int channels;
        uint32_t mask;
    };
    const Case cases[] = {
        {SpeakerConfig::Headphone, 2, 0x3},
        {SpeakerConfig::Stereo, 2, 0x3},
        {SpeakerConfig::Mono, 1, 0x4},
        {SpeakerConfig::Quad, 2, 0x33},
        {SpeakerConfig::Surround, 2, 0x107},
        {SpeakerConfig::FivePointOne, 6, 0x3F},
        {SpeakerConfig::SevenPointOne, 8, 0x63F},
        {SpeakerConfig::SevenPointOneSurround, 8, 0x63F},
        {SpeakerConfig::DirectOut, 1, 0},
    };
    for (const Case& c : cases) {
        SpeakerLayout layout = LayoutOfSpeakers(c.speakers);
        EXPECT_EQ(layout.channels, c.channels) << int(c.speakers);
        EXPECT_EQ(layout.mask, c.mask) << int(c.speakers);
    }
}

// The capture device notifies once per block boundary its play cursor crosses, and keeps the blocks
// written; a block that would leave the buffer is refused.
TEST(CaptureAudioDevice, NotifiesAtBlockBoundariesAndKeepsBlocks) {
    CaptureAudioDevice device(SpeakerConfig::Stereo);
    ASSERT_EQ(device.Open(48000, 6).channels, 2);
    ASSERT_TRUE(device.Play());
    device.Advance(1000);
    EXPECT_FALSE(device.WaitNotification(0));
    device.Advance(24);
    EXPECT_TRUE(device.WaitNotification(0));
    EXPECT_EQ(device.PlayCursor(), 4096u);
    device.Advance(3 * 1024);  // wraps to the start
    EXPECT_EQ(device.PlayCursor(), 0u);

    const int16_t samples[4] = {1, -2, 3, -4};
    EXPECT_TRUE(device.WriteBlock(16384 - 8, samples, 8));
    EXPECT_FALSE(device.WriteBlock(16384 - 4, samples, 8));
    auto blocks = device.Written(true);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].offset, 16384u - 8);
    EXPECT_EQ(blocks[0].samples, std::vector<int16_t>(samples, samples + 4));
    EXPECT_EQ(device.WrittenCount(), 0u);
}

TEST(CaptureAudioDevice, RefusedOrLost) {
    CaptureAudioDevice device;
    device.SetRefuseOpen(true);
    EXPECT_EQ(device.Open(48000, 2).channels, 0);
    device.SetRefuseOpen(false);
    EXPECT_EQ(device.Open(48000, 2).channels, 6);
    device.SetLost(true);
    EXPECT_TRUE(device.Lost());
    EXPECT_FALSE(device.Play());
}

// A driver SDL does not have: the device says which one failed and SDL's reason; with the dummy driver it
// opens and has no reason to give.
TEST(SdlAudioDevice, ABogusDriverSaysWhichDriverFailedAndWhy) {
    const char* was = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = was ? was : "";
    setenv("SDL_AUDIODRIVER", "bogus", 1);
    std::unique_ptr<AudioDevice> device = MakeSdlAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Open(48000, 2).channels, 0);
    EXPECT_STREQ(device->DriverName(), "none");
    EXPECT_EQ(std::string(device->Failure()),
              "audio driver \"bogus\" (SDL_AUDIODRIVER) failed: Audio target 'bogus' not available");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(device->Open(48000, 2).channels, 2);
    EXPECT_STREQ(device->DriverName(), "dummy");
    EXPECT_STREQ(device->Failure(), "");
    device.reset();
    if (was)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace compat
