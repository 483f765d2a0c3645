// Game-run tests: the real `zorva` program, started as its own process in a game folder made for the
// test, read back through its exit code, its output and its two logs.
//
//   GameFolder folder;                              // a copy of the demo game folder
//   folder.SetIni("Video", "MaxFPS", "0");          // CONF.INI as the test needs it
//   GameRun run = folder.Run();
//   EXPECT_EQ(run.exitCode, 1) << run.Describe();
//   EXPECT_TRUE(run.LogHas("MaxFPS")) << run.Describe();
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace zorva::test {

// Where the build put the program, the content tool and the demo game folder, and where the sources are.
// Found from the test program's own place in the build tree (the folder holding CMakeCache.txt), or from
// ZORVA_BINARY_DIR when that is set.
struct BuildPaths {
    std::filesystem::path binaryDir;
    std::filesystem::path sourceDir;
    std::filesystem::path game;         // the zorva executable
    std::filesystem::path contentTool;  // zorva-content
    std::filesystem::path gameRoot;     // the demo game folder made from content/
    std::filesystem::path keyScript;    // the library that types keys into the program (RunOptions::keys)
};
const BuildPaths& Build();

// Whether the program runs under a sanitizer, which makes it several times slower.
bool SanitizedBuild();
// The factor every run's time limit is multiplied by: ZORVA_GAMERUN_TIME_SCALE (1 to 100), else 1. A test
// that waits for the game by the clock scales its own waits by it too.
double GameRunTimeScale();
// With ZORVA_GAMERUN_STARVE=1 each run of the program is pinned to one processor that two busy threads of
// the test share with it, as on a machine whose other work takes the processor: waits between the game's
// threads must then work without any of them running in parallel.
bool StarvedRuns();
// The exit code of a sanitized run that a sanitizer report (an error or a leak) ended.
inline constexpr int kSanitizerExitCode = 23;

// zorva-snapshot's option for a run read only at a few kept frames: of its frames of play only the second up
// to each kept one is rasterized; the frames between make every call of the game and the device as drawn
// ones do, without the software rasteriser's shading, which is most of a drawn frame's processor time (half
// of a Playground walk's). A second is what the scene's own history needs (the eye's adaptation, the rain's
// and the decals' buffers): a kept frame then differs from the same frame drawn throughout by at most 2
// levels in a channel (the east walk's six stations), where a window of 4 frames leaves whole frames apart.
inline constexpr const char kDrawNearKeptFrames[] = "--draw-window=30";
// The program's exit codes the tests expect: a normal run, and a start that was refused or could not
// initialise.
inline constexpr int kNormal = 1;
inline constexpr int kRefused = 0;

// The game opens at its start screen ("Press Return"): a Return leaves it for the start-up load, after which
// the front end shows its own page. A key script for the front end begins with this.
inline constexpr const char kPastStartScreen[] =
    "?Menus:_attract_wait_open Left_Shift*5 Return*2 ?Menus:_attract_wait_closed Left_Shift*10 ";

// One finished run of the program.
struct GameRun {
    int exitCode = -1;  // the process's exit status; -1 when a signal ended it
    int signal = 0;     // the signal that ended it, if any
    bool timedOut = false;
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds processorTime{0};  // user and system time the process used
    std::chrono::milliseconds signalledAt{-1};   // when the run's signal was sent; -1 when it was not
    // When the process was started, on the clock of file times: started + signalledAt is when the signal
    // was sent, to compare with the times the game's files were written.
    std::filesystem::file_time_type started;
    std::string out;                     // standard output
    std::string err;                     // standard error
    std::vector<std::string> log;        // Zorva.log, one entry per line, line ends removed
    std::vector<std::string> renderLog;  // the render library's log lines (standard output or zuDidozuvo.log)
    bool wroteLog = false;               // Zorva.log exists after the run

    // Lines of Zorva.log that contain `text`.
    std::vector<std::string> LogLines(std::string_view text) const;
    bool LogHas(std::string_view text) const { return !LogLines(text).empty(); }
    // Lines of the render log that contain `text`.
    std::vector<std::string> RenderLogLines(std::string_view text) const;
    bool RenderLogHas(std::string_view text) const { return !RenderLogLines(text).empty(); }
    // Each text found on a line of Zorva.log, each one after the previous (a line may hold several).
    bool LogHasInOrder(std::initializer_list<std::string_view> texts) const;
    // The same in the render log.
    bool RenderLogHasInOrder(std::initializer_list<std::string_view> texts) const;
    // Exit, signal, standard error and the end of both logs, for failure messages.
    std::string Describe() const;
};

struct RunOptions {
    std::vector<std::string> args;                         // after the program name
    std::filesystem::path program;                         // another program run the same way; zorva if empty
    std::chrono::milliseconds timeout{0};                  // 0: 60 s, or 180 s in a sanitizer build
    std::vector<std::pair<std::string, std::string>> env;  // set (or, with an empty value, removed)
    // A signal sent once `signalAfter` has passed since the start, or once a line holding `signalOnLog`
    // is in Zorva.log or on standard output, where the render log goes (whichever is given).
    int signal = 0;
    std::chrono::milliseconds signalAfter{0};
    std::string signalOnLog;
    // Or once this answers true (it is asked every few milliseconds while the program runs).
    std::function<bool()> signalWhen;
    // Leaves the two logs' paths as the test made them; otherwise the logs of an earlier run are removed
    // first.
    bool keepLogs = false;
    // Standard output goes here (a device such as /dev/full) instead of into GameRun::out.
    std::filesystem::path output;
    // Keys typed into the game through SDL's event queue, one step a frame of the game (pressed in one
    // frame, released in the next): steps separated by spaces, each a chord of SDL key names joined by
    // '+', with '_' for a space in a name ("Keypad_1 Up Left_Alt+F4"), held N frames when written "KEYS*N";
    // a step "MouseLeft", "MouseRight" or "MouseMiddle" presses that mouse button (held as keys are);
    // "HELD>TAP*N" holds HELD N frames and taps TAP halfway through;
    // a step "@WIDTHxHEIGHT" resizes the
    // game's window instead, as a player's resize would. The script starts once Zorva.log
    // holds keysAfter (at once when empty) and is typed again, a few frames apart, until Zorva.log holds
    // keysUntil (once when empty).
    std::string keys;
    std::string keysAfter;
    std::string keysUntil;
    // The main menu waits for the player: without it the run is given "-quitatmenu", and the main menu
    // takes "exit" once drawn, so that a run of the default start ends by itself.
    bool stayAtMenu = false;
    // When given, each audio device SDL opens in the program appends the format SDL obtained to this file,
    // one line "freq F channels C format X samples S" (the key library, preloaded, records it).
    std::filesystem::path audioSpec;
};

// A game folder of its own for one test: a copy of the demo game folder (CONF.INI, the main bank, the
// archives and the shader cache) in a temporary folder, changed as the test asks, removed with the object.
class GameFolder {
  public:
    // The demo game folder, with [Video] PCGraphicsDevice set to "recording" (a test that wants frames
    // drawn sets "gl").
    GameFolder();
    explicit GameFolder(bool empty);  // true: an empty game folder

    const std::filesystem::path& Path() const { return game_; }
    std::filesystem::path operator/(const std::string& relative) const { return Path() / relative; }
    // The runs' own temporary folder (their TMPDIR), where the game keeps its single-instance lock.
    std::filesystem::path TempFolder() const;

    // CONF.INI: sets `key` in `section` (the first such line is replaced, or a line is added at the end of
    // the section, or the section is added at the end of the file). Lines end with "\r\n" as the game's
    // own file does.
    void SetIni(const std::string& section, const std::string& key, const std::string& value);
    void RemoveIniKey(const std::string& section, const std::string& key);  // every such line
    std::string Ini() const;
    void WriteIni(const std::string& text);

    std::string Write(const std::string& relative, const std::string& bytes) const;  // full path
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    void Remove(const std::string& relative) const;
    void Truncate(const std::string& relative, uintmax_t size) const;
    void FlipByte(const std::string& relative, uintmax_t offset) const;

    // A bank built with zorva-content from a manifest given as its JSON text; files the manifest names
    // are looked up in `sources` (the demo bank's folder when empty). The demo's main bank and its graphics
    // file
    // ("zorva.bnk", "zorva__gfx.bnk" from the demo bank's folder) gain the imported models the layout table
    // places, as the shipped ones do.
    // Returns the tool's exit code.
    // `layoutJson`, when given, is the layout table the demo's banks are placed from instead of the shipped
    // one (content/layout/demo_layout.json).
    int BuildBank(const std::string& manifestJson, const std::string& relative,
                  const std::filesystem::path& sources = {}, const std::string& layoutJson = {}) const;
    // The demo main bank's manifest, for tests that edit it.
    static std::string DemoBankManifest();

    // zorva-content with `args`, in this folder; its exit code, with its output in `output` if given. A
    // non-zero `fileSizeLimit` limits each file it writes to that many bytes (as `ulimit -f` would).
    int Tool(const std::vector<std::string>& args, std::string* output = nullptr,
             uint64_t fileSizeLimit = 0) const;

    GameRun Run(const RunOptions& options = {}) const;
    GameRun Run(std::initializer_list<std::string> args) const;

  private:
    // The game looks for a developer's CONF.INI two folders above its own before its own: dir_ is that
    // folder, so a stray CONF.INI in the system's temporary folder cannot take over the run's.
    TempDir dir_;
    std::filesystem::path root_;  // dir_/run: the game folder and the run's own temporary and home folders
    std::filesystem::path game_;  // root_/game
};

// Replaces the first occurrence of `from` in `text` with `to`; fails the calling test when it is missing.
std::string ReplaceOnce(std::string text, std::string_view from, std::string_view to);

// The demo's level script without its move of the hero out of the start area, for runs that place him
// themselves.
std::string WithoutTheDemosTeleport(std::string demo);

// The demo bank's physics description (content/banks/zorva/DEMO.PHY.json) with each text inserted just
// after its marker; empty when a marker is missing.
std::string DemoPhysicsWith(std::span<const std::pair<std::string, std::string>> inserts);

// Where the runs below write scene number `index` of the folder's game.
std::filesystem::path RecordedScenePath(const GameFolder& folder, int index);

// Runs the game of the folder (set to the recording device) until it has written the device calls of its
// scene number `index` to a file (the recording script's "write-scene"), then stops it with SIGTERM. The
// calls, one per line, go to `calls`: empty when the game never drew that many scenes.
GameRun RunToRecordedScene(const GameFolder& folder, int index, std::vector<std::string>& calls);

// Runs the game of the folder (set to the recording device) once, writing the device calls of each of its
// scenes `first` to `last` - 1 to a file of its own, and stops it with SIGTERM once the last of them is
// written. `scenes` gets one entry per scene, in order, each the calls one per line: empty for a scene the
// game never drew. One run instead of one per scene: each start of the program costs more than the frames.
GameRun RunToRecordedScenes(const GameFolder& folder, int first, int last,
                            std::vector<std::vector<std::string>>& scenes);

// Counts the game's frames after some lines of a run's Zorva.log, for a run on the real clock that has to
// go on for a time of the game after them (a fade to end, a sound to be held): a loaded machine's frames
// come later than the wall clock's, each counting at most 1/MinFPS s, so seconds of the wall clock can end
// the run before the game got there. The frames are the "View frame N" lines that [Debug] LogGameCamera
// writes in each frame that hands a view to the scene: FollowFrames sets it in the folder's CONF.INI.
// Reads only what was appended since the last look.
class FramesAfterLog {
  public:
    // `texts` in that order, each on a later line than the one before.
    FramesAfterLog(std::filesystem::path log, std::vector<std::string> texts);
    static void FollowFrames(GameFolder& folder);
    // Whether the log holds the texts, and `frames` frames have been handed over after the last one's
    // line (counted from the frame written before it; from the first one after it when none was).
    bool Passed(uint32_t frames);

  private:
    void ReadNewLines();
    std::filesystem::path log_;
    std::vector<std::string> texts_;
    size_t matched_ = 0;
    std::streamoff read_ = 0;
    std::string partial_;
    bool anyFrame_ = false;
    uint32_t frame_ = 0;  // the last "View frame" line's
    bool fromNext_ = false;
    uint32_t from_ = 0;
};

// The demo chapter at a fixed 20 frames a second, its 5.1 output recorded by SDL's disk driver into
// "sound.raw" (16-bit samples, 6 channels in the device's order: front left, front right, centre, low
// frequency, rear left, rear right), until `seconds` of the game (its frames at 20 a second) after `until`
// first appears in Zorva.log.
GameRun RunDemoChapterRecorded(GameFolder& folder, const std::string& until, double seconds);
// The recorded samples of "sound.raw", channel by channel.
std::vector<std::vector<int16_t>> RecordedChannels(const GameFolder& folder, int channels = 6);
// The same from a recording kept elsewhere (a shared run's "sound.raw").
std::vector<std::vector<int16_t>> RecordedChannels(const std::filesystem::path& raw, int channels = 6);
// The game time at which a recording of the output held a given sample: the game's frames under [Debug]
// LogGameCamera tell the game's clock beside the audio clock (the samples the mixer had produced), and
// between two frames the game time is interpolated; before the first and after the last it goes on at the
// audio's pace. A loaded machine's game falls behind the real-time mixer: lengths the game times (fades,
// walks) are measured in this clock, not in the recording's.
class GameClockOfSamples {
  public:
    explicit GameClockOfSamples(const GameRun& run, int rate = 48000);
    bool Empty() const { return points_.empty(); }
    double At(size_t sample) const;

  private:
    std::vector<std::pair<double, double>> points_;  // audio seconds, game seconds, the audio ascending
    int rate_;
};
// The amplitude of the frequency `hertz` in x[from, to) at `rate` samples a second (Goertzel's recurrence,
// scaled so that a sine of amplitude A over whole periods gives A); 0 for an empty range.
double ToneAmplitude(const std::vector<int16_t>& x, size_t from, size_t to, double hertz, int rate = 48000);

// Runs the game of the folder (set to the recording device) once, writing each of its scenes `indices`
// (ascending) to a file of its own, and stops it with SIGTERM as soon as a written scene answers `wanted`
// and `after` more of the listed scenes are written, or once the last of them is written: one run that ends
// when what the test looks for is seen, instead of one run per scene tried. `scenes` gets one entry per
// index, each the calls one per line (empty for a scene not written). `wanted` is asked about each written
// scene once, in order, until one answers. Returns the position in `indices` of the first scene that
// answers; -1 when none does. `script` holds further items of the recording script ("constant-values=1",
// "vertex-bytes=1");
// `timeout` is the run's (0: the default of RunOptions), for a run that must go on for many frames.
int RunToRecordedSceneWhere(const GameFolder& folder, const std::vector<int>& indices,
                            const std::function<bool(const std::vector<std::string>&)>& wanted,
                            std::vector<std::vector<std::string>>& scenes, GameRun& run, int after = 0,
                            const std::string& script = {},
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
// The demo bank with its sector's zone out of streaming reach: what a recorded frame draws then does not
// depend on when the loader thread delivers the sector (nor on the cinematic the sector starts).
std::string WithSectorOutOfReach(std::string manifest);
// The main bank's manifest with the scenario music silent (its player names no entry): for tests that hear
// other sounds on the front speakers.
std::string WithoutDemoMusic(std::string manifest);
// The main bank's manifest without the Door's script, which hides the Door a second after its init.
std::string WithoutDoorScript(std::string manifest);
// Which clock a run's frames count: the stepped clock ([Debug] EnableSteppedClock: each frame counts one
// frame of MaxFPS and the frame cap does not wait, so that a run goes at the processor's speed) for a test
// that needs game time only; the real one for a test of real-time behaviour (what the sound devices play,
// how long the program takes, keys or signals sent by the wall clock).
enum class GameClock { kStepped, kReal };
// Sets the folder's game on that clock. The starved runs (StarvedRuns) keep the real clock: they are there
// to show that the game's threads wait for one another in real time on one processor; so does every run
// with ZORVA_GAMERUN_CLOCK=real.
void UseGameClock(GameFolder& folder, GameClock clock);
// Whether a run that asks for `clock` gets the stepped clock.
bool SteppedClockFor(GameClock clock);
// Starts the folder's game in the demo chapter at a fixed 20 frames a second (0.05 s of game time a frame),
// on the stepped clock unless the test asks for the real one.
void SetFixedRateDemo(GameFolder& folder, GameClock clock = GameClock::kStepped);
// Runs the folder's game in the demo chapter at its fixed rate with `threads` additional physics threads
// and ends it with SIGTERM `pollsAfter` polls after `until` is logged (and `alsoLogged`, when given), or
// after 2,500 polls without it; polling starts once Walker is on the ground, when the demo's bodies move.
GameRun RunDemoPhysicsUntil(GameFolder& folder, const char* threads, const std::string& until, int pollsAfter,
                            const char* alsoLogged = nullptr);
// One run shared by tests that run the same folder to the same point and each read values of their own
// from it. ctest starts each test in a process of its own: the first test to ask, in any of them, makes the
// folder (`prepare`), runs it (`run`) and keeps the run (exit, output, both logs, and the folder's files
// named in `keep`) under the build tree; the others wait for it and read what it kept. A run kept by an
// older build of the game or of the tests is made again. `name` tells the run apart from the others kept.
struct SharedRun {
    GameRun run;
    std::filesystem::path files;  // where the kept files of the folder are, by their relative paths
};
const SharedRun& SharedGameRun(const std::string& name, const std::function<void(GameFolder&)>& prepare,
                               const std::function<GameRun(GameFolder&)>& run,
                               const std::vector<std::string>& keep = {});
// Several shared runs at once, in the order asked: each is read or made as SharedGameRun does, those no
// other process is making first, so that tests started side by side that want the same runs make
// different ones at the same time; then the ones others were making are waited for.
struct SharedRunRequest {
    std::string name;
    std::function<void(GameFolder&)> prepare;
    std::function<GameRun(GameFolder&)> run;
    std::vector<std::string> keep;
};
std::vector<const SharedRun*> SharedGameRuns(const std::vector<SharedRunRequest>& requests);
// Where the shared run `name` is kept, beside the lock that one process holds while it makes the run.
std::filesystem::path SharedRunFolder(const std::string& name);
// The demo main bank's manifest with the demo trigger watching the start zone through a volume cast.
std::string DemoBankWithVolumeCastTrigger();
// Builds the folder's sector bank with its demo cinematic not starting by itself, for tests that look
// through the level cameras after the sector is in. False when the bank could not be built.
bool KeepSectorCinematicIdle(GameFolder& folder);
// The scene numbers `first` to `last` - 1.
std::vector<int> SceneNumbers(int first, int last);
// The numbers after `after` on the first log line holding it (none when no line does).
std::vector<float> NumbersAfter(const GameRun& run, const std::string& after);

// Searches of recorded calls and log lines, one line each.
// The first of `calls` at or after `from` that starts with `head` and ends with `tail`; -1 when none.
int FindCall(const std::vector<std::string>& calls, std::string_view head, int from = 0,
             std::string_view tail = {});
// How many of `calls` from `from` up to (not including) `to` start with `head`.
int CountCalls(const std::vector<std::string>& calls, std::string_view head, int from = 0,
               int to = INT32_MAX);
// The draws of the light volumes a recorded scene's lighting pass marks in the stencil buffer, in order: each
// mark is drawn with two-sided stencil on.
std::vector<std::string> LightVolumeMarks(const std::vector<std::string>& scene);
// The light-volume meshes' draws: a point light's sphere and a spot's cone.
inline constexpr std::string_view kLightSphereDraw = "DrawIndexedPrimitive(4, 148, 0, 162, 864, 320)";
inline constexpr std::string_view kLightConeDraw = "DrawIndexedPrimitive(4, 130, 0, 18, 768, 32)";
// Whether any of `lines` holds `text` anywhere.
bool AnyLineHas(const std::vector<std::string>& lines, std::string_view text);
// The index of the first line of the run's log after line `after` holding `text`; -1 when none does.
long LineOf(const GameRun& run, const std::string& text, long after = -1);
// The lines, each followed by a line end: for failure messages.
std::string JoinLines(const std::vector<std::string>& lines);

// The most draws into the G-buffer (from its clear to the lighting pass unbinding target 1) in three 3-D
// scenes recorded from scene `first` on, looking no further than scene `last` (a loaded machine streams a
// bank's instances in over more frames, so one scene alone may not hold them all yet; a shadow-map scene
// holds no G-buffer), all from one run of the game, which goes to `run`; -1 when no such scene was found.
int MostGBufferDraws(const GameFolder& folder, int first, int last, GameRun& run);

// For a bank manifest written one entry per line (content/banks/*/ *.json): rewrites each file-info group's
// file indices from its references, each reference naming the entry whose record has that name, so that a
// test can add, remove or repeat entries without counting positions. Fails the calling test when a
// reference names no entry.
std::string RenumberFileInfo(const std::string& manifest);

// The folder's shader cache with the tone mapper drawing the frame as the lighting left it (a plain copy):
// tests of the lit scene's own colours look at the frame before the exposure the post effects give it.
void WithoutToneMapping(GameFolder& folder);

}  // namespace zorva::test
