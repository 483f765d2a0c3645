// zorva-snapshot: runs the game in the current folder headless on the OpenGL backend, through its own
// start-up, banks and frames, and saves one presented frame as a PNG file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zorva::tools {

struct SnapshotOptions {
    std::string out = "snapshot.png";  // "--out=FILE"
    uint32_t frame = 10;               // "--frame=N": the Nth presented frame, counted from 1
    // "--also=A,B,...": earlier frames kept on the way, each written beside the output as STEM-A.png
    std::vector<uint32_t> also;
    // "--draw-window=W": of the frames of play only the W up to each kept one are rasterized; the others run
    // the same calls without drawing (a walk that keeps a few frames spends its time on those). 0: all.
    uint32_t drawWindow = 0;
    std::vector<std::string> gameArgs;  // every other argument, for the game
    bool help = false;                  // "--help" or "-h": print the usage, run nothing
};

// The usage text, one line a form, ending with a line end.
extern const char kSnapshotUsage[];

// False with the reason in error for a bad "--frame=", an empty "--out=" or an unknown "--" option.
bool ParseSnapshotOptions(int argc, char** argv, SnapshotOptions* options, std::string* error);

// Keeps the chosen presented frame, or the last one when the game ends before it, as RGBA rows top first;
// once the chosen frame is kept, the game is asked to quit. Frames are numbered from 1: for a game that
// starts in a chapter from its first frame of play, for one that starts at the main menu from the first
// frame presented.
class FrameCatcher {
  public:
    explicit FrameCatcher(uint32_t wanted) : wanted_(wanted) {}
    // The backend's present hook (user: the catcher).
    static void OnPresent(const uint8_t* bgrx, uint32_t width, uint32_t height, uint32_t pitch, void* user);

    uint32_t Frames() const;     // frames presented so far
    uint32_t KeptFrame() const;  // the number of the frame kept; 0 for none
    // The kept frame: width, height and RGBA bytes (4 a pixel, rows top first, no padding).
    bool Kept(uint32_t* width, uint32_t* height, std::vector<uint8_t>* rgba) const;
    // Frames kept as well on the way to the wanted one (in the same numbering), and what was kept of them.
    void AlsoKeep(const std::vector<uint32_t>& frames);
    // Rasterize only the `frames` frames up to each kept one (0: every frame), from the first frame of play.
    void DrawOnlyBeforeKept(uint32_t frames);
    // Whether frame `number` (of play) is one to rasterize.
    bool Drawn(uint32_t number) const;
    struct Extra {
        uint32_t number, width, height;
        std::vector<uint8_t> rgba;
    };
    std::vector<Extra> Extras() const;

  private:
    mutable std::mutex mutex_;
    uint32_t wanted_;
    uint32_t frames_ = 0;
    uint32_t kept_ = 0;
    bool done_ = false;  // the wanted frame is kept
    std::vector<uint32_t> also_;
    uint32_t drawWindow_ = 0;
    bool DrawnLocked(uint32_t number) const;
    std::vector<Extra> extras_;
    uint32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> rgba_;
};

// The whole run: the game with "-gfx=gl" and the game arguments, without a display; the frame written to
// options.out. Returns 0 when the file is written, 2 when no frame was presented or it cannot be written.
int RunSnapshot(const SnapshotOptions& options);

}  // namespace zorva::tools
