// Timelines: movies written with the content tool's writer, run by the player's update at 20 frames per
// second (0.05 s a frame), read back through the clip tree, the variables and the library's log.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/flash/actions/actions.h"
#include "engine/flash/drawing/paths.h"
#include "engine/flash/player/player.h"
#include "support/thread_roles.h"
#include "tests/engine/flash/flash_fixture.h"

namespace zorva::test {
namespace {

using tools::VmfActions;
using tools::VmfMovie;
using tools::VmfPlace;
using tools::VmfTimeline;

// One frame at 20 frames per second. Updating by exactly this much lets the tests count updates as
// frames.
constexpr float kFrame = 0.05f;

VmfPlace PlaceAt(uint16_t depth, uint16_t character, const char* name) {
    VmfPlace p;
    p.depth = depth;
    p.characterId = character;
    // A null name leaves the placement unnamed, as for the shapes, which no test looks up by path.
    if (name) p.name = name;
    return p;
}

// "name = name + 1" on the clip the stream runs on.
VmfActions Count(const char* name) {
    VmfActions a;
    // The name is pushed twice because 0x1C turns the upper copy into the variable's value, 0x0A
    // adds 1 to it, and 0x1D stores the sum under the copy left below. An unset variable counts as
    // 0, so the first run stores 1.
    a.Push({VmfActions::Str(name), VmfActions::Str(name)})
        .Op(0x1C)
        .Push({VmfActions::Num(1)})
        .Op(0x0A)
        .Op(0x1D);
    return a;
}

class Timeline : public ::testing::Test {
  protected:
    void Load(const VmfMovie& movie) {
        // A second Load in one test builds the new player before the old block is let go, and clip
        // pointers taken from the old one are dead afterwards.
        block_ = std::make_unique<PlayerBlock>(WriteMovie(movie));
        ASSERT_NE(block_->handle, nullptr);
        // Borrowed from block_, so it has to be renewed with each Load.
        p_ = block_->player();
    }
    void Tick(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            flash::Player::Update(block_->handle, 0, kFrame, 0.0f);
    }
    // Paths start at the root; a clip that is not on the lists gives null, which the tests use to
    // see that one was removed.
    flash::Sprite* Clip(const char* path) { return flash::FindClip(&p_->root, path); }
    int Var(const char* path) { return flash::Player::GetVariableInt(block_->handle, path); }
    std::string Text(const char* path) {
        char text[64];
        return flash::Player::GetVariableText(block_->handle, path, text, sizeof text) ? text : "<none>";
    }

    std::unique_ptr<PlayerBlock> block_;
    flash::Player* p_ = nullptr;
};

// Root: "kid" (three frames) placed on frame 1, "late" (two frames) on frame 4; frame 3 and 4 count their
// actions, frame 5 stops.
VmfMovie RewindMovie() {
    VmfMovie movie;
    movie.highestCharacterId = 2;
    // The pools have room to spare for the two clips, so what the rewind test sees comes from the
    // seek and not from a refused placement.
    movie.spriteInstances = 4;
    movie.displayEntries = 8;
    VmfTimeline& kid = movie.root.Sprite(1, 4);
    kid.ShowFrame().ShowFrame().ShowFrame();
    VmfTimeline& late = movie.root.Sprite(2, 4);
    late.ShowFrame().ShowFrame();
    VmfActions stop;
    stop.Op(0x07);
    movie.root.Place(PlaceAt(1, 1, "kid")).ShowFrame();
    movie.root.ShowFrame();
    movie.root.Actions(Count("f3")).ShowFrame();
    movie.root.Place(PlaceAt(2, 2, "late")).Actions(Count("f4")).ShowFrame();
    movie.root.Actions(stop).ShowFrame();
    return movie;
}

TEST_F(Timeline, ARewindKeepsTheClipsThatExistedAtTheTargetFrame) {
    Load(RewindMovie());
    // Five updates bring the root to frame 5, where its stop action holds it while the kid is sent
    // to a frame of its own below.
    Tick(5);
    ASSERT_EQ(p_->root.currentFrame, 5);
    flash::Sprite* kid = Clip("kid");
    flash::Sprite* late = Clip("late");
    ASSERT_NE(kid, nullptr);
    ASSERT_NE(late, nullptr);
    // Ids are kept beside the pointers because a pool may give a new clip the address of an old
    // one; an id tells the two apart.
    const uint32_t kidId = kid->instanceId;
    const uint32_t lateId = late->instanceId;
    kid->SetFloatProperty(0, 30.0f);
    flash::Player::SetPathVariableString(block_->handle, "/kid:hp", "7");
    // Goto on a clip counts frames from 1, whereas GotoFrame below counts from 0: there 1 means
    // frame 2 and 3 means frame 4.
    kid->Goto(3, false);
    Tick();  // kid reaches its frame 3 and stays
    ASSERT_EQ(kid->currentFrame, 3);
    EXPECT_EQ(Var("f3"), 1);
    EXPECT_EQ(Var("f4"), 1);

    flash::Player::GotoFrame(block_->handle, "", 1, false);  // gotoAndStop(2)
    Tick();
    EXPECT_EQ(p_->root.currentFrame, 2);
    // Frame 2 comes after the kid's placement on frame 1, so the seek must keep the very same clip
    // with its frame, variable and position.
    EXPECT_EQ(Clip("kid"), kid);
    EXPECT_EQ(kid->instanceId, kidId);
    EXPECT_EQ(kid->currentFrame, 3);
    EXPECT_EQ(Text("/kid:hp"), "7");
    EXPECT_FLOAT_EQ(kid->GetFloatProperty(*p_, 0), 30.0f);
    // "late" is placed on frame 4 and so does not exist at frame 2.
    EXPECT_EQ(Clip("late"), nullptr);

    flash::Player::GotoFrame(block_->handle, "", 3, false);  // gotoAndStop(4): frame 3 passed over
    Tick();
    EXPECT_EQ(p_->root.currentFrame, 4);
    late = Clip("late");
    ASSERT_NE(late, nullptr);
    // The comparison uses the saved id, since the old clip is gone; a larger id proves that a new
    // instance was made.
    EXPECT_GT(late->instanceId, lateId);
    EXPECT_EQ(late->GetIntProperty(*p_, 4), 1);  // its own frame 1 shown
    EXPECT_EQ(Var("f3"), 1);                     // a seek runs no actions of the frames it passes
    EXPECT_EQ(Var("f4"), 2);                     // and those of its target
}

TEST_F(Timeline, ScriptSetPropertiesSurviveTheTimelinesMoves) {
    VmfMovie movie;
    movie.highestCharacterId = 1;
    VmfTimeline& kid = movie.root.Sprite(1, 2);
    kid.ShowFrame();
    VmfPlace first = PlaceAt(1, 1, "kid");
    first.translate = std::make_pair(100.0f, 0.0f);
    movie.root.Place(first).ShowFrame();
    // Frames 2, 3 and 4 each shift the clip by another 100 units, so every later update has a
    // timeline move that could overwrite what the script set.
    for (float x : {200.0f, 300.0f, 400.0f}) {
        VmfPlace move;
        move.depth = 1;
        // A move changes the entry already on the depth, so it names no character.
        move.move = true;
        move.translate = std::make_pair(x, 0.0f);
        movie.root.Place(move).ShowFrame();
    }
    Load(movie);
    Tick();
    flash::Sprite* clip = Clip("kid");
    ASSERT_NE(clip, nullptr);
    // Set between frames 1 and 2, so the move of frame 2 is the first that could undo it.
    clip->SetFloatProperty(6, 50.0f);
    Tick();
    EXPECT_FLOAT_EQ(clip->GetFloatProperty(*p_, 6), 50.0f);
    EXPECT_FLOAT_EQ(clip->local.matrix.tx, 200.0f);  // the position follows the timeline
    clip->SetFloatProperty(0, 7.0f);
    Tick();
    // Property 0 is in pixels and the matrix in twentieths: 7 * 20 = 140. Frame 3's move to 300 is
    // not applied.
    EXPECT_FLOAT_EQ(clip->local.matrix.tx, 140.0f);  // until a script sets it
    EXPECT_FLOAT_EQ(clip->GetFloatProperty(*p_, 6), 50.0f);
    // The root adds no offset of its own, so the entry's world position equals the clip's local
    // one.
    EXPECT_FLOAT_EQ(p_->root.displayList.AtDepth(1)->world.matrix.tx, 140.0f);
}

TEST_F(Timeline, CurrentFrameReadsAsThePlayerShowsIt) {
    VmfMovie movie;
    VmfActions read;
    // 0x22 takes property number 4 and the target "" from the stack, leaving the clip's frame
    // number, which 0x1D stores under "cf".
    read.Push({VmfActions::Str("cf"), VmfActions::Str(""), VmfActions::Num(4)}).Op(0x22).Op(0x1D);
    movie.root.ShowFrame().ShowFrame().Actions(read).ShowFrame().ShowFrame().ShowFrame();
    Load(movie);
    Tick(3);
    EXPECT_EQ(p_->root.GetIntProperty(*p_, 4), 3);  // between updates
    // The same property read from inside the frame's actions is one behind, since the frame is not
    // yet shown while they run.
    EXPECT_EQ(Var("cf"), 2);                        // in frame 3's own actions
    // The state is set by hand to check the other case: a stopped clip reports its frame number as
    // it stands, without the step back.
    p_->root.playState = flash::kStopped;
    p_->root.currentFrame = 1;
    EXPECT_EQ(p_->root.GetIntProperty(*p_, 4), 1);
}

TEST_F(Timeline, AOneFrameClipStartsStoppedAndAGotoToItsFrameStartsNoSeek) {
    VmfMovie movie;
    movie.highestCharacterId = 2;
    // The two clips differ in their number of frames alone, so the different play states below
    // come from that.
    movie.root.Sprite(1, 2).ShowFrame();
    movie.root.Sprite(2, 2).ShowFrame().ShowFrame();
    movie.root.Place(PlaceAt(1, 1, "one")).Place(PlaceAt(2, 2, "two")).ShowFrame().ShowFrame();
    Load(movie);
    Tick();
    ASSERT_NE(Clip("one"), nullptr);
    EXPECT_EQ(Clip("one")->playState, flash::kStopped);
    EXPECT_EQ(Clip("two")->playState, flash::kPlaying);
    flash::Sprite* two = Clip("two");
    // The target is the frame the clip is already on, so there is nothing to seek.
    two->Goto(two->currentFrame, false);
    EXPECT_FALSE(two->seeking);
}

TEST_F(Timeline, AStoppedClipsChildrenKeepPlaying) {
    VmfMovie movie;
    movie.highestCharacterId = 1;
    movie.root.Sprite(1, 2).ShowFrame().ShowFrame().ShowFrame().ShowFrame();
    VmfActions stop;
    stop.Op(0x07);
    movie.root.Place(PlaceAt(1, 1, "kid")).Actions(stop).ShowFrame().ShowFrame();
    Load(movie);
    Tick();
    ASSERT_EQ(p_->root.playState, flash::kStopped);
    Tick(2);
    // Three updates have left the root on frame 1, while the kid has gone on to the last of its
    // four frames.
    EXPECT_EQ(p_->root.currentFrame, 1);
    EXPECT_EQ(Clip("kid")->currentFrame, 4);
}

TEST_F(Timeline, LimitsRefuseAndSaySoOnce) {
    FlashLog log;
    VmfMovie movie;
    movie.highestCharacterId = 2;
    movie.displayEntries = 64;
    // Both pools hold more than 32, so the nesting limit is met before either pool runs out.
    movie.spriteInstances = 40;
    // Clip 1 places itself: each level makes the next one in the same update.
    movie.root.Sprite(1, 2).Place(PlaceAt(1, 1, "in")).ShowFrame();
    movie.root.Place(PlaceAt(1, 1, "in")).ShowFrame();
    Load(movie);
    Tick(2);
    int nested = 0;
    for (const auto& line : log.lines)
        nested += line.find("Clips nested more than 32 deep") != std::string::npos;
    EXPECT_EQ(nested, 1);

    VmfMovie many;
    many.highestCharacterId = 1;
    // Three clips are placed against two display entries and one clip, which oversteps both pools
    // in a single frame.
    many.displayEntries = 2;
    many.spriteInstances = 1;
    many.root.Sprite(1, 2).ShowFrame();
    many.root.Place(PlaceAt(1, 1, "a")).Place(PlaceAt(2, 1, "b")).Place(PlaceAt(3, 1, "c")).ShowFrame();
    // The first ShowFrame has closed frame 1, so these 65 streams all belong to frame 2, one more
    // than the queue takes.
    for (int i = 0; i < 65; ++i)
        many.root.Actions(Count("n"));
    many.root.ShowFrame();
    // Created before Load so that it catches the messages of the second movie from its first
    // update on.
    FlashLog log2;
    Load(many);
    Tick(3);
    int entries = 0, clips = 0, queued = 0;
    for (const auto& line : log2.lines) {
        entries += line.find("Display entry pool of 2 entries full") != std::string::npos;
        clips += line.find("Clip pool of 1 clips full") != std::string::npos;
        queued += line.find("More than 64 action streams queued") != std::string::npos;
    }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(clips, 1);
    EXPECT_EQ(queued, 1);
    // The streams are identical and add 1 each, so 64 means that the one past the limit was
    // dropped and the others still ran.
    EXPECT_EQ(Var("n"), 64);
}

TEST_F(Timeline, NestingStopsAtThirtyTwoLevels) {
    VmfMovie movie;
    movie.highestCharacterId = 1;
    // Pools of 64 leave the nesting rule as the limit that ends the chain.
    movie.displayEntries = 64;
    movie.spriteInstances = 64;
    movie.root.Sprite(1, 2).Place(PlaceAt(1, 1, "in")).ShowFrame();
    movie.root.Place(PlaceAt(1, 1, "in")).ShowFrame();
    Load(movie);
    Tick(2);
    int levels = 0;
    // The walk starts at the root's child and goes down by name, so the root itself is not
    // counted; the 2 is the length of "in".
    for (flash::Sprite* c = Clip("in"); c; c = c->displayList.FindChild("in", 2))
        ++levels;
    EXPECT_EQ(levels, 32);
}

TEST_F(Timeline, ATimelineThatMakesNoFrameIsStopped) {
    FlashLog log;
    VmfMovie movie;
    movie.highestCharacterId = 1;
    movie.root.Sprite(1, 2);  // no frames: its End loops onto itself
    movie.root.Place(PlaceAt(1, 1, "empty")).ShowFrame().ShowFrame();
    Load(movie);
    Tick(3);
    EXPECT_TRUE(log.Has("makes no frame"));
    EXPECT_EQ(p_->root.currentFrame, 2);  // the root goes on: 1, 2, 1 and now 2 again
}

TEST_F(Timeline, RemovedClipsGoBackToThePool) {
    VmfMovie movie;
    movie.highestCharacterId = 1;
    // With a single clip in the pool, placing "a" again after the loop works only if its removal
    // gave the slot back.
    movie.spriteInstances = 1;
    movie.root.Sprite(1, 2).ShowFrame();
    movie.root.Place(PlaceAt(1, 1, "a")).ShowFrame().Remove(1).ShowFrame();
    Load(movie);
    for (int i = 0; i < 6; ++i) {
        Tick();
        // Even rounds show frame 1, where "a" is placed, and odd rounds frame 2, where it is
        // removed. Six rounds go through the loop three times.
        EXPECT_EQ(Clip("a") != nullptr, i % 2 == 0) << i;
    }
    // The root takes no display entry, so "a" accounts for the only one that can be in use.
    EXPECT_EQ(p_->entries.FreeCount(), p_->entries.Capacity() - (Clip("a") ? 1u : 0u));
}

// Removing a depth that holds nothing changes nothing: the clips still on the list go on playing.
TEST_F(Timeline, RemovingAnEmptyDepthLeavesTheOtherClipsPlaying) {
    VmfMovie movie;
    movie.highestCharacterId = 1;
    // "/:n" names a variable of the root, so the count can be read there. Both frames add 1, which
    // makes one count per update.
    movie.root.Sprite(1, 2).Actions(Count("/:n")).ShowFrame().Actions(Count("/:n")).ShowFrame();
    VmfActions stop;
    stop.Op(0x07);
    // Depths 5 and 6 were never filled. The stop keeps the root from looping back and placing the
    // kid again.
    movie.root.Place(PlaceAt(1, 1, "kid")).ShowFrame().Remove(5).Remove(6).Actions(stop).ShowFrame();
    Load(movie);
    Tick(2);
    // The count so far is taken as the base, so the check covers just the ten updates after the
    // removals.
    const int before = Var("/:n");
    Tick(10);
    EXPECT_EQ(Var("/:n"), before + 10);
}

TEST_F(Timeline, CallQueuesAnotherFramesActionsWithoutMovingTheClip) {
    VmfMovie movie;
    VmfActions stop;
    stop.Op(0x07);
    // The counting frame comes after the stop, so the root does not reach it by playing; c can
    // grow through a call alone.
    movie.root.Actions(stop).ShowFrame().FrameLabel("count").Actions(Count("c")).ShowFrame();
    Load(movie);
    Tick();
    ASSERT_EQ(p_->root.playState, flash::kStopped);
    // A number counts frames from 0, so "1" is the second frame, the same one that carries the
    // label. Three of the four targets lead there and "missing" runs nothing, hence c = 3.
    for (const char* target : {"1", "count", "/:count", "missing"}) {
        VmfActions call;
        call.Push({VmfActions::Str(target)}).Op(0x9E);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(call.Bytes(&bytes, &error));
        {
            // Running a stream outside an update means making the player current and choosing the
            // clip by hand. The block ends the scope before Tick updates the player.
            flash::CurrentPlayerScope scope(p_);
            p_->currentClip = &p_->root;
            flash::Actions::Execute(*p_, bytes.data(), bytes.data() + bytes.size());
        }
        EXPECT_EQ(p_->root.currentFrame, 1) << target;
        Tick();  // the stopped root's frame end runs what was queued
    }
    EXPECT_EQ(Var("c"), 3);
}

TEST_F(Timeline, BoundsAndStackingOrderFollowTheLists) {
    VmfMovie movie;
    movie.highestCharacterId = 2;
    // 200 by 400 units, which is 10 by 20 pixels.
    movie.root.Shape(2, {0.0f, 200.0f, 0.0f, 400.0f});
    movie.root.Sprite(1, 4).Place(PlaceAt(1, 2, nullptr)).ShowFrame();
    VmfPlace a = PlaceAt(1, 1, "a");
    a.translate = std::make_pair(1000.0f, 0.0f);
    movie.root.Place(a).Place(PlaceAt(2, 1, "b")).ShowFrame();
    Load(movie);
    Tick();
    flash::Sprite* clipA = Clip("a");
    flash::Sprite* clipB = Clip("b");
    ASSERT_NE(clipA, nullptr);
    ASSERT_NE(clipB, nullptr);
    EXPECT_FLOAT_EQ(clipA->GetFloatProperty(*p_, 8), 10.0f);
    EXPECT_FLOAT_EQ(clipA->GetFloatProperty(*p_, 9), 20.0f);
    const flash::DisplayEntry* shapeA = clipA->displayList.AtDepth(1);
    const flash::DisplayEntry* shapeB = clipB->displayList.AtDepth(1);
    // Both shapes are on depth 1 of their own clips, so the order comes from the parents: b on
    // depth 2 of the root is above a on depth 1.
    EXPECT_TRUE(flash::IsAbove(*shapeB, *clipB, *shapeA, *clipA));
    EXPECT_FALSE(flash::IsAbove(*shapeA, *clipA, *shapeB, *clipB));
    // Entries on different levels compare as well: clip b itself against a shape inside clip a.
    EXPECT_TRUE(flash::IsAbove(*p_->root.displayList.AtDepth(2), p_->root, *shapeA, *clipA));

    // A draw caches each clip's box in movie units, the root's holding both.
    flash::Player::Draw(block_->handle, 0.0f, 0.0f, 640.0f, 480.0f);
    EXPECT_FLOAT_EQ(clipA->bounds[0], 1000.0f);
    EXPECT_FLOAT_EQ(clipA->bounds[1], 1200.0f);
    // Clip b starts at 0 and clip a ends at 1000 + 200, so the root's box spans 0 to 1200.
    EXPECT_FLOAT_EQ(p_->root.bounds[0], 0.0f);
    EXPECT_FLOAT_EQ(p_->root.bounds[1], 1200.0f);
    EXPECT_FLOAT_EQ(p_->root.bounds[3], 400.0f);
    float x, y, w, h;
    clipA->GetScreenRect(*p_, &x, &y, &w, &h);
    // The stage was drawn at 640 by 480, one screen unit per pixel, so 1000 units come out as 50.
    EXPECT_FLOAT_EQ(x, 50.0f);
    EXPECT_FLOAT_EQ(w, 10.0f);
    EXPECT_FLOAT_EQ(h, 20.0f);
}

#if ZORVA_ASSERTS
TEST(PlayerThreadRule, AnUpdateFromAnotherThreadThanTheMainThreadAborts) {
    // The statement starts another thread. This style runs the test binary anew for the death
    // check instead of carrying on in a forked copy of the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(flash::Player::Update(nullptr, 0, kFrame, 0.0f), 0u);  // no role taken: any thread, no player
    // The role is handed over inside the child process, so this process keeps its roles unchanged
    // for the tests that follow.
    EXPECT_DEATH(
        {
            GiveRoleToAnotherThread(ThreadRole::kMain);
            static_cast<void>(flash::Player::Update(nullptr, 0, kFrame, 0.0f));
        },
        "player\\.cpp:[0-9]+: contract broken: wrong thread: the main thread only");
}
#endif

}  // namespace
}  // namespace zorva::test
