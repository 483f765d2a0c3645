#include "game/ui/movie_host.h"

#include "engine/flash/oxcflash.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/oxlib.h"

CMovieHost& MovieHost() {
    static CMovieHost host;
    return host;
}

void CMovieHost::Play(const uint8_t* movie, uint32_t size) {
    Stop();
    if (!movie) return;
    flash::MovieHeader header;
    // A resource too short for a header still goes to Create, which refuses it with the others.
    const bool hasHeader = flash::ReadMovieHeader(movie, size, &header);
    const uint32_t arena = hasHeader ? flash::Player::ComputeArenaSize(g_oxCFlash.config, header) : 0;
    const size_t blockSize = sizeof(flash::Player*) + sizeof(flash::Player) + arena;
    block_ = MemAlloc(blockSize);
    if (block_) handle_ = flash::Player::Create(block_, blockSize, movie, size);
    if (!handle_) {
        if (log_) log_->Error("Movie DEMOHUD1 refused\n");
        if (block_) MemFree(block_);
        block_ = nullptr;
        return;
    }
    if (log_)
        log_->Message("Movie DEMOHUD1: %u frames, arena %u bytes\n", (*handle_)->root.frameCount, arena);
}

void CMovieHost::Stop() {
    if (handle_) flash::Player::Destroy(handle_);
    handle_ = nullptr;
    if (block_) MemFree(block_);
    block_ = nullptr;
}
