// What the movie player's tests share: a capture of the library's log lines, movies made with the
// content tools' writer, and players in blocks of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "tools/content/movie/vmf_writer.h"

namespace zorva::test {

// The library's lines while it lives.
class FlashLog : public oxLogSink {
  public:
    FlashLog() : previous_(g_oxCFlash.Sink()) { g_oxCFlash.SetSink(this); }
    ~FlashLog() override { g_oxCFlash.SetSink(previous_); }
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        lines.emplace_back(text);
        return 0;
    }
    bool Has(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

  private:
    oxLogSink* previous_;
};

inline std::vector<uint8_t> WriteMovie(const tools::VmfMovie& movie,
                                       std::vector<tools::VmfTagAt>* tags = nullptr) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tools::WriteVmf(movie, &bytes, &error, tags)) << error;
    return bytes;
}

// A player in a block of its own, sized for its movie unless told otherwise.
class PlayerBlock {
  public:
    explicit PlayerBlock(const std::vector<uint8_t>& movie, long sizeChange = 0,
                         flash::PlayerConfig config = {})
        : movie_(movie) {
        flash::MovieHeader header;
        size_t size = sizeof(flash::Player*) + sizeof(flash::Player) + 64;
        if (flash::ReadMovieHeader(movie_.data(), movie_.size(), &header))
            size = flash::Player::BlockSize(config, header);
        size = static_cast<size_t>(static_cast<long>(size) + sizeChange);
        size_ = size;
        block_.assign(size / 8 + 1, 0xDDDDDDDDDDDDDDDDull);
        const flash::PlayerConfig saved = g_oxCFlash.config;
        g_oxCFlash.config = config;
        handle = flash::Player::Create(block_.data(), size_, movie_.data(), movie_.size());
        g_oxCFlash.config = saved;
    }
    ~PlayerBlock() { flash::Player::Destroy(handle); }
    PlayerBlock(const PlayerBlock&) = delete;
    PlayerBlock& operator=(const PlayerBlock&) = delete;

    flash::Player* player() const { return handle ? *handle : nullptr; }
    // The handle word as the block holds it.
    uint64_t HandleWord() const { return block_[0]; }

    flash::PlayerHandle handle = nullptr;

  private:
    std::vector<uint8_t> movie_;
    std::vector<uint64_t> block_;
    size_t size_ = 0;
};

}  // namespace zorva::test
