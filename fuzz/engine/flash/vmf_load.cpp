// Movie loader: the input is read into a player as it is, and once more with its header's checksum and
// version made right, so that the tag chain, frame tables, records and action streams behind the header
// are reached. A loaded movie is driven a little (paths, labels, variables, a click that may focus an edit
// field), drawn through a host that takes everything (shape and morph command streams, styles, masks, font
// glyphs, texts and edit fields with their markup are read only then) and destroyed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/flash/drawing/draw.h"
#include "engine/flash/format/movie_format.h"
#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "engine/platform/file/container.h"

namespace {

// Takes every call and keeps nothing but a count, so that nothing is optimised away.
class CountingHost final : public flash::Host {
  public:
    void OnBeginDrawClip(const char*, int32_t) override { ++calls; }
    void OnEndDrawClip(const char*, int32_t) override { ++calls; }
    uintptr_t MapTexture(uintptr_t texture) override { return texture; }
    uintptr_t WhiteTexture() override { return 1; }
    uintptr_t CurrentTexture() override { return texture_; }
    void SetTexture(uintptr_t texture) override { texture_ = texture; }
    void BeginMovieDraw() override { ++calls; }
    void BeginPrimitive(uint32_t) override { ++calls; }
    void BeginDirect(uint32_t, bool) override { ++calls; }
    void SetColor(const uint8_t rgba[4]) override { calls += rgba[0]; }
    void AddVertex(const flash::DrawVertex& v) override { calls += v.x > v.y; }
    void Flush() override { ++calls; }
    void DrawRect(uint32_t, const float*) override { ++calls; }
    void UseSecondaryList(bool) override { ++calls; }
    void PlayFrontEndSound(uintptr_t, const char*) override { ++calls; }
    uint64_t calls = 0;

  private:
    uintptr_t texture_ = 0;
};

void Play(const std::vector<uint8_t>& movie) {
    flash::MovieHeader header;
    if (!flash::ReadMovieHeader(movie.data(), movie.size(), &header)) {
        // Too short for a header: Create must refuse it too.
        alignas(16) static uint8_t block[sizeof(flash::Player) + 64];
        flash::Player::Create(block, sizeof block, movie.data(), movie.size());
        return;
    }
    flash::PlayerConfig config;
    config.variableRecords = 8;
    // UTF-8 texts as the game reads them; buttons and fields take the pointer; hit areas are drawn.
    config.utf8Text = 1;
    config.buttonsTakeInput = 1;
    config.drawButtonHitAreas = 1;
    g_oxCFlash.config = config;
    // Headers may ask for tens of megabytes of pools: the chain check alone covers those, keeping runs fast.
    if (flash::Player::BlockSize(config, header) > (size_t{1} << 20)) {
        flash::CheckMovie(movie.data(), movie.size());
        return;
    }
    // The pointer down over the stage, so that a field may take the focus and draw its caret.
    g_oxCFlash.pointer.x = 0.25f;
    g_oxCFlash.pointer.y = 0.1f;
    g_oxCFlash.pointer.left = 1;
    std::vector<uint64_t> block((flash::Player::BlockSize(config, header) + 7) / 8);
    flash::PlayerHandle handle =
        flash::Player::Create(block.data(), block.size() * 8, movie.data(), movie.size());
    if (!handle) return;
    flash::Player::Update(handle, 0, 0.1f, 1.0f);
    flash::Player::GotoClipLabel(handle, "/a/b", "in", true);
    flash::Player::SetVariableInt(handle, "/:x", 5);
    char text[32];
    flash::Player::GetVariableText(handle, "x", text, sizeof text);
    for (uint32_t id = 0; id <= header.highestCharacterId && id < 64; ++id)
        flash::Player::BindBitmap(handle, id, 1);
    CountingHost host;
    flash::Player::SetHost(handle, &host);
    flash::Player::Draw(handle, 0.0f, 0.0f, 1.0f, 1.0f);
    flash::Player::Update(handle, 0, 0.1f, 1.1f);
    flash::Player::Draw(handle, 0.0f, 0.0f, 640.0f, 480.0f);
    g_oxCFlash.pointer.left = 0;
    flash::Player::Destroy(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> movie(data, data + size);
    Play(movie);
    if (movie.size() >= flash::kMovieHeaderSize) {
        std::memcpy(movie.data(), "VMF", 4);
        movie[5] = flash::kSupportedMajor;
        const uint16_t minor = flash::kSupportedMinor;
        std::memcpy(movie.data() + 6, &minor, 2);
        const uint32_t crc = ComputeCrc32(movie.data(), flash::kChecksummedBytes);
        std::memcpy(movie.data() + 68, &crc, 4);
        Play(movie);
    }
    return 0;
}
