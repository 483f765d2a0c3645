// The hero's let-go of a rope: set as he jumps off the rope he is bound to, kept through the controller's
// reset, and over once he stands where that rope would not catch him (or the rope is gone); until then a
// rope choosing its catch hears that he has let go.
#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"

namespace {

// A vertical rope of 8 particles 1 m apart down to (0, 0, 0.6), its plain catch reaching 1.5 m within a
// 60 degree cone, and the hero at the origin facing it (+z).
struct LetGoFixture {
    CPhysRope rope, other;
    VoskarEntity hero;
    CHeroRope controller;

    LetGoFixture() {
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
    const struct {
        const char* what;
        CPhysRope* asking;
        bool onGround;
        float facing;
        bool letGo;
    } cases[] = {
        {"in the air before the rope", &f.rope, false, 0.0f, true},
        {"on his feet before the rope, within its reach", &f.rope, true, 0.0f, true},
        {"another rope asks, whatever his footing", &f.other, true, 180.0f, true},
        {"in the air, turned away", &f.rope, false, 180.0f, true},
        {"on his feet, turned away from the rope", &f.rope, true, 180.0f, false},
        {"turned back to it: the release is over", &f.rope, true, 0.0f, false},
    };
    for (const auto& c : cases) {
        f.Face(c.facing);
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
        // The plain catch switched off cannot take him: on his feet the release is over.
        LetGoFixture f;
        f.controller.LetGo();
        f.rope.catchAction->enabled = 0;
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
