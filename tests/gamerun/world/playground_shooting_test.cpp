// The Playground's shooting station, as a player takes it: from the start he turns towards the south-west
// and walks to the station's marker (content/layout/demo_layout.json, the entry whose "station" says
// "walk": "shooting"), typed key by key at a fixed frame rate on the OpenGL device. E takes the pistol
// lying before him into his right hand (it is kept in hand), E again the box of cartridges beside it into
// a pocket; the left mouse button takes him into the first-person view and shoots, five more presses empty
// the pistol, R reloads it from the box and the next press shoots again. The figure's idle moves his head
// all the while, but the aimed view stays level and looks where he faces: every first-person frame's
// horizon is level, every shot lands at the middle of the frame it is fired in (where the sights are), and
// the first shot knocks the board ahead of him over: the game's own report of where its body comes to rest
// says it lies on the ground away from where it stood, and the frames show it. The shot leaves a bullet hole
// on the board's face, a dark patch in the frame drawn after it that goes down with the board, and its flash
// is lit at the pistol in his hand. Each kept frame is compared with the same frame of a walk whose banks are
// placed from the layout without the board: before the hit the board stands inside the place where a standing
// board projects; after it, that place's upper half shows what the walk without the board shows. The shipped
// chapter as it is: nothing here adds a zone, a trigger or a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_shooting {
namespace {

using playground::Frame;
using playground::Layout;
using playground::LayoutWithout;
using playground::Number;

// Forward with right for 42 frames turns him from the start's view to the south-west (45 degrees between
// -x and -z); forward alone walks him to the marker, where he stops 0.6 m before the pistol. E, and E at the
// box; the first press is held past the shot's delay, the five after it are short; R, and one more press.
std::string Keys() {
    std::string keys = "W+D*42 W*230 K*30 E K*40 E K*40 MouseLeft*8 K*30";
    for (int press = 0; press < 5; ++press)
        keys += " MouseLeft*3 K*12";
    return keys + " K*20 R K*60 MouseLeft*3 K*60";
}
constexpr int kLastFrame = 700;
// The frames kept around the first press (the first-person view arrives within three frames of it and the
// shot three frames later: the run takes the last first-person frame before the shot), and one after the
// board has come to rest on the ground (frames of play; the run checks that its events fall between them).
constexpr int kFirstKept = 388, kLastKept = 408, kFallenFrame = 680;

struct Station {
    std::string name, entity;
    float x = 0.0f, z = 0.0f;
};

Station ShootingStation(const JsonValue& layout) {
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "shooting") {
            const JsonValue* marker = station->Find("marker");
            return {station->Find("name")->text, entity.Find("name")->text, Number(marker->items[0]),
                    Number(marker->items[1])};
        }
    return {};
}

struct Box {
    float centre[3] = {0, 0, 0}, half[3] = {0, 0, 0};
};

// The board as the layout places it: its centre and the half extents of its bounds.
Box BoardBounds(const JsonValue& layout) {
    Box box;
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (entity.Find("name")->text == "PgShootBoard")
            for (int k = 0; k < 3; ++k) {
                box.centre[k] = Number(entity.Find("position")->items[size_t(k)]);
                box.half[k] = Number(entity.Find("halfExtents")->items[size_t(k)]);
            }
    return box;
}

// The logged view of each frame of play: "View frame N: eye (...), side (...), up (...), front (...)",
// numbered from the first view the camera logs (as the snapshots number them from the first frame of play).
struct Eye {
    bool logged = false;
    float eye[3] = {0, 0, 0}, side[3] = {0, 0, 0}, up[3] = {0, 0, 0}, front[3] = {0, 0, 0};
};

// The frame of play of each log line (the frame of the last view logged before it), and each frame's view.
struct Frames {
    std::vector<int> ofLine;
    std::vector<Eye> views;
};

Frames ReadFrames(const GameRun& run, int last) {
    Frames out;
    out.views.resize(size_t(last) + 1);
    int first = -1, frame = -1;
    for (const std::string& text : run.LogLines("")) {
        int n = 0;
        if (std::sscanf(text.c_str(), "View frame %d", &n) == 1) {
            if (first < 0) first = n - 1;
            frame = n - first;
            Eye e;
            if (frame >= 0 && frame <= last &&
                std::sscanf(text.c_str() + text.find(':'),
                            ": eye (%f, %f, %f), side (%f, %f, %f), up (%f, %f, %f), front (%f, %f, %f)",
                            &e.eye[0], &e.eye[1], &e.eye[2], &e.side[0], &e.side[1], &e.side[2], &e.up[0],
                            &e.up[1], &e.up[2], &e.front[0], &e.front[1], &e.front[2]) == 12) {
                e.logged = true;
                out.views[size_t(frame)] = e;
            }
        }
        out.ofLine.push_back(frame);
    }
    return out;
}

struct Rect {
    int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Where the points project in a frame of the view (the logged side axis points to the frame's left, up to
// its top, front into it): the
// first-person camera's vertical field of view of 1.2 radians over kWalkWidth x kWalkHeight.
Rect Project(const Eye& v, const std::vector<std::array<float, 3>>& points) {
    const float t = std::tan(0.6f), aspect = float(playground::kWalkWidth) / float(playground::kWalkHeight);
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    Rect r;
    for (const auto& p : points) {
        const float d[3] = {p[0] - v.eye[0], p[1] - v.eye[1], p[2] - v.eye[2]};
        const float depth = dot(d, v.front);
        if (depth <= 0.1f) continue;
        const float x = dot(d, v.side) / depth / (t * aspect), y = dot(d, v.up) / depth / t;
        const int px = int((1.0f - x) * 0.5f * float(playground::kWalkWidth));
        const int py = int((1.0f - y) * 0.5f * float(playground::kWalkHeight));
        r.left = std::min(r.left, px);
        r.right = std::max(r.right, px);
        r.top = std::min(r.top, py);
        r.bottom = std::max(r.bottom, py);
    }
    return r;
}

// Pixels of a and b differing by more than 12 in some channel, inside r (or anywhere without one).
size_t Differing(const Image& a, const Image& b, const Rect* r, bool invert = false) {
    size_t n = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            if (r && r->Contains(int(x), int(y)) == invert) continue;
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            int most = 0;
            for (int shift : {8, 16, 24})
                most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            n += most > 12;
        }
    return n;
}

// The mean of the colour channels over the whole frame.
double MeanLuminance(const Image& a) {
    double sum = 0.0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            for (int shift : {8, 16, 24})
                sum += double((a.At(x, y) >> shift) & 0xFF);
    return a.width && a.height ? sum / (3.0 * a.width * a.height) : 0.0;
}

// How many pixels within 4 of (x, y) are darker, by more than a fifth of its brightness, than the mean of
// the square of the same size 12 pixels to its right (on the board beside a hole).
int DarkerThanBeside(const Image& a, int x, int y) {
    auto sum = [&](int px, int py) {
        const uint32_t p = a.At(uint32_t(px), uint32_t(py));
        return int((p >> 8) & 0xFF) + int((p >> 16) & 0xFF) + int((p >> 24) & 0xFF);
    };
    if (x < 4 || y < 4 || x + 16 >= int(a.width) || y + 4 >= int(a.height)) return 0;
    double beside = 0.0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = 8; dx <= 16; ++dx)
            beside += sum(x + dx, y + dy);
    beside /= 81.0;
    int n = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            n += sum(x + dx, y + dy) < beside * 0.8;
    return n;
}

// How many pixels inside the rectangle have the bullet hole's red-brown: red well above green and blue
// (the board is white and blue, the ground green, the flash yellow-white).
int HoleColoured(const Image& a, const Rect& r) {
    int n = 0;
    for (int y = std::max(r.top, 0); y <= r.bottom && y < int(a.height); ++y)
        for (int x = std::max(r.left, 0); x <= r.right && x < int(a.width); ++x) {
            const uint32_t p = a.At(uint32_t(x), uint32_t(y));
            const int red = int(p >> 24), green = int((p >> 16) & 0xFF), blue = int((p >> 8) & 0xFF);
            n += red - green > 60 && red - blue > 60;
        }
    return n;
}

std::string Trace(const GameRun& run) {
    std::string text;
    for (const char* part :
         {"Hero HLDE", "Weapon ", "pocket ", "PgShootBoard", "ERROR", "CamFirstPerson current"})
        text += JoinLines(run.LogLines(part));
    return text;
}

TEST(GameRunPlaygroundShooting, TheStationsPistolShootsTheBoardOverAndReloadsFromTheBox) {
    const JsonValue layout = Layout();
    const Station station = ShootingStation(layout);
    ASSERT_EQ(station.name, "shooting");
    const Box board = BoardBounds(layout);
    ASSERT_GT(board.half[1], 0.5f);

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             LayoutWithout(layout, "PgShootBoard")),
              0);
    std::vector<int> keptFrames;
    for (int f = kFirstKept; f <= kLastKept; ++f)
        keptFrames.push_back(f);
    keptFrames.push_back(kFallenFrame);
    const std::string kept = playground::FrameList(keptFrames);
    auto shot =
        std::async(std::launch::async, [&] { return playground::Walk(full, Keys(), kLastFrame, kept); });
    auto without =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(bare, Keys(), keptFrames); });
    const GameRun run = shot.get(), bareRun = without.get();
    for (const GameRun* r : {&run, &bareRun})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // E takes the pistol (into its pocket and on into his right hand: the weapon hand's take states) and then
    // the box into a pocket.
    EXPECT_TRUE(run.LogHasInOrder({"Inventory: pocket 9 <- PgPistol (slot 4)", "Hero HLDE: state -1 -> 0",
                                   "Hero HLDE: state 0 -> 1", "Hero HLDE: state 1 -> 2",
                                   "Inventory: pocket 0 <- PgAmmoBox (slot 1)"}))
        << Trace(run);
    // The first press takes him into the first-person view and fires after the shot's delay (0.1 s: three
    // frames, give or take one).
    const long asked =
        LineOf(run, "Hero HLDE: state 2 -> 12", LineOf(run, "Inventory: pocket 0 <- PgAmmoBox"));
    ASSERT_GE(asked, 0) << Trace(run);
    const long view = LineOf(run, "Camera CamFirstPerson current");
    EXPECT_GE(view, 0) << Trace(run);
    EXPECT_LT(view, asked + 3) << Trace(run);
    const long first = LineOf(run, "Hero HLDE: state 12 -> 10", asked);
    ASSERT_GE(first, 0) << Trace(run);
    const Frames frames = ReadFrames(run, kLastFrame);
    EXPECT_NEAR(frames.ofLine[size_t(first)] - frames.ofLine[size_t(asked)], 3, 1) << Trace(run);
    // Six shots empty the pistol's six bullets; R reloads it (state 16) from the box, and one more shot
    // follows.
    const long reload = LineOf(run, "Hero HLDE: state 13 -> 16");
    ASSERT_GE(reload, 0) << Trace(run);
    const std::vector<std::string> shots = run.LogLines("Weapon PgPistol: shot from ");
    long before = 0;
    for (long line = LineOf(run, "Weapon PgPistol: shot from "); line >= 0 && line < reload;
         line = LineOf(run, "Weapon PgPistol: shot from ", line))
        ++before;
    EXPECT_EQ(before, 6) << Trace(run);
    EXPECT_EQ(shots.size(), 7u) << Trace(run);
    EXPECT_FALSE(bareRun.LogHas("hit PgShootBoard")) << Trace(bareRun);

    // The first shot hits the board, which comes to rest lying on the ground (its 0.1 m half thickness up),
    // away from where it stood.
    const long hit = LineOf(run, "hit PgShootBoard at (");
    ASSERT_GE(hit, 0) << Trace(run);
    EXPECT_EQ(hit, LineOf(run, "Weapon PgPistol: shot from ")) << "the first shot missed the board\n"
                                                               << Trace(run);
    const std::string rests = "Actor PgShootBoard: node ";
    const long rest = LineOf(run, rests, hit);
    ASSERT_GT(rest, hit) << Trace(run);
    float at[3] = {0, 0, 0};
    const std::string line = run.LogLines("")[size_t(rest)];
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("rests with its body at (") + 24, "%f, %f, %f", &at[0],
                          &at[1], &at[2]),
              3)
        << line;
    EXPECT_LT(at[1], 0.3f) << line;
    EXPECT_GT(std::hypot(at[0] - board.centre[0], at[2] - board.centre[2]), 0.5f) << line;
    EXPECT_GT(kFallenFrame, frames.ofLine[size_t(rest)]) << Trace(run);
    // The shot leaves a bullet hole where it struck the board's face.
    float struck[3] = {0, 0, 0}, hole[3] = {0, 0, 0};
    const std::string hitText = run.LogLines("")[size_t(hit)];
    ASSERT_EQ(std::sscanf(hitText.c_str() + hitText.find("hit PgShootBoard at (") + 21, "%f, %f, %f",
                          &struck[0], &struck[1], &struck[2]),
              3)
        << hitText;
    const long holeLine = LineOf(run, "Weapon: bullet hole (kind ", hit);
    ASSERT_GT(holeLine, hit) << Trace(run);
    EXPECT_LT(holeLine, LineOf(run, "Weapon PgPistol: shot from ", hit)) << Trace(run);
    const std::string holeText = run.LogLines("")[size_t(holeLine)];
    ASSERT_EQ(std::sscanf(holeText.c_str() + holeText.find(" at (") + 5, "%f, %f, %f", &hole[0], &hole[1],
                          &hole[2]),
              3)
        << holeText;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(hole[k], struck[k], 0.02f) << holeText;
        EXPECT_LE(std::fabs(hole[k] - board.centre[k]), board.half[k] + 0.05f) << holeText;
    }

    // He shoots from the station's marker, where the walk left him: the first-person eye is over it. The
    // standing frame is the last kept one in that view before the shot.
    const std::vector<Eye>& views = frames.views;
    auto firstPerson = [&](int f) {
        const Eye& e = views[size_t(f)];
        return e.logged && std::hypot(e.eye[0] - station.x, e.eye[2] - station.z) < 0.7f;
    };
    int standingFrame = -1;
    for (int f = kFirstKept; f <= kLastKept && f < frames.ofLine[size_t(hit)]; ++f)
        if (firstPerson(f)) standingFrame = f;
    ASSERT_GE(standingFrame, 0) << "no first-person frame before the shot in " << kFirstKept << "-"
                                << kLastKept;
    ASSERT_TRUE(views[size_t(kFallenFrame)].logged);

    // The aimed view keeps its horizon level while his head moves: in every first-person frame from the
    // view's arrival to the last shot the side axis lies in the ground's plane and the up axis points up.
    const long lastShot = LineOf(run, "Weapon PgPistol: shot from ", reload);
    ASSERT_GE(lastShot, 0) << Trace(run);
    int aimed = 0, tilted = 0;
    float worst = 0.0f;
    for (int f = frames.ofLine[size_t(asked)]; f <= frames.ofLine[size_t(lastShot)]; ++f) {
        if (!firstPerson(f)) continue;
        ++aimed;
        const float tilt = std::max(std::fabs(views[size_t(f)].side[1]), 1.0f - views[size_t(f)].up[1]);
        worst = std::max(worst, tilt);
        tilted += tilt > 0.02f;
    }
    EXPECT_GT(aimed, frames.ofLine[size_t(lastShot)] - frames.ofLine[size_t(asked)] - 6) << Trace(run);
    EXPECT_EQ(tilted, 0) << "the aimed view rolls or tips (worst " << worst << ")";

    // Each shot that hits something lands at the middle of the frame it is fired in, where the sights are.
    int landed = 0;
    const std::vector<std::string> lines = run.LogLines("");
    for (long l = LineOf(run, "Weapon PgPistol: shot from "); l >= 0;
         l = LineOf(run, "Weapon PgPistol: shot from ", l)) {
        const std::string& text = lines[size_t(l)];
        const size_t atText = text.find(" at (", text.find(" along ("));
        float p[3] = {0, 0, 0};
        if (text.find("missed") != std::string::npos || atText == std::string::npos ||
            std::sscanf(text.c_str() + atText, " at (%f, %f, %f)", &p[0], &p[1], &p[2]) != 3)
            continue;
        const Rect r = Project(views[size_t(frames.ofLine[size_t(l)])], {{p[0], p[1], p[2]}});
        EXPECT_NEAR(r.left, playground::kWalkWidth / 2, 3) << text;
        EXPECT_NEAR(r.top, playground::kWalkHeight / 2, 3) << text;
        ++landed;
    }
    EXPECT_GE(landed, 1) << Trace(run);

    // Where a standing board projects in each kept frame, from the logged view of that frame.
    std::vector<std::array<float, 3>> corners, upper;
    for (int c = 0; c < 8; ++c) {
        const std::array<float, 3> p = {board.centre[0] + ((c & 1) ? board.half[0] : -board.half[0]),
                                        board.centre[1] + ((c & 2) ? board.half[1] : -board.half[1]),
                                        board.centre[2] + ((c & 4) ? board.half[2] : -board.half[2])};
        corners.push_back(p);
        upper.push_back({p[0], (c & 2) ? p[1] : board.centre[1] + 0.2f, p[2]});
    }

    playground::KeepShot(full, standingFrame, "shooting-board-standing");
    playground::KeepShot(full, kFallenFrame, "shooting-board-fallen");
    playground::KeepShot(bare, standingFrame, "shooting-no-board-before");
    playground::KeepShot(bare, kFallenFrame, "shooting-no-board-after");
    const Image standing = Frame(full, standingFrame), fallen = Frame(full, kFallenFrame);
    ASSERT_EQ(standing.width, playground::kWalkWidth);
    ASSERT_EQ(standing.height, playground::kWalkHeight);

    // Before the hit: the board shows, within the place where it projects standing.
    const Rect standingRect = Project(views[size_t(standingFrame)], corners);
    const Rect standingUpper = Project(views[size_t(standingFrame)], upper);
    const Image bareStanding = Frame(bare, standingFrame);
    const size_t shown = Differing(standing, bareStanding, &standingUpper);
    const size_t outside = Differing(standing, bareStanding, &standingRect, true);
    EXPECT_GE(shown, playground::kFeaturePixels) << "the standing board does not show";
    // Outside it only the shots' traces may differ (the shot that would hit the board flies on without it).
    EXPECT_LE(outside, shown / 4) << "the board shows where it does not stand";

    // After it: the board lies on the ground; where its upper part stood the frame is the walk without it.
    const Rect fallenUpper = Project(views[size_t(kFallenFrame)], upper);
    const Image bareFallen = Frame(bare, kFallenFrame);
    const size_t lying = Differing(fallen, bareFallen, nullptr);
    const size_t stillUp = Differing(fallen, bareFallen, &fallenUpper);
    EXPECT_GE(lying, playground::kFeaturePixels) << "the fallen board does not show";
    EXPECT_LE(stillUp, shown / 10) << "the board still stands";
    // The shot's flash: the pistol's shoot light lights the scene in the frame drawn after the shot's update
    // (the shot's frame or the next) and is out again within its 0.1 s, so that frame is brighter than the
    // standing frame before it and than a first-person frame after the flash, which is no brighter than the
    // scene before the shot (the fallen board darkens it a little).
    const int shotFrame = frames.ofLine[size_t(hit)];
    ASSERT_LT(shotFrame + 1, kLastKept);
    const int flashFrame = MeanLuminance(Frame(full, shotFrame + 1)) > MeanLuminance(Frame(full, shotFrame))
                               ? shotFrame + 1
                               : shotFrame;
    int afterFrame = -1;
    for (int f = shotFrame + 5; f <= kLastKept && afterFrame < 0; ++f)
        if (firstPerson(f)) afterFrame = f;
    ASSERT_GE(afterFrame, 0) << "no first-person frame after the flash in " << shotFrame + 5 << "-"
                             << kLastKept;
    playground::KeepShot(full, flashFrame, "shooting-flash");
    playground::KeepShot(full, afterFrame, "shooting-after-flash");
    // The hole shows on the standing board in the frame drawn after the shot: a dark patch where the shot
    // landed, which the frame before the shot does not have (the board falls away from it afterwards).
    const Rect holeAt = Project(views[size_t(flashFrame)], {{hole[0], hole[1], hole[2]}});
    const Rect holeBefore = Project(views[size_t(standingFrame)], {{hole[0], hole[1], hole[2]}});
    playground::KeepShot(full, flashFrame, "shooting-bullet-hole");
    const int darkAfter = DarkerThanBeside(Frame(full, flashFrame), holeAt.left, holeAt.top);
    const int darkBefore = DarkerThanBeside(standing, holeBefore.left, holeBefore.top);
    EXPECT_GE(darkAfter, 30) << "no bullet hole on the board at (" << holeAt.left << ", " << holeAt.top
                             << ") in frame " << flashFrame;
    EXPECT_LE(darkBefore, 5) << "the board is dark where the shot lands before it is shot";
    std::printf("shooting: bullet hole %d dark pixels at (%d, %d) in frame %d, %d before the shot\n",
                darkAfter, holeAt.left, holeAt.top, flashFrame, darkBefore);
    // The hole goes with the board as it starts to fall: in each frame of the fall it still shows on the
    // board, wherever the board has turned to (a hole left where it was made shows on nothing).
    Rect falling = standingRect;
    falling.left -= 40, falling.right += 40, falling.top -= 20, falling.bottom += 40;
    EXPECT_EQ(HoleColoured(standing, falling), 0) << "frame " << standingFrame << " has the hole's colour";
    for (int f = flashFrame + 2; f <= flashFrame + 4 && f <= kLastKept; f += 2) {
        playground::KeepShot(full, f, "shooting-hole-falling-" + std::to_string(f - flashFrame));
        EXPECT_GE(HoleColoured(Frame(full, f), falling), 8)
            << "the bullet hole is not on the falling board in frame " << f;
    }
    // The hole goes down with the board: once it lies on the ground nothing dark is left hanging where the
    // shot struck it standing.
    const Rect holeFallen = Project(views[size_t(kFallenFrame)], {{hole[0], hole[1], hole[2]}});
    ASSERT_GT(holeFallen.left, 4);
    ASSERT_LT(holeFallen.left + 16, playground::kWalkWidth);
    ASSERT_GT(holeFallen.top, 4);
    ASSERT_LT(holeFallen.top + 4, playground::kWalkHeight);
    const int darkLeft = DarkerThanBeside(fallen, holeFallen.left, holeFallen.top);
    EXPECT_LE(darkLeft, 5) << "the bullet hole hangs in the air where the board stood (" << darkLeft
                           << " dark pixels at (" << holeFallen.left << ", " << holeFallen.top
                           << ") in frame " << kFallenFrame << ")";
    const double lit = MeanLuminance(Frame(full, flashFrame));
    const double dark[2] = {MeanLuminance(standing), MeanLuminance(Frame(full, afterFrame))};
    EXPECT_GT(lit, dark[0] * 1.15) << "the shot's frame " << flashFrame << " is not lit by its flash";
    EXPECT_GT(lit, dark[1] * 1.15) << "the flash still lights frame " << afterFrame;
    EXPECT_LT(dark[1], dark[0] * 1.05) << "the scene stays lit after the flash";
    // The flash lights where the shot leaves from: the light rides with the pistol in his hand, next to the
    // shot's origin and well above the ground where the pistol lay when the run began.
    const long flashLine = LineOf(run, "Weapon PgPistol: shoot light at (", hit);
    ASSERT_GT(flashLine, hit) << Trace(run);
    float light[3] = {0, 0, 0}, held[3] = {0, 0, 0}, origin[3] = {0, 0, 0}, muzzle[3] = {0, 0, 0};
    const std::string flashText = run.LogLines("")[size_t(flashLine)];
    ASSERT_EQ(
        std::sscanf(flashText.c_str() + flashText.find(" at (") + 5,
                    "%f, %f, %f), the weapon at (%f, %f, %f), its muzzle at (%f, %f, %f)", &light[0],
                    &light[1], &light[2], &held[0], &held[1], &held[2], &muzzle[0], &muzzle[1], &muzzle[2]),
        9)
        << flashText;
    ASSERT_EQ(std::sscanf(hitText.c_str() + hitText.find("shot from (") + 11, "%f, %f, %f", &origin[0],
                          &origin[1], &origin[2]),
              3)
        << hitText;
    auto apart = [](const float* a, const float* b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                         (a[2] - b[2]) * (a[2] - b[2]));
    };
    EXPECT_LT(apart(light, held), 0.3f) << flashText;
    // The drawn shot leaves the muzzle, the front of the pistol where its shoot light stands, not the
    // pistol's middle.
    EXPECT_LT(apart(muzzle, light), 0.005f) << flashText;
    EXPECT_GT(apart(muzzle, held), 0.015f) << flashText;
    EXPECT_LT(apart(light, origin), 1.0f) << flashText << "\n" << hitText;
    EXPECT_GT(light[1], 0.8f) << "the shoot light stayed where the pistol lay: " << flashText;
    std::printf(
        "shooting: mean luminance %.1f before the shot (frame %d), %.1f in the flash (frame %d), %.1f "
        "after it (frame %d)\n",
        dark[0], standingFrame, lit, flashFrame, dark[1], afterFrame);
    std::printf(
        "shooting: standing board %zu pixels in its place [%d-%d x %d-%d], %zu outside; fallen board %zu "
        "pixels, %zu where it stood [%d-%d x %d-%d]\n",
        shown, standingUpper.left, standingUpper.right, standingUpper.top, standingUpper.bottom, outside,
        lying, stillUp, fallenUpper.left, fallenUpper.right, fallenUpper.top, fallenUpper.bottom);
}

}  // namespace
}  // namespace zorva::test::playground_shooting
