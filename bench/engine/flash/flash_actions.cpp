// Movie actions: a 10,000-turn counting loop over a named variable (Push, GetVariable, Add, SetVariable,
// Less, If, Jump), run by the action interpreter, against the same loop over a global in the project's
// Lua 5.1, the nearest standard interpreter; both report actions per second (the Lua loop is counted in the
// movie's actions, 9 a turn, so the two rates compare the same work). And one Update of a movie of 50 clips
// and 200 display entries, the time per item being the time per update. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/settings.h"
#include "engine/flash/actions/actions.h"
#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "tools/content/movie/vmf_writer.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

namespace {

using zorva::tools::VmfActions;
using zorva::tools::VmfMovie;
using zorva::tools::VmfPlace;

constexpr int kTurns = 10000;
constexpr int kActionsPerTurn = 9;

// A player of its own for a movie written here.
struct Movie {
    explicit Movie(const VmfMovie& description) {
        std::string error;
        zorva::tools::WriteVmf(description, &bytes, &error);
        flash::MovieHeader header;
        flash::ReadMovieHeader(bytes.data(), bytes.size(), &header);
        block.resize((flash::Player::BlockSize(g_oxCFlash.config, header) + 7) / 8);
        handle = flash::Player::Create(block.data(), block.size() * 8, bytes.data(), bytes.size());
    }
    ~Movie() { flash::Player::Destroy(handle); }
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> block;
    flash::PlayerHandle handle = nullptr;
};

std::vector<uint8_t> CountingLoop() {
    // i = 0; do { i = i + 1 } while (i < 10000), with the name pushed once a turn for both uses.
    VmfActions a;
    a.Push({VmfActions::Str("i"), VmfActions::Num(0)}).Op(0x1D).Jump("loop").Label("loop");
    a.Push({VmfActions::Str("i"), VmfActions::Str("i"), VmfActions::Str("i")}).Op(0x1C);
    a.Push({VmfActions::Num(1)}).Op(0x0A).Op(0x1D).Op(0x1C);
    a.Push({VmfActions::Num(static_cast<float>(kTurns))}).Op(0x0F).If("loop");
    std::vector<uint8_t> bytes;
    std::string error;
    a.Bytes(&bytes, &error);
    return bytes;
}

void BM_MovieActionsCountingLoop(benchmark::State& state) {
    VmfMovie description;
    description.root.ShowFrame();
    Movie movie(description);
    const std::vector<uint8_t> stream = CountingLoop();
    flash::Player* player = *movie.handle;
    for (auto _ : state) {
        flash::CurrentPlayerScope scope(player);
        player->currentClip = &player->root;
        flash::Actions::Execute(*player, stream.data(), stream.data() + stream.size());
    }
    if (flash::Player::GetVariableInt(movie.handle, "i") != kTurns)
        state.SkipWithError("the loop did not count");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTurns * kActionsPerTurn);
}

void BM_LuaCountingLoop(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, "i = 0 repeat i = i + 1 until not (i < 10000)");
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_pcall(L, 0, 0, 0);
    }
    lua_getglobal(L, "i");
    if (lua_tonumber(L, -1) != kTurns) state.SkipWithError("the loop did not count");
    lua_close(L);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTurns * kActionsPerTurn);
}

// 50 clips, each showing three shapes (200 entries), all playing two frames.
VmfMovie FiftyClips() {
    VmfMovie movie;
    movie.highestCharacterId = 2;
    movie.displayEntries = 200;
    movie.spriteInstances = 50;
    movie.rootDepthCapacity = 64;
    movie.root.Shape(2, {0.0f, 200.0f, 0.0f, 200.0f});
    zorva::tools::VmfTimeline& clip = movie.root.Sprite(1, 4);
    for (uint16_t d = 1; d <= 3; ++d) {
        VmfPlace shape;
        shape.depth = d;
        shape.characterId = 2;
        shape.translate = std::make_pair(20.0f * d, 0.0f);
        clip.Place(shape);
    }
    clip.ShowFrame().ShowFrame();
    for (uint16_t d = 1; d <= 50; ++d) {
        VmfPlace place;
        place.depth = d;
        place.characterId = 1;
        place.translate = std::make_pair(100.0f * d, 50.0f);
        movie.root.Place(place);
    }
    movie.root.ShowFrame().ShowFrame();
    return movie;
}

void BM_MovieUpdate50Clips(benchmark::State& state) {
    Movie movie(FiftyClips());
    flash::Player::Update(movie.handle, 0, 0.05f, 0.0f);
    float time = 0.0f;
    for (auto _ : state) {
        time += 0.05f;
        flash::Player::Update(movie.handle, 0, 0.05f, time);
    }
    state.counters["entries_used"] = static_cast<double>((*movie.handle)->entries.HighWater());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_MovieActionsCountingLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaCountingLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieUpdate50Clips)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_MovieActionsCountingLoop", "BM_LuaCountingLoop"}}, {"entries_used"});
    benchmark::Shutdown();
    return 0;
}
