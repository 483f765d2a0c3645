// The movie host's view of its player as the head-up display uses it: clips found by path carry the
// clip's own flags, variables set through it raise the clip's text-changed flag, and a label sends the
// clip there; countdowns see the movie while it holds "/chrono".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/flash/drawing/paths.h"
#include "engine/flash/oxcflash.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "game/ui/movie_host.h"
#include "support/test_paths.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"
#include "tools/content/movie/vmf_writer.h"

namespace {

using zorva::tools::VmfActions;
using zorva::tools::VmfMovie;
using zorva::tools::VmfPlace;

std::vector<uint8_t> ChronoMovie(const char* clipName) {
    VmfMovie movie;
    movie.highestCharacterId = 1;
    auto& chrono = movie.root.Sprite(1, 2);
    VmfActions stop;
    stop.Op(0x07);
    chrono.FrameLabel("in").Actions(stop).ShowFrame().FrameLabel("out").ShowFrame().ShowFrame();
    VmfPlace place;
    place.depth = 1;
    place.characterId = 1;
    place.name = clipName;
    movie.root.Place(place).ShowFrame().ShowFrame();
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(zorva::tools::WriteVmf(movie, &bytes, &error)) << error;
    return bytes;
}

class MovieHostView : public ::testing::Test {
  protected:
    void TearDown() override { MovieHost().Stop(); }
};

TEST_F(MovieHostView, TheHudAdapterActsOnThePlayersClips) {
    const std::vector<uint8_t> movie = ChronoMovie("chrono");
    MovieHost().Play(movie.data(), static_cast<uint32_t>(movie.size()));
    ASSERT_NE(MovieHost().Movie(), nullptr);
    EXPECT_EQ(g_ChronoHudMovie, nullptr);  // not before the timeline has placed the clip
    MovieHost().Update(0.05f, 0.05f, 0);
    ASSERT_NE(g_ChronoHudMovie, nullptr);
    CHudMovie& hud = *g_ChronoHudMovie;
    EXPECT_TRUE(hud.IsLoaded());
    CHudClip* clip = hud.FindTarget("/chrono");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(hud.FindTarget("/chrono"), clip);
    EXPECT_EQ(hud.FindTarget("/nothing"), nullptr);

    flash::ClipRef ref;
    ASSERT_TRUE(flash::Player::FindTarget(MovieHost().Movie(), "/chrono", &ref));
    ref.clip->flags &= ~CHudClip::kTextChanged;
    hud.SetVariableString("/chrono:chrono_sec", "07");
    char text[16];
    ASSERT_TRUE(flash::Player::GetVariableText(MovieHost().Movie(), "/chrono:chrono_sec", text, sizeof text));
    EXPECT_STREQ(text, "07");
    EXPECT_TRUE(clip->Flags() & CHudClip::kTextChanged);

    clip->SetFlags(clip->Flags() & ~CHudClip::kVisible);
    EXPECT_FALSE(ref.clip->flags & flash::kClipVisible);

    clip->GotoLabel("out", true);
    MovieHost().Update(0.05f, 0.1f, 0);
    EXPECT_EQ(ref.clip->playState, flash::kPlaying);
    EXPECT_EQ(ref.clip->GetIntProperty(**MovieHost().Movie(), 4), 2);  // frame "out" shown, playing on

    MovieHost().Stop();
    EXPECT_EQ(g_ChronoHudMovie, nullptr);
}

TEST_F(MovieHostView, AMovieWithoutChronoIsNotTheCountdownsMovie) {
    const std::vector<uint8_t> movie = ChronoMovie("other");
    MovieHost().Play(movie.data(), static_cast<uint32_t>(movie.size()));
    MovieHost().Update(0.05f, 0.05f, 0);
    EXPECT_EQ(g_ChronoHudMovie, nullptr);
}

// The pointer in screen units reaches the movie's buttons over the whole screen: a button over the
// stage's top-left tenth is entered by a pointer at (0.05, 0.05) and left at (0.5, 0.5).
TEST_F(MovieHostView, ThePointerInScreenUnitsReachesTheButtons) {
    VmfMovie movie;
    movie.highestCharacterId = 2;
    movie.root.Shape(1, {0.0f, 1280.0f, 0.0f, 960.0f});  // 64 x 48 pixels of the 640 x 480 stage
    movie.root.Button(2, 0, 1, {1, 1, 0, 0, 0, 0}, {});
    VmfPlace place;
    place.depth = 1;
    place.characterId = 2;
    movie.root.Place(place).ShowFrame().ShowFrame();
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(zorva::tools::WriteVmf(movie, &bytes, &error)) << error;
    const uint8_t saved = g_oxCFlash.config.buttonsTakeInput;
    g_oxCFlash.config.buttonsTakeInput = 1;
    MovieHost().Play(bytes.data(), static_cast<uint32_t>(bytes.size()));
    g_oxCFlash.config.buttonsTakeInput = saved;
    MovieHost().Update(0.05f, 0.05f, 0);  // placed, and shown over the screen
    auto* button = static_cast<flash::Button*>((*MovieHost().Movie())->root.displayList.AtDepth(1)->instance);
    ASSERT_NE(button, nullptr);
    CMovieHost::SetPointer(0.05f, 0.05f, 0);
    MovieHost().Update(0.05f, 0.1f, 0);
    EXPECT_EQ(button->state, flash::Button::kOver);
    CMovieHost::SetPointer(0.05f, 0.05f, 1);
    MovieHost().Update(0.05f, 0.15f, 0);
    EXPECT_EQ(button->state, flash::Button::kPressedInside);
    CMovieHost::SetPointer(0.5f, 0.5f, 0);
    MovieHost().Update(0.05f, 0.2f, 0);
    EXPECT_EQ(button->state, flash::Button::kIdle);
    g_oxCFlash.pointer = flash::PointerState{};
}

// Everything the movies write in one draw reaches the batch: a screen of a few hundred primitives (the
// inventory's munition box with its forty cells and the head-up display) draws whole.
TEST_F(MovieHostView, EveryPrimitiveOfADrawReachesTheBatch) {
    std::string text = R"({"name": "MANY", "timeline": [{"shape": 1, "fills": [{"solid": "#FFFFFFFF"}], )"
                       R"("paths": [{"fill": 1, "contours": [[[0, 0], [200, 0], [200, 200], [0, 200]]]}]})";
    constexpr int kShapes = 600;
    for (int i = 1; i <= kShapes; ++i)
        text += R"(, {"place": {"depth": )" + std::to_string(i) + R"(, "character": 1, "translate": [)" +
                std::to_string(i % 60 * 200) + ", " + std::to_string(i / 60 * 200) + "]}}";
    text += R"(, {"showFrame": true}]})";
    JsonValue source;
    std::string error;
    ASSERT_TRUE(ParseJson(text, &source, &error)) << error;
    zorva::tools::VmfCompiled compiled;
    ASSERT_TRUE(zorva::tools::CompileVmf(source, zorva::test::SourceDir() + "/content/ui", &compiled, &error))
        << error;

    oxGfxGenericDisplayListManager lists;
    ASSERT_EQ(lists.Init(4 * kShapes, 4u << 20, 1u << 20), 0u);
    CGenericDisplayList batch(lists, BatchLayout::K);
    MovieHost().Play(compiled.movie.data(), static_cast<uint32_t>(compiled.movie.size()));
    ASSERT_NE(MovieHost().Movie(), nullptr);
    MovieHost().StartDrawing(lists, &batch, nullptr);
    MovieHost().Update(0.05f, 0.05f, 0);
    MovieHost().Draw();
    const std::vector<oxGfxDisplayListEntry*>& records = batch.Records();
    EXPECT_GE(records.size(), size_t{kShapes});
    size_t drawn = 0;
    for (const oxGfxDisplayListEntry* record : records)
        drawn += record->indexCount > 0;
    EXPECT_EQ(drawn, records.size());
    // Stopping takes every one of them back: they may name textures that go with the movie.
    MovieHost().StopDrawing();
    size_t kept = 0;
    for (const oxGfxDisplayListEntry* record : records)
        kept += record->indexCount > 0 || record->desc.texture != 0;
    EXPECT_EQ(kept, 0u);
}

}  // namespace
