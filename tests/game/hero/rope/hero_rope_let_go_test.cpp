// The hero's let-go of a rope: set as he jumps off the rope he is bound to, kept through the controller's
// reset, and over once he has stood where that rope would not catch him for half a second of game time (or
// the rope is gone); until then a rope choosing its catch hears that he has let go.
#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/objects/registry/object_host.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"

namespace {

// A vertical rope of 8 particles 1 m apart down to (0, 0, 0.6), its plain catch reaching 1.5 m within a
// 60 degree cone, and the hero at the origin facing it (+z).
struct LetGoFixture {
    CPhysRope rope, other;
    VoskarEntity hero;
    CHeroRope controller;

    float gameTime = 0.0f;

    LetGoFixture() {
        BindGameAbsoluteTime(&gameTime);
        rope.params.poolSize = 30;
        rope.params.startCount = 8;
        rope.params.sectionRadius = 0.0f;
        EXPECT_TRUE(rope.controller.Init(&rope.params, nullptr, nullptr));
        for (int32_t i = 0; i < 8; ++i) {
            CRopeParticle* p = rope.controller.AllocParticle();
            rope.controller.PlaceFirstParticle(*p, {0, float(7 - i), 0.6f, 1}, 0.1f);
            rope.controller.AppendParticle(p);
        }
        rope.params.computedLength = 7.0f;
        rope.worldMatrix.r[3] = {0, 3.5f, 0.6f, 1};
        CRopeCatchAction* plain = CRopeCatchAction::Create(nullptr);
        plain->idHeroAction = kHeroActionRopeCatch;
        plain->testDistance2D = 1.5f * 1.5f;
        plain->testAngle = 0.5f;
        plain->enabled = 1;
        rope.catchAction = plain;
        hero.worldMatrix.r[3] = {0, 0, 0, 1};
        controller.hero = &hero;
        controller.physRope = &rope;
        controller.boundRope.Assign(static_cast<CEntity*>(&rope));
    }
    ~LetGoFixture() {
        BindGameAbsoluteTime(nullptr);
        controller.boundRope.Reset();
        controller.letGoRope.Reset();
        controller.physRope = nullptr;
        rope.ClearRuntime();
    }
    void Face(float degrees) {
        const float a = degrees * 0.017453292f;
        hero.worldMatrix.r[2] = {std::sin(a), 0, std::cos(a), 0};
        hero.worldMatrix.r[0] = {std::cos(a), 0, -std::sin(a), 0};
    }
};

TEST(HeroRopeLetGo, AJumpOffIsKeptThroughTheResetUntilHeStandsWhereTheRopeWouldNotCatchHim) {
    LetGoFixture f;
    EXPECT_FALSE(f.controller.HasLetGo(f.rope, true)) << "nothing let go yet";
    f.controller.LetGo();
    EXPECT_NE(f.controller.flags & CHeroRope::kLetGo, 0u);
    // Leaving the rope resets the controller: the let-go stays.
    f.controller.physRope = nullptr;
    f.controller.boundRope.Reset();
    f.controller.Reset();
    EXPECT_NE(f.controller.flags & CHeroRope::kLetGo, 0u);
    f.Face(0.0f);
    // Standing out of the rope's reach must last: a moment out of it while he settles (his hands swing
    // through the reach as he lands) does not end the release.
    const struct {
        const char* what;
        CPhysRope* asking;
        bool onGround;
        float facing;
        float time;
        bool letGo;
    } cases[] = {
        {"in the air before the rope", &f.rope, false, 0.0f, 0.0f, true},
        {"on his feet before the rope, within its reach", &f.rope, true, 0.0f, 0.1f, true},
        {"another rope asks, whatever his footing", &f.other, true, 180.0f, 0.2f, true},
        {"in the air, turned away", &f.rope, false, 180.0f, 0.3f, true},
        {"on his feet, turned away: the first moment out of reach", &f.rope, true, 180.0f, 0.4f, true},
        {"back within its reach as he settles", &f.rope, true, 0.0f, 0.5f, true},
        {"turned away again", &f.rope, true, 180.0f, 0.6f, true},
        {"away only 0.4 s since he was back within reach", &f.rope, true, 180.0f, 1.0f, true},
        {"in the air, away", &f.rope, false, 180.0f, 1.05f, true},
        {"on his feet again: the wait starts over", &f.rope, true, 180.0f, 1.1f, true},
        {"0.45 s on his feet away", &f.rope, true, 180.0f, 1.55f, true},
        {"over half a second on his feet away: the release is over", &f.rope, true, 180.0f, 1.65f, false},
        {"turned back to it: it stays over", &f.rope, true, 0.0f, 1.75f, false},
    };
    for (const auto& c : cases) {
        f.Face(c.facing);
        f.gameTime = c.time;
        EXPECT_EQ(f.controller.HasLetGo(*c.asking, c.onGround), c.letGo) << c.what;
    }
    EXPECT_EQ(f.controller.flags & CHeroRope::kLetGo, 0u);
}

TEST(HeroRopeLetGo, ARopeThatIsGoneEndsTheLetGoAndAnUnboundControllerLetsGoOfNothing) {
    {
        LetGoFixture f;
        f.controller.LetGo();
        f.controller.letGoRope.Reset();  // its bank went
        EXPECT_FALSE(f.controller.HasLetGo(f.other, false));
        EXPECT_EQ(f.controller.flags & CHeroRope::kLetGo, 0u);
    }
    {
        LetGoFixture f;
        f.controller.physRope = nullptr;
        f.controller.LetGo();
        EXPECT_EQ(f.controller.flags & CHeroRope::kLetGo, 0u);
        EXPECT_FALSE(f.controller.HasLetGo(f.rope, false));
    }
    {
        // The plain catch switched off cannot take him: half a second on his feet ends the release.
        LetGoFixture f;
        f.controller.LetGo();
        f.rope.catchAction->enabled = 0;
        EXPECT_TRUE(f.controller.HasLetGo(f.rope, true)) << "the first moment on his feet";
        f.gameTime = 0.5f;
        EXPECT_FALSE(f.controller.HasLetGo(f.rope, true));
    }
    {
        // A second start begins clean.
        LetGoFixture f;
        f.controller.LetGo();
        f.controller.physRope = nullptr;
        f.controller.boundRope.Reset();
        f.controller.Shutdown();
        EXPECT_EQ(f.controller.flags & CHeroRope::kLetGo, 0u);
        EXPECT_EQ(f.controller.letGoRope.value, nullptr);
    }
}

}  // namespace
