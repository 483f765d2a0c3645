// Target paths over a clip tree built by hand (root: hud with ammo inside, title, a button), the path-level
// variables the game sets and reads, and the path-driven frame operations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/flash/drawing/paths.h"
#include "tests/engine/flash/flash_fixture.h"

namespace zorva::test {
namespace {

using tools::VmfMovie;

class TargetPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        VmfMovie movie;
        movie.highestCharacterId = 2;
        movie.spriteInstances = 4;
        movie.displayEntries = 8;
        tools::VmfTimeline& clip = movie.root.Sprite(1, 4);
        clip.ShowFrame().FrameLabel("Blink").ShowFrame().ShowFrame();
        movie.root.ShowFrame().FrameLabel("in").ShowFrame();
        block_ = std::make_unique<PlayerBlock>(WriteMovie(movie));
        ASSERT_NE(block_->handle, nullptr);
        p_ = block_->player();
        root_ = &p_->root;
        hud_ = AddClip(root_, 1, "hud");
        ammo_ = AddClip(hud_, 1, "ammo");
        title_ = AddClip(root_, 2, "Title");
        flash::DisplayEntry* button = p_->entries.Take();
        button->depth = 3;
        std::strcpy(button->name, "btn");
        button->instance = p_->buttons.Take();
        root_->displayList.Insert(button);
    }

    flash::Sprite* AddClip(flash::Sprite* parent, uint32_t depth, const char* name) {
        flash::DisplayEntry* entry = p_->entries.Take();
        entry->depth = depth;
        std::strncpy(entry->name, name, sizeof entry->name - 1);
        flash::Sprite* clip = p_->sprites.Take();
        clip->Init(parent, entry, &p_->entries);
        // Each clip shows the movie's sprite definition (three frames, "Blink" on the second).
        clip->Start(&p_->tags[1], &p_->tags[2], 3, 4, p_->nextInstanceId++, parent->currentFrame);
        entry->instance = clip;
        parent->displayList.Insert(entry);
        return clip;
    }

    std::string Get(const char* path) {
        char text[64];
        return flash::Player::GetVariableText(block_->handle, path, text, sizeof text) ? text : "<none>";
    }

    std::unique_ptr<PlayerBlock> block_;
    flash::Player* p_ = nullptr;
    flash::Sprite* root_ = nullptr;
    flash::Sprite* hud_ = nullptr;
    flash::Sprite* ammo_ = nullptr;
    flash::Sprite* title_ = nullptr;
};

TEST_F(TargetPaths, WalkFromTheirStartClip) {
    EXPECT_EQ(flash::FindClip(root_, "/hud/ammo:count"), ammo_);
    EXPECT_EQ(flash::FindClip(hud_, "../title"), title_);  // names match in either case
    EXPECT_EQ(flash::FindClip(ammo_, "/"), root_);
    EXPECT_EQ(flash::FindClip(ammo_, ""), ammo_);
    EXPECT_EQ(flash::FindClip(ammo_, ":x"), ammo_);
    EXPECT_EQ(flash::FindClip(ammo_, "/:x"), root_);
    EXPECT_EQ(flash::FindClip(root_, "HUD/Ammo"), ammo_);
    EXPECT_EQ(flash::FindClip(root_, "hud/"), hud_);
    EXPECT_EQ(flash::FindClip(root_, "hu"), nullptr);  // the segment must end where the name ends
    EXPECT_EQ(flash::FindClip(root_, "hudx"), nullptr);
    EXPECT_EQ(flash::FindClip(root_, "btn"), nullptr);  // buttons are no clips
    EXPECT_EQ(flash::FindClip(root_, ".."), nullptr);   // above the root
    EXPECT_EQ(flash::FindClip(root_, "hud//ammo"), nullptr);
}

TEST_F(TargetPaths, SplitIntoAClipAndAVariable) {
    flash::Sprite* clip;
    const char* name;
    ASSERT_TRUE(flash::SplitTargetAndVariable(root_, "/hud/ammo:count", &clip, &name));
    EXPECT_EQ(clip, ammo_);
    EXPECT_STREQ(name, "count");
    ASSERT_TRUE(flash::SplitTargetAndVariable(hud_, "count", &clip, &name));
    EXPECT_EQ(clip, hud_);
    EXPECT_STREQ(name, "count");
    ASSERT_TRUE(flash::SplitTargetAndVariable(hud_, "../title", &clip, &name));
    EXPECT_EQ(clip, title_);
    EXPECT_EQ(name, nullptr);
    ASSERT_TRUE(flash::SplitTargetAndVariable(hud_, ":v", &clip, &name));
    EXPECT_EQ(clip, hud_);
    FlashLog log;
    EXPECT_FALSE(flash::SplitTargetAndVariable(root_, "/hud/nope:x", &clip, &name));
    EXPECT_EQ(log.lines, std::vector<std::string>{"'/hud/nope:x' does not exist.\n"});
}

TEST_F(TargetPaths, VariablesAreSetAndReadThroughPaths) {
    flash::Player::SetVariableInt(block_->handle, "/hud/ammo:count", -5);
    EXPECT_EQ(Get("/hud/ammo:count"), "-5");
    EXPECT_NE(ammo_->flags & flash::kClipOwnsVariables, 0u);
    EXPECT_EQ(hud_->flags & flash::kClipOwnsVariables, 0u);
    // The variable belongs to the clip: the same name on the root is another.
    EXPECT_EQ(Get("count"), "<none>");
    flash::Player::SetPathVariableString(block_->handle, "score", "12abc");
    EXPECT_EQ(flash::Player::GetVariableInt(block_->handle, "/:score"), 12);
    EXPECT_EQ(flash::Player::GetVariableInt(block_->handle, "/:missing"), 0);
    EXPECT_EQ(flash::Player::GetVariableFloat(block_->handle, "missing"), 0.0f);
    flash::Player::SetVariableUnsigned(block_->handle, "u", 4000000000u);
    EXPECT_EQ(Get("u"), "4000000000");
    EXPECT_FLOAT_EQ(flash::Player::GetVariableFloat(block_->handle, "u"), 4e9f);
    static const char kLinked[] = "linked";
    flash::Player::LinkVariable(block_->handle, "/hud:l", kLinked);
    EXPECT_EQ(Get("/hud:l"), "linked");
    // A path that does not resolve sets nothing.
    FlashLog log;
    flash::Player::SetVariableInt(block_->handle, "/hud/nope:x", 1);
    EXPECT_TRUE(log.Has("'/hud/nope:x' does not exist."));
    EXPECT_EQ(p_->variables.Count(), 4);
    // Scripts' own setter takes the clip's id.
    p_->SetVariableString(title_->instanceId, "t", "by id");
    EXPECT_EQ(Get("/title:t"), "by id");
}

TEST_F(TargetPaths, FindTargetFillsAReferenceOrClearsIt) {
    flash::ClipRef ref;
    ASSERT_TRUE(flash::Player::FindTarget(block_->handle, "", &ref));
    EXPECT_EQ(ref.clip, root_);
    EXPECT_EQ(ref.player, p_);
    ASSERT_TRUE(flash::Player::FindTarget(block_->handle, "/hud/ammo", &ref));
    EXPECT_EQ(ref.clip, ammo_);
    EXPECT_FALSE(flash::Player::FindTarget(block_->handle, "/hud/none", &ref));
    EXPECT_TRUE(ref.IsEmpty());
    EXPECT_TRUE(flash::Player::ClipExists(block_->handle, ""));
    EXPECT_TRUE(flash::Player::ClipExists(block_->handle, "/title"));
    EXPECT_FALSE(flash::Player::ClipExists(block_->handle, "/hud/title"));
    EXPECT_EQ(p_->currentClip, root_);  // every operation restores the current clip
    EXPECT_EQ(flash::CurrentPlayer(), nullptr);
}

TEST_F(TargetPaths, ClipReferencesActOnTheirClip) {
    flash::ClipRef ref{hud_, p_};
    ref.SetVariableInt("ammo:n", 7);
    EXPECT_EQ(Get("/hud/ammo:n"), "7");
    ref.SetVisible(false);
    EXPECT_EQ(hud_->flags & flash::kClipVisible, 0u);
    ref.SetVisible(true);
    EXPECT_NE(hud_->flags & flash::kClipVisible, 0u);
    hud_->currentFrame = 3;
    ref.Rewind();
    EXPECT_EQ(hud_->targetFrame, 1);
    EXPECT_EQ(hud_->seeking, 1);
    EXPECT_EQ(hud_->playState, flash::kStopped);
    ref.GotoLabel("BLINK", true);
    EXPECT_EQ(hud_->targetFrame, 2);
    EXPECT_EQ(hud_->playState, flash::kPlaying);
    flash::ClipRef{}.Rewind();  // an empty reference does nothing
}

TEST_F(TargetPaths, ClipReferencesSetNumericProperties) {
    flash::ClipRef ref{hud_, p_};
    struct Case {
        int32_t index;
        float value;
        float read;  // what GetProperty reads back
    };
    const Case cases[] = {{0, 12.5f, 12.5f}, {1, -4.0f, -4.0f}, {2, 150.0f, 150.0f},
                          {3, 50.0f, 50.0f}, {6, 25.0f, 25.0f}, {10, 30.0f, 30.0f}};
    for (const Case& c : cases) {
        ref.SetProperty(c.index, c.value);
        EXPECT_NEAR(hud_->GetFloatProperty(*p_, c.index), c.read, 0.01f) << c.index;
    }
    EXPECT_FLOAT_EQ(hud_->local.matrix.tx, 250.0f);   // twips
    EXPECT_FLOAT_EQ(hud_->world.matrix.tx, 250.0f);   // the world transform follows at once
    EXPECT_FLOAT_EQ(ammo_->world.matrix.tx, 250.0f);  // and its children's
    EXPECT_EQ(hud_->local.color.mul[3], 64);
    char text[16];
    hud_->GetStringProperty(*p_, 0, text, sizeof text);
    EXPECT_STREQ(text, "12.5");
    // A name cut to the buffer, always terminated (the clip's depth as its placement would set it).
    ammo_->depth = 1;
    char small[4];
    ammo_->GetStringProperty(*p_, 13, small, sizeof small);
    EXPECT_STREQ(small, "amm");
    EXPECT_NEAR(hud_->GetFloatProperty(*p_, 2), 150.0f, 0.01f) << "the rotation keeps the scale";
    // Index 11 and above, and the numeric setter's no-ops, leave the clip as it was.
    const flash::Matrix before = hud_->local.matrix;
    const uint32_t flags = hud_->flags;
    for (int32_t index : {-1, 4, 5, 7, 8, 9, 11, 16, 17, 18})
        ref.SetProperty(index, 0.0f);
    EXPECT_EQ(std::memcmp(&before, &hud_->local.matrix, sizeof before), 0);
    EXPECT_EQ(hud_->flags, flags);
    // Flags are not numbers: a script sets them as text ("1"), and reads them back as 1 or 0.
    hud_->SetBoolProperty(17, true);
    EXPECT_FLOAT_EQ(hud_->GetFloatProperty(*p_, 17), 1.0f);
    // The root clip ignores numeric setters; an empty reference does nothing.
    flash::ClipRef{root_, p_}.SetProperty(0, 99.0f);
    EXPECT_FLOAT_EQ(root_->local.matrix.tx, 0.0f);
    flash::ClipRef{}.SetProperty(0, 1.0f);
}

TEST_F(TargetPaths, FrameOperationsFollowTheirPaths) {
    flash::Player::GotoFrame(block_->handle, "/hud/ammo", 1, false);
    EXPECT_EQ(ammo_->targetFrame, 2);
    EXPECT_EQ(ammo_->seeking, 1);
    EXPECT_EQ(ammo_->playState, flash::kStopped);
    flash::Player::GotoFrame(block_->handle, "/title", 40, true);
    EXPECT_EQ(title_->targetFrame, 3);  // clamped to its frames
    flash::Player::GotoClipLabel(block_->handle, "", "IN", false);
    EXPECT_EQ(root_->targetFrame, 2);
    EXPECT_EQ(root_->playState, flash::kStopped);
    flash::Player::GotoClipLabel(block_->handle, "/hud", "missing", true);
    EXPECT_EQ(hud_->targetFrame, 1);
    EXPECT_EQ(hud_->playState, flash::kPlaying);
    flash::Player::GotoFrame(block_->handle, "/nothing", 0, true);  // nothing happens
    root_->playState = flash::kPlaying;
    flash::Player::StopRoot(block_->handle);
    EXPECT_EQ(root_->playState, flash::kStopped);
    EXPECT_EQ(p_->currentClip, root_);
}

}  // namespace
}  // namespace zorva::test
