// Action reader: the input is an action stream, run as it is (no end marker needed) on a small movie's
// root and on its child clip, with the traces on. Whatever the bytes, the interpreter reads nothing past
// the input, writes nothing outside the player's block and stops within its action budget. The movie then
// advances a frame and takes a key and a pointer press, so that what the stream changed is played.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/flash/actions/actions.h"
#include "engine/flash/drawing/paths.h"
#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "tools/content/movie/vmf_writer.h"

namespace {

std::vector<uint8_t> SmallMovie() {
    zorva::tools::VmfMovie movie;
    movie.highestCharacterId = 3;
    movie.displayEntries = 8;
    movie.spriteInstances = 4;
    zorva::tools::VmfTimeline& kid = movie.root.Sprite(1, 4);
    kid.ShowFrame().FrameLabel("in").ShowFrame().ShowFrame();
    movie.root.Shape(2, {0.0f, 2000.0f, 0.0f, 2000.0f});
    zorva::tools::VmfActions press;
    press.GetURL("FSCommand:press", "");
    movie.root.Button(3, 0, 2, {1, 1, 0, 0, 0, 0}, {{0x4, press}, {static_cast<uint16_t>(13 << 9), press}});
    zorva::tools::VmfPlace place;
    place.depth = 1;
    place.characterId = 1;
    place.name = "kid";
    movie.root.Place(place);
    place.depth = 2;
    place.characterId = 3;
    place.name.reset();
    movie.root.Place(place).ShowFrame().FrameLabel("two").ShowFrame();
    std::vector<uint8_t> bytes;
    std::string error;
    zorva::tools::WriteVmf(movie, &bytes, &error);
    return bytes;
}

void Command(const char*, uintptr_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> movie = SmallMovie();
    flash::PlayerConfig config;
    config.variableRecords = 16;
    config.valueStackBytes = 512;
    config.buttonsTakeInput = 1;
    config.traceLevel = size > 0 ? data[0] % 3 : 0;
    flash::MovieHeader header;
    flash::ReadMovieHeader(movie.data(), movie.size(), &header);
    const flash::PlayerConfig saved = g_oxCFlash.config;
    g_oxCFlash.config = config;
    std::vector<uint64_t> block((flash::Player::BlockSize(config, header) + 7) / 8);
    flash::PlayerHandle handle =
        flash::Player::Create(block.data(), block.size() * 8, movie.data(), movie.size());
    g_oxCFlash.config = saved;
    if (!handle) return 0;
    flash::Player::SetFsCommand(handle, &Command);
    flash::Player::Update(handle, 0, 0.05f, 1.0f);
    const std::vector<uint8_t> stream(data, data + size);  // its own block: a read past it is caught
    flash::Player* player = *handle;
    {
        flash::CurrentPlayerScope scope(player);
        player->currentClip = &player->root;
        flash::Actions::Execute(*player, stream.data(), stream.data() + stream.size());
        if (flash::Sprite* kid = flash::FindClip(&player->root, "kid")) {
            player->currentClip = kid;
            flash::Actions::Execute(*player, stream.data(), stream.data() + stream.size());
        }
    }
    g_oxCFlash.pointer = flash::PointerState{};
    g_oxCFlash.pointer.x = 50.0f * 20.0f;
    g_oxCFlash.pointer.y = 50.0f * 20.0f;
    g_oxCFlash.pointer.left = 1;
    g_oxCFlash.pointer.noHitYet = 1;
    flash::Player::Update(handle, 13, 0.1f, 1.1f);
    flash::Player::Destroy(handle);
    g_oxCFlash.pointer = flash::PointerState{};
    return 0;
}
