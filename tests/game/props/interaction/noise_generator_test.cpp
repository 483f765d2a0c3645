// The noise generator's commands: 0 toggles, 30 and 31 start and stop without a second effect, others pass.
#include "game/props/interaction/noise_generator.h"

#include <gtest/gtest.h>

#include "game/objects/doors/stimulus_fx.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// The noise record and the generator are both members, tied by pointer, so a test can set the
// record directly and watch the generator answer from it.
class NoiseGeneratorTest : public ObjectModelTest {
  protected:
    NoiseGeneratorTest() {
        generator.classDesc = &CNoiseGenerator::s_ClassDesc;
        generator.noise = &noise;
    }
    // The destructor body runs before the members are destroyed, so the generator goes away with
    // no pointer to a record it does not own.
    ~NoiseGeneratorTest() override { generator.noise = nullptr; }
    // Sends one command with no sender and gives back the handler's answer: 1 for a command it
    // takes, 0 for one it passes on.
    int32_t Command(int32_t word) {
        CMsgAHPA message(word);
        return generator.OnMsgAHPA(nullptr, message);
    }
    CStimulusFx noise;
    CNoiseGenerator generator;
};

TEST_F(NoiseGeneratorTest, CommandZeroTwiceStartsThenStopsTheNoise) {
    EXPECT_FALSE(generator.NoiseGeneratorSwitchedOn());
    EXPECT_EQ(Command(0), 1);
    EXPECT_TRUE(generator.NoiseGeneratorSwitchedOn());
    EXPECT_EQ(Command(0), 1);
    EXPECT_FALSE(generator.NoiseGeneratorSwitchedOn());
}

TEST_F(NoiseGeneratorTest, StartAndStopChangeNothingWhenAlreadyThere) {
    struct Case {
        bool before;
        int32_t command;
        bool after;
        int32_t answer;
    } cases[] = {{false, 30, true, 1},  {true, 30, true, 1}, {true, 31, false, 1},
                 {false, 31, false, 1}, {true, 5, true, 0},  {false, 32, false, 0}};
    for (const Case& c : cases) {
        // The starting state is written straight into the record, so no case depends on an earlier
        // command having worked.
        noise.active = c.before ? 1 : 0;
        EXPECT_EQ(Command(c.command), c.answer) << c.command;
        EXPECT_EQ(generator.NoiseGeneratorSwitchedOn(), c.after) << c.command;
    }
}

// The running noise posts its stimulus around the generator once each interval, none once stopped.
TEST_F(NoiseGeneratorTest, ARunningNoisePostsItsStimulusAtTheGenerator) {
    // Statics, because a lambda without captures can still reach them. They keep their values
    // between runs in one process, hence the reset below.
    static int posted = 0;
    static float radius = 0.0f;
    posted = 0;
    CStimulusFx::SetPoster([](const AiStimulusRecord& record) {
        ++posted;
        radius = record.radius;
        return true;
    });
    noise.stimulusRadius = 15.0f;
    Command(30);
    // The two updates make 2.1 s together and bring a single post. The 3.0 s after the stop bring
    // none.
    noise.Update(generator, 1.0f);
    noise.Update(generator, 1.1f);
    EXPECT_EQ(posted, 1);
    EXPECT_FLOAT_EQ(radius, 15.0f);
    Command(31);
    noise.Update(generator, 3.0f);
    EXPECT_EQ(posted, 1);
    // The poster is shared by the whole class, so it is taken out before another test can reach
    // this lambda.
    CStimulusFx::SetPoster(nullptr);
}

TEST_F(NoiseGeneratorTest, WithoutANoiseRecordCommandsAreAnsweredAndNothingRuns) {
    generator.noise = nullptr;
    EXPECT_EQ(Command(0), 1);
    EXPECT_FALSE(generator.NoiseGeneratorSwitchedOn());
}

}  // namespace
}  // namespace zorva::test
