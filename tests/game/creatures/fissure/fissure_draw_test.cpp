// The Fissure's drawn body: the band's width as a piece fills and the list of fissures drawn each frame.
#include <gtest/gtest.h>

#include "game/creatures/fissure/fissure_draw.h"
#include "game/creatures/fissure/fissure_trail.h"

namespace fissure_draw_test {
namespace {

TEST(FissureDraw, BandIsNarrowWhileThePieceLengthensAndWidensToFullFill) {
    struct Case {
        float fill, halfWidth;
    };
    // Width 0.3: a third (0.1) up to half fill, then linearly to 0.3 at full fill; fills outside [0, 1]
    // stay within those bounds.
    const Case cases[] = {{0.0f, 0.1f}, {0.25f, 0.1f}, {0.5f, 0.1f}, {0.75f, 0.2f},
                          {1.0f, 0.3f}, {1.5f, 0.3f},  {-1.0f, 0.1f}};
    for (const Case& c : cases) {
        CFissureTrailPiece piece;
        piece.fill = c.fill;
        EXPECT_NEAR(FissureBandHalfWidth(piece, 0.3f), c.halfWidth, 1e-5f) << "fill " << c.fill;
    }
}

TEST(FissureDraw, AFissureIsDrawnOnceAndLeavesTheListWhenRemoved) {
    // Only the pointers are kept: stand-in addresses, never dereferenced by the list.
    alignas(16) static char a[1], b[1];
    CFissure* first = reinterpret_cast<CFissure*>(a);
    CFissure* second = reinterpret_cast<CFissure*>(b);
    const int32_t before = DrawnFissureCount();
    AddDrawnFissure(first);
    AddDrawnFissure(first);
    AddDrawnFissure(second);
    AddDrawnFissure(nullptr);
    EXPECT_EQ(DrawnFissureCount(), before + 2);
    RemoveDrawnFissure(first);
    RemoveDrawnFissure(first);
    EXPECT_EQ(DrawnFissureCount(), before + 1);
    RemoveDrawnFissure(second);
    EXPECT_EQ(DrawnFissureCount(), before);
}

}  // namespace
}  // namespace fissure_draw_test
