// The action interpreter: streams assembled with the content tool's writer, run on a player's value stack,
// read back from the top of the stack, the variables, the traces and the FSCommand callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/flash/actions/actions.h"
#include "engine/flash/actions/variables.h"
#include "engine/flash/drawing/paths.h"
#include "tests/engine/flash/flash_fixture.h"

namespace zorva::test {
namespace {

using tools::VmfActions;
using tools::VmfMovie;
using Item = VmfActions::PushItem;

// A writer error fails the test with its text but does not stop it; whatever bytes were produced
// are returned.
std::vector<uint8_t> Stream(const VmfActions& actions) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(actions.Bytes(&bytes, &error)) << error;
    return bytes;
}

// A root of two frames with a child clip "menu" of five frames ("intro" on frame 3).
VmfMovie MenuMovie() {
    VmfMovie movie;
    movie.highestCharacterId = 2;
    movie.spriteInstances = 4;
    movie.displayEntries = 8;
    tools::VmfTimeline& menu = movie.root.Sprite(1, 4);
    // A label belongs to the frame whose ShowFrame comes next, so after two ShowFrames it names
    // frame 3.
    menu.ShowFrame().ShowFrame().FrameLabel("intro").ShowFrame().ShowFrame().ShowFrame();
    tools::VmfPlace place;
    place.depth = 1;
    place.characterId = 1;
    place.name = "menu";
    movie.root.Place(place).ShowFrame().ShowFrame();
    return movie;
}

// Runs action streams on a real player. Make has to come before Run, Top or Menu; it is a call and
// not SetUp because trace level and stack size differ between tests.
class ActionRun : public ::testing::Test {
  protected:
    void Make(uint32_t traceLevel = 0, uint32_t stackBytes = 2048) {
        flash::PlayerConfig config;
        config.traceLevel = traceLevel;
        config.valueStackBytes = stackBytes;
        block_ = std::make_unique<PlayerBlock>(WriteMovie(MenuMovie()), 0, config);
        ASSERT_NE(block_->handle, nullptr);
        p_ = block_->player();
        // The root is stopped before the single update, so it stays on frame 1 while actions run,
        // and nothing but the actions moves it on.
        flash::Player::StopRoot(block_->handle);
        flash::Player::Update(block_->handle, 0, 0.05f, 0.0f);  // places "menu"
    }
    void Run(const VmfActions& actions) {
        // Kept in a member, so the bytes stay in place after the run.
        stream_ = Stream(actions);
        flash::CurrentPlayerScope scope(p_);
        // Every run starts at the root, so a target set by an earlier stream does not carry over.
        p_->currentClip = &p_->root;
        flash::Actions::Execute(*p_, stream_.data(), stream_.data() + stream_.size());
    }
    std::string Top() {
        // Room for a value that has to be turned into text. The returned std::string is a copy and
        // outlives the buffer.
        char buffer[flash::kStackStringBytes];
        // The marker tells an empty stack from an empty string, which several actions leave as
        // their result.
        if (p_->stack.Count() == 0) return "<empty>";
        return p_->stack.PopString(buffer);
    }
    flash::Sprite* Menu() { return flash::FindClip(&p_->root, "menu"); }

    std::unique_ptr<PlayerBlock> block_;
    flash::Player* p_ = nullptr;
    std::vector<uint8_t> stream_;
};

// The expected value is text for numbers too, since the top is read the way a movie would show it.
struct ActionCase {
    const char* name;
    std::function<void(VmfActions&)> build;
    const char* top;
};

TEST_F(ActionRun, EachActionLeavesItsResultOnTop) {
    const std::string twenty(20, 'a');
    const std::string twentyB(20, 'b');
    const ActionCase cases[] = {
        {"Subtract",
         [](VmfActions& a) {
             // The value pushed first is the left operand: 7 - 2.
             a.Push({VmfActions::Num(7), VmfActions::Num(2)}).Op(0x0B);
         },
         "5"},
        {"Add",
         [](VmfActions& a) {
             // A string operand is converted to a number, so this adds and does not join.
             a.Push({VmfActions::Num(1.5f), VmfActions::Str("2")}).Op(0x0A);
         },
         "3.5"},
        {"Multiply",
         [](VmfActions& a) {
             a.Push({VmfActions::Num(3), VmfActions::Num(-2)}).Op(0x0C);
         },
         "-6"},
        {"DivideByZero",
         [](VmfActions& a) {
             // Division by zero yields no infinity: the result is the dividend times 10000000.
             a.Push({VmfActions::Num(1), VmfActions::Num(0)}).Op(0x0D);
         },
         "10000000"},
        {"DivideByNegative",
         [](VmfActions& a) {
             // A negative divisor is handled like zero, so 7 * 10000000 is expected and not -3.5.
             a.Push({VmfActions::Num(7), VmfActions::Num(-2)}).Op(0x0D);
         },
         "70000000"},
        {"LessStringAndNumber",
         [](VmfActions& a) {
             // Shows that a mixed pair is compared as numbers: 10 is not less than 3, while as
             // text 10 would sort before 3.
             a.Push({VmfActions::Str("10"), VmfActions::Num(3)}).Op(0x0F);
         },
         "0"},
        {"LessTrue",
         [](VmfActions& a) {
             a.Push({VmfActions::Num(2), VmfActions::Num(3)}).Op(0x0F);
         },
         "1"},
        {"Equals",
         [](VmfActions& a) {
             a.Push({VmfActions::Str("2"), VmfActions::Num(2)}).Op(0x0E);
         },
         "1"},
        {"And",
         [](VmfActions& a) {
             a.Push({VmfActions::Num(1), VmfActions::Num(0)}).Op(0x10);
         },
         "0"},
        {"Or",
         [](VmfActions& a) {
             a.Push({VmfActions::Num(1), VmfActions::Num(0)}).Op(0x11);
         },
         "1"},
        {"Not", [](VmfActions& a) { a.Push({VmfActions::Str("abc")}).Op(0x12); }, "1"},
        {"StringLess",
         [](VmfActions& a) {
             // Here the result is 1 because the value pushed second sorts before the first. The
             // numeric comparison above puts the value pushed first on the left, so the two must
             // not share an operand order.
             a.Push({VmfActions::Str("b"), VmfActions::Str("a")}).Op(0x29);
         },
         "1"},
        {"StringEquals",
         [](VmfActions& a) {
             a.Push({VmfActions::Str("ab"), VmfActions::Str("ab")}).Op(0x13);
         },
         "1"},
        {"StringLength", [](VmfActions& a) { a.Push({VmfActions::Str("hello")}).Op(0x14); }, "5"},
        {"StringExtract",
         [](VmfActions& a) {
             // Positions count from 1, so 2 starts at b, and a count beyond the end takes what is
             // left.
             a.Push({VmfActions::Str("abc"), VmfActions::Num(2), VmfActions::Num(5)}).Op(0x15);
         },
         "bc"},
        {"StringExtractFromZero",
         [](VmfActions& a) {
             // A start of 0 is raised to 1 without shortening the count: two characters come out,
             // not one.
             a.Push({VmfActions::Str("abc"), VmfActions::Num(0), VmfActions::Num(2)}).Op(0x15);
         },
         "ab"},
        {"StringExtractNegativeCount",
         [](VmfActions& a) {
             a.Push({VmfActions::Str("abc"), VmfActions::Num(1), VmfActions::Num(-1)}).Op(0x15);
         },
         ""},
        {"StringExtractPastTheEnd",
         [](VmfActions& a) {
             a.Push({VmfActions::Str("abc"), VmfActions::Num(9), VmfActions::Num(2)}).Op(0x15);
         },
         ""},
        {"StringAdd",
         [&](VmfActions& a) {
             // The joined text would be forty characters long; the expected one keeps every a and
             // loses the tail of the b's.
             a.Push({VmfActions::Str(twenty), VmfActions::Str(twentyB)}).Op(0x21);
         },
         "aaaaaaaaaaaaaaaaaaaabbbbbbbbbbb"},
        {"ToInteger", [](VmfActions& a) { a.Push({VmfActions::Num(-2.75f)}).Op(0x18); }, "-2"},
        {"CharToAscii", [](VmfActions& a) { a.Push({VmfActions::Str("A")}).Op(0x32); }, "65"},
        {"AsciiToChar", [](VmfActions& a) { a.Push({VmfActions::Num(66)}).Op(0x33); }, "B"},
        {"PopOnEmpty", [](VmfActions& a) { a.Op(0x17).Push({VmfActions::Num(4)}); }, "4"},
        {"SetThenGetVariable",
         [](VmfActions& a) {
             // Setting takes the name first and then the value, and leaves nothing behind; getting
             // replaces the name with the value.
             a.Push({VmfActions::Str("v"), VmfActions::Num(9)})
                 .Op(0x1D)
                 .Push({VmfActions::Str("v")})
                 .Op(0x1C);
         },
         "9"},
        {"GetMissingVariable", [](VmfActions& a) { a.Push({VmfActions::Str("nothing")}).Op(0x1C); }, ""},
        {"GetPropertyTotalFrames",
         [](VmfActions& a) {
             a.Push({VmfActions::Str("menu"), VmfActions::Num(5)}).Op(0x22);
         },
         "5"},
        {"GetPropertyVisible",
         [](VmfActions& a) {
             a.Push({VmfActions::Str("menu"), VmfActions::Num(7)}).Op(0x22);
         },
         "1"},
        {"GetPropertyUnknown",
         [](VmfActions& a) {
             // An index that is no property reads as 0, not as an empty string.
             a.Push({VmfActions::Str("menu"), VmfActions::Num(19)}).Op(0x22);
         },
         "0"},
        {"SetThenGetX",
         [](VmfActions& a) {
             // The value is pushed as text and comes back from the clip as a number with its
             // fraction kept.
             a.Push({VmfActions::Str("menu"), VmfActions::Num(0), VmfActions::Str("12.5")}).Op(0x23);
             a.Push({VmfActions::Str("menu"), VmfActions::Num(0)}).Op(0x22);
         },
         "12.5"},
        {"SetThenGetY",
         [](VmfActions& a) {
             a.Push({VmfActions::Str("menu"), VmfActions::Num(1), VmfActions::Str("7")}).Op(0x23);
             a.Push({VmfActions::Str("menu"), VmfActions::Num(1)}).Op(0x22);
         },
         "7"},
        {"PopStringOnEmpty", [](VmfActions& a) { a.Op(0x14); }, "0"},
        // Numbers a movie computes that no integer holds: a NaN is refused as a number below the range,
        // a number beyond it is held at its bound.
        {"GetPropertyOfANaNIndex",
         [](VmfActions& a) {
             a.Push({VmfActions::Str("menu"), VmfActions::Num(NAN)}).Op(0x22);
         },
         "0"},
        {"SetPropertyOfANaNIndexChangesNothing",
         [](VmfActions& a) {
             // Gives property 0 a known value first. If the NaN index below were turned into 0,
             // the final read would show 40 in place of 3.
             a.Push({VmfActions::Str("menu"), VmfActions::Num(0), VmfActions::Str("3")}).Op(0x23);
             a.Push({VmfActions::Str("menu"), VmfActions::Num(NAN), VmfActions::Str("40")}).Op(0x23);
             a.Push({VmfActions::Str("menu"), VmfActions::Num(0)}).Op(0x22);
         },
         "3"},
        {"GetPropertyOfAHugeIndex",
         [](VmfActions& a) {
             // Held at the upper bound, the index is still not a property, so it reads like any
             // unknown one.
             a.Push({VmfActions::Str("menu"), VmfActions::Num(3e38f)}).Op(0x22);
         },
         "0"},
        {"StringExtractOfNaNs",
         [](VmfActions& a) {
             // A NaN count falls to the lower bound, so nothing is taken.
             a.Push({VmfActions::Str("abc"), VmfActions::Num(NAN), VmfActions::Num(NAN)}).Op(0x15);
         },
         ""},
        {"StringExtractOfAHugeCount",
         [](VmfActions& a) {
             a.Push({VmfActions::Str("abc"), VmfActions::Num(2), VmfActions::Num(3e38f)}).Op(0x15);
         },
         "bc"},
        {"StringExtractFromMinusInfinity",
         [](VmfActions& a) {
             // The start is held at the lower bound and then acts as the start of 0 above does.
             a.Push({VmfActions::Str("abc"), VmfActions::Num(-INFINITY), VmfActions::Num(2)}).Op(0x15);
         },
         "ab"},
        {"AsciiToCharOfNaN", [](VmfActions& a) { a.Push({VmfActions::Num(NAN)}).Op(0x33); }, ""},
        {"AsciiToCharOfInfinity", [](VmfActions& a) { a.Push({VmfActions::Num(INFINITY)}).Op(0x33); }, ""},
    };
    // One player serves all the cases, so variables and clip properties carry over from case to
    // case; only the stack is emptied. A case that reads a property it depends on should set it
    // first.
    Make();
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        while (p_->stack.Count() > 0)
            p_->stack.Pop();
        VmfActions actions;
        c.build(actions);
        Run(actions);
        EXPECT_EQ(Top(), c.top);
        // With the result popped nothing may remain, which shows that the action consumed all its
        // operands.
        EXPECT_EQ(p_->stack.Count(), 0);
    }
}

TEST(MovieNumbers, FormatAndParseAsMoviesShowThem) {
    // At most four decimals, rounded, with trailing zeros dropped. 0.99999 rounds up into the
    // integer part and loses its point altogether, while 1.05 keeps the zero inside its fraction.
    const std::pair<float, const char*> formats[] = {{1.23456f, "1.2346"}, {0.99999f, "1"}, {1.05f, "1.05"},
                                                     {-0.25f, "-0.25"},    {2.0f, "2"},     {2.5f, "2.5"}};
    for (const auto& [value, text] : formats) {
        char buffer[32];
        flash::FormatMovieNumber(value, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, text) << value;
    }
    char big[32];
    flash::FormatMovieNumber(3.0e38f, big, sizeof big);
    EXPECT_STREQ(big, "9223372036854775807");  // the integer part is 64-bit, clamped
    // An infinity is clamped as the largest numbers are, with no fraction.
    flash::FormatMovieNumber(INFINITY, big, sizeof big);
    EXPECT_STREQ(big, "9223372036854775807");
    // The negative bound expected is the mirror of the positive one, ending in 807 and not 808.
    flash::FormatMovieNumber(-INFINITY, big, sizeof big);
    EXPECT_STREQ(big, "-9223372036854775807");
    // Parsing stops at a foreign character and keeps what came before, as in 12abc, but there is
    // no exponent form: 1e3 gives 0, not 1000 and not 1. A second point is passed over, so 1.2.5
    // reads as 1.25.
    const std::pair<const char*, float> parses[] = {{"1e3", 0.0f},
                                                    {"12abc", 12.0f},
                                                    {"", 0.0f},
                                                    {"-3.5", -3.5f},
                                                    {"+7", 7.0f},
                                                    {".25", 0.25f},
                                                    {"abc", 0.0f},
                                                    {"1.2.5", 1.25f},
                                                    // Only '.' is a decimal point: "0x96" is 0, not 0.96, so
                                                    // '300' + '0x96' + '010' adds up to 310.
                                                    {"0x96", 0.0f},
                                                    {"7x5", 7.0f}};
    for (const auto& [text, value] : parses)
        EXPECT_FLOAT_EQ(flash::ParseMovieNumber(text), value) << text;
}

TEST(MovieNumbers, AnIntegerUseTruncatesClampsAndRefusesANaN) {
    // lo and hi both belong to the range: 10 within -10..10 stays 10.
    struct Case {
        float value;
        int32_t lo, hi, expected;
    };
    // The fraction is cut toward zero, so -2.9 gives -2 and not -3. A NaN of either sign gives the
    // lower bound, which is 5 in the range 5..10. INT32_MAX has no exact float and rounds to 2^31,
    // so a bound check made in floats has to catch 2^31 itself before the conversion.
    const Case cases[] = {
        {2.9f, -10, 10, 2},
        {-2.9f, -10, 10, -2},
        {10.0f, -10, 10, 10},
        {10.5f, -10, 10, 10},
        {-11.0f, -10, 10, -10},
        {NAN, -10, 10, -10},
        {-NAN, 5, 10, 5},
        {INFINITY, -10, 10, 10},
        {-INFINITY, -10, 10, -10},
        {3e38f, INT32_MIN, INT32_MAX, INT32_MAX},
        {-3e38f, INT32_MIN, INT32_MAX, INT32_MIN},
        {2147483648.0f, INT32_MIN, INT32_MAX, INT32_MAX},  // 2^31: one past the highest
        {-2147483648.0f, INT32_MIN, INT32_MAX, INT32_MIN},
        {16777216.0f, INT32_MIN, INT32_MAX, 16777216},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flash::MovieNumberToInt(c.value, c.lo, c.hi), c.expected)
            << c.value << " in " << c.lo << ".." << c.hi;
}

// A frame number below any integer goes nowhere; one beyond any goes to the clip's last frame, as any
// frame past its end does.
TEST_F(ActionRun, AFrameNumberPastAnyIntegerIsHeldAtItsBound) {
    Make();
    flash::Sprite* menu = Menu();
    ASSERT_NE(menu, nullptr);
    const int32_t before = menu->targetFrame;
    // Both actions that take a frame from the stack are tried; false selects GotoFrame2 and true
    // selects Call.
    for (bool call : {false, true}) {
        VmfActions a;
        a.Push({VmfActions::Str("menu:-99999999999999999999")});
        call ? a.Payload(0x9E, {}) : a.GotoFrame2(true);
        Run(a);
        // Held at the lower bound, the number is no frame of the clip, so the target stays as it
        // was.
        EXPECT_EQ(menu->targetFrame, before) << (call ? "Call" : "GotoFrame2");
    }
    VmfActions far;
    far.Push({VmfActions::Str("menu:999999999999999999999999999999999999999999999")}).GotoFrame2(false);
    Run(far);
    // The number is held at the upper bound and then at the clip's frame count, so menu goes to
    // frame 5.
    EXPECT_EQ(menu->targetFrame, static_cast<int32_t>(menu->frameCount));
    VmfActions call;
    call.Push({VmfActions::Str("menu:999999999999999999999999999999999999999999999")}).Payload(0x9E, {});
    Run(call);
    // For Call only the stack is checked: the operand must be gone and nothing left in its place.
    EXPECT_EQ(p_->stack.Count(), 0);
}

TEST_F(ActionRun, IfBranchesOnlyOnANonzeroNumber) {
    Make();
    // Neither string branches. 0.5 does, so the number is not cut to an integer before the test,
    // and an empty stack counts as false.
    const std::pair<std::vector<Item>, bool> cases[] = {{{VmfActions::Str("x")}, false},
                                                        {{VmfActions::Str("0")}, false},
                                                        {{VmfActions::Num(0.5f)}, true},
                                                        {{}, false}};
    for (const auto& [pushed, branches] : cases) {
        while (p_->stack.Count() > 0)
            p_->stack.Pop();
        VmfActions a;
        // The empty case pushes nothing, so that If finds the stack bare.
        if (!pushed.empty()) a.Push(pushed);
        // If jumps over the no branch, and the no branch jumps over the yes branch, so exactly one
        // of the two texts is on the stack at the end.
        a.If("yes")
            .Push({VmfActions::Str("no")})
            .Jump("end")
            .Label("yes")
            .Push({VmfActions::Str("yes")})
            .Label("end");
        Run(a);
        EXPECT_EQ(Top(), branches ? "yes" : "no");
    }
}

TEST_F(ActionRun, TracesAtLevelTwoNameEachAction) {
    // Created before the player, so that it is listening when the stream runs.
    FlashLog log;
    Make(2);
    VmfActions a;
    a.Push({VmfActions::Num(7), VmfActions::Num(2)}).Op(0x0B);
    Run(a);
    // The action code is printed in hexadecimal and then in decimal: 0x96 is 150. The texts are
    // matched letter for letter.
    EXPECT_TRUE(log.Has(" curAction is: 96 (150)"));
    EXPECT_TRUE(log.Has("Push float 7.0000"));
    EXPECT_TRUE(log.Has("Substract 7.00 - 2.00 = 5.00"));
    EXPECT_TRUE(log.Has("End Execute Actions"));
}

// The Trace action's sink: level 3, "FlashTrace", line 972; an answer with bit 2 ends the traces.
class TraceSink : public oxLogSink {
  public:
    uint32_t Output(int level, const char* module, const char* location, int line,
                    const char* text) override {
        // Joins all five arguments, so a single comparison checks them together. A location must
        // be given, as a null one cannot be appended to a string.
        lines.push_back(std::to_string(level) + "|" + module + "|" + location + "|" + std::to_string(line) +
                        "|" + text);
        return answer;
    }
    std::vector<std::string> lines;
    // Returned from every call; 0 lets the traces go on.
    uint32_t answer = 0;
};

TEST_F(ActionRun, TraceReachesTheReportSinkUntilItAnswersStop) {
    Make();
    TraceSink sink;
    // The sink and the enabled flag belong to the whole process, not to the player, so both are
    // put back at the end.
    oxLogSink* saved = g_oxCFlash.reportSink;
    g_oxCFlash.reportSink = &sink;
    flash::SetTraceReportsEnabled(true);
    VmfActions a;
    a.Push({VmfActions::Str("tick")}).Op(0x26);
    Run(a);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0],
              "3|FlashTrace|flash::Actions::ActTrace() in .\\Sources\\raDuduzActionScript|972|tick");
    // 4 is bit 2. The next run still delivers its line, because the answer comes back with it;
    // that answer switches the reports off, so the run after it adds nothing and the count stays
    // at 2.
    sink.answer = 4;
    Run(a);
    Run(a);
    EXPECT_EQ(sink.lines.size(), 2u);
    EXPECT_FALSE(flash::TraceReportsEnabled());
    flash::SetTraceReportsEnabled(true);
    g_oxCFlash.reportSink = saved;
}

TEST_F(ActionRun, ALoopThatNeverExitsStopsAfterTheBudget) {
    FlashLog log;
    Make();
    VmfActions a;
    // Each lap pushes one value and pops it again, so the stack neither fills nor runs dry and
    // only the budget can end the loop.
    a.Label("top").Push({VmfActions::Num(1)}).Op(0x17).Jump("top");
    Run(a);
    // Sprite 0 is the root, still on frame 1 because Make stopped it.
    EXPECT_TRUE(log.Has("Action budget exceeded in sprite 0, frame 1"));
}

TEST_F(ActionRun, AFullStackDropsPushesAndSaysSoOnce) {
    FlashLog log;
    // A stack of 256 bytes is far too small for the 80 values pushed below.
    Make(0, 256);
    VmfActions a;
    for (int i = 0; i < 40; ++i)
        a.Push({VmfActions::Num(static_cast<float>(i)), VmfActions::Str("0123456789abcdef")});
    Run(a);
    // The second run meets a full stack again but must add no message: it is given once for the
    // player, not once for each run.
    Run(a);
    EXPECT_LT(p_->stack.Count(), 40);
    int messages = 0;
    for (const auto& line : log.lines)
        if (line.find("value stack full") != std::string::npos) ++messages;
    // Exactly one, so a stack that never filled would fail here as well.
    EXPECT_EQ(messages, 1);
    // What is on the stack is intact: the top is a value that was pushed.
    EXPECT_NE(Top(), "<empty>");
}

TEST_F(ActionRun, AStreamCutInsideAnActionStopsThere) {
    FlashLog log;
    Make();
    VmfActions a;
    a.Push({VmfActions::Str("v"), VmfActions::Num(1)}).Op(0x1D).Push({VmfActions::Str("abcdefgh")});
    // Run assembles whole streams only, so the cut bytes are prepared and executed by hand.
    std::vector<uint8_t> bytes = Stream(a);
    bytes.resize(bytes.size() - 6);  // the last Push's payload runs past the end
    // Shrinking a vector leaves the cut bytes in its allocation behind the end. The copy does not
    // carry them, so a read past the end cannot find the rest of the string there.
    std::vector<uint8_t> copy(bytes);
    {
        flash::CurrentPlayerScope scope(p_);
        p_->currentClip = &p_->root;
        flash::Actions::Execute(*p_, copy.data(), copy.data() + copy.size());
    }
    EXPECT_TRUE(log.Has("Action stream runs past its record"));
    // The actions before the cut have taken effect.
    EXPECT_EQ(flash::Player::GetVariableInt(block_->handle, "v"), 1);
    // The cut push leaves nothing behind, not even a partial string.
    EXPECT_EQ(p_->stack.Count(), 0);
}

TEST_F(ActionRun, GotoFrame2SendsAClipToAFrameOrLabel) {
    Make();
    flash::Sprite* menu = Menu();
    ASSERT_NE(menu, nullptr);
    VmfActions a;
    // The part before the colon is the clip, the part after it the frame. 3.6 arrives at frame 4,
    // so the fraction is not simply dropped.
    a.Push({VmfActions::Str("menu:3.6")}).GotoFrame2(true);
    Run(a);
    EXPECT_EQ(menu->targetFrame, 4);
    EXPECT_EQ(menu->playState, flash::kPlaying);
    EXPECT_TRUE(menu->seeking);

    VmfActions b;
    // Without a colon the text is looked up in the current target, so SetTarget has to come first.
    b.SetTarget("menu").Push({VmfActions::Str("intro")}).GotoFrame2(false);
    Run(b);
    EXPECT_EQ(menu->targetFrame, 3);
    EXPECT_EQ(menu->playState, flash::kStopped);

    VmfActions c;
    // An unknown label leaves the target frame at 3, but the play flag still takes effect: menu
    // was stopped and now plays.
    c.Push({VmfActions::Str("menu:nowhere")}).GotoFrame2(true);
    Run(c);
    EXPECT_EQ(menu->targetFrame, 3);
    EXPECT_EQ(menu->playState, flash::kPlaying);
    EXPECT_EQ(p_->currentClip, &p_->root);  // restored
}

TEST_F(ActionRun, ASetTargetThatFailsSkipsToTheNextSetTarget) {
    Make();
    flash::Sprite* menu = Menu();
    // menu starts stopped so that a stray 0x06, which plays a clip, would show on it. The root
    // starts playing so that the 0x07 after the empty target, which stops it, shows that execution
    // picked up again there.
    menu->playState = flash::kStopped;
    p_->root.playState = flash::kPlaying;
    VmfActions a;
    a.SetTarget("missing").Op(0x06).SetTarget("").Op(0x07);
    Run(a);
    EXPECT_EQ(menu->playState, flash::kStopped);
    EXPECT_EQ(p_->root.playState, flash::kStopped);
}

// The player takes a plain function pointer, which can carry no object, so everything the callback
// records is static and has to be cleared by the test that uses it.
struct Commands {
    static void Record(const char* command, uintptr_t user) {
        // Copied into a string at once, so the record does not depend on how long the command's
        // text lives.
        seen.push_back(command);
        users.push_back(user);
        if (nested) nested();
    }
    static std::vector<std::string> seen;
    static std::vector<uintptr_t> users;
    // Runs inside the callback when set; an empty function is skipped.
    static std::function<void()> nested;
};
std::vector<std::string> Commands::seen;
std::vector<uintptr_t> Commands::users;
std::function<void()> Commands::nested;

TEST_F(ActionRun, FsCommandCallsTheGameAndComesBackCurrent) {
    Make();
    Commands::seen.clear();
    Commands::users.clear();
    flash::Player::SetFsCommand(block_->handle, &Commands::Record);
    // Inside the callback the game makes, updates and destroys another movie.
    Commands::nested = [] {
        // Making and updating a second movie changes which player is current, and the block is
        // destroyed when the lambda returns. The first movie must then be current again before its
        // stream goes on.
        PlayerBlock other(WriteMovie(MenuMovie()));
        flash::Player::Update(other.handle, 0, 0.05f, 0.0f);
    };
    VmfActions a;
    // Only the text after the FSCommand: prefix reaches the callback, and the plain address does
    // not reach it at all. 0x9A takes the same two strings from the stack. The variable set last
    // shows that the stream continued after both callbacks.
    a.GetURL("FSCommand:quit", "")
        .GetURL("http://elsewhere", "")
        .Push({VmfActions::Str("FSCommand:two"), VmfActions::Str("")})
        .Op(0x9A)
        .Push({VmfActions::Str("after"), VmfActions::Num(1)})
        .Op(0x1D);
    {
        // Done by hand and not through Run, so that the current player can be checked while this
        // scope is still open.
        flash::CurrentPlayerScope scope(p_);
        stream_ = Stream(a);
        p_->currentClip = &p_->root;
        flash::Actions::Execute(*p_, stream_.data(), stream_.data() + stream_.size());
        EXPECT_EQ(flash::CurrentPlayer(), p_);
    }
    // Keeps later commands from building another movie.
    Commands::nested = nullptr;
    EXPECT_EQ(Commands::seen, (std::vector<std::string>{"quit", "two"}));
    // The callback's user value is the handle of the movie that issued the command, not of the one
    // made inside it.
    EXPECT_EQ(Commands::users[0], reinterpret_cast<uintptr_t>(block_->handle));
    EXPECT_EQ(flash::Player::GetVariableInt(block_->handle, "after"), 1);
}

}  // namespace
}  // namespace zorva::test
