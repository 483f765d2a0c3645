// The outside corpus: hand-written SWF 4 files (tests/tools/vmf/swf4), each made from the annotated hex
// listing beside it, converted and run for 1,000 frames with the Trace and FSCommand output captured. The
// lines equal NAME.trace (the published SWF 4 semantics), or NAME.override where the player deviates, each
// differing line named there with its reason; a file the converter refuses names its reason in
// NAME.refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/flash/flash_fixture.h"
#include "engine/flash/oxcflash.h"
#include "engine/platform/math/gameplay_math.h"
#include "support/test_support.h"
#include "tools/content/swf_convert.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(SourceDir()) / "tests" / "tools" / "vmf" / "swf4";

std::vector<uint8_t> FileBytes(const fs::path& path) {
    const std::string text = ReadFile(path.string());
    return {text.begin(), text.end()};
}

// The bytes of a listing: hex pairs, each line's "#" comment dropped.
std::vector<uint8_t> ListingBytes(const fs::path& path) {
    std::vector<uint8_t> bytes;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        for (std::string w; words >> w;)
            bytes.push_back(static_cast<uint8_t>(std::stoul(w, nullptr, 16)));
    }
    return bytes;
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& cws) {
    std::vector<uint8_t> out(1 << 16);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, cws.data() + 8, cws.size() - 8), Z_OK);
    out.resize(size);
    return out;
}

// Lines of a text file, comment lines ("# " and on) kept apart: a line "#ERROR#" is an expected line.
void ReadLines(const fs::path& path, std::vector<std::string>* lines, std::vector<std::string>* comments) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line == "#" || line.compare(0, 2, "# ") == 0) {
            if (comments) comments->push_back(line);
        } else {
            lines->push_back(line);
        }
    }
}

class Capture : public oxLogSink {
  public:
    Capture() : previous_(g_oxCFlash.reportSink) {
        g_oxCFlash.reportSink = this;
        current_ = this;
    }
    ~Capture() override {
        g_oxCFlash.reportSink = previous_;
        current_ = nullptr;
    }
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        std::string line = text;
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
        return 0;
    }
    static void OnCommand(const char* command, uintptr_t) {
        if (current_) current_->lines.push_back(std::string("FSCommand:") + command);
    }
    std::vector<std::string> lines;

  private:
    oxLogSink* previous_;
    static inline Capture* current_ = nullptr;
};

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(kCorpus))
        if (e.path().extension() == ".swf") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SwfCorpus, EveryFileIsItsListing) {
    const std::vector<fs::path> files = CorpusFiles();
    ASSERT_GE(files.size(), 20u);
    for (const fs::path& swf : files) {
        SCOPED_TRACE(swf.filename().string());
        fs::path hex = swf;
        hex.replace_extension(".hex");
        ASSERT_TRUE(fs::exists(hex));
        const std::vector<uint8_t> listing = ListingBytes(hex);
        const std::vector<uint8_t> file = FileBytes(swf);
        ASSERT_GE(file.size(), 8u);
        if (file[0] == 'C') {
            // Compressed: the listing is what the stream inflates to.
            const std::vector<uint8_t> body = Inflate(file);
            EXPECT_EQ(std::vector<uint8_t>(listing.begin() + 8, listing.end()), body);
        } else {
            EXPECT_EQ(file, std::vector<uint8_t>(
                                listing.begin(),
                                listing.begin() + static_cast<long>(std::min(listing.size(), file.size()))));
        }
    }
}

TEST(SwfCorpus, EveryFileConvertsAndRunsAsItsExpectedLinesSay) {
    for (const fs::path& swf : CorpusFiles()) {
        const std::string name = swf.stem().string();
        SCOPED_TRACE(name);
        tools::VmfCompiled compiled;
        std::string error;
        const bool converted = tools::ConvertSwf(FileBytes(swf), "CORPUS", &compiled, &error);
        const fs::path refused = kCorpus / (name + ".refused");
        if (fs::exists(refused)) {
            std::vector<std::string> reason;
            ReadLines(refused, &reason, nullptr);
            EXPECT_FALSE(converted);
            ASSERT_EQ(reason.size(), 1u);
            EXPECT_EQ(error, reason[0]);
            continue;
        }
        ASSERT_TRUE(converted) << error;
        std::vector<std::string> published, expected, notes;
        ReadLines(kCorpus / (name + ".trace"), &published, nullptr);
        const fs::path override = kCorpus / (name + ".override");
        if (fs::exists(override)) {
            ReadLines(override, &expected, &notes);
            // Every line where the player deviates from the published semantics is named with its reason.
            for (size_t i = 0; i < std::max(expected.size(), published.size()); ++i) {
                if (i < expected.size() && i < published.size() && expected[i] == published[i]) continue;
                const std::string tag = "# line " + std::to_string(i + 1) + ":";
                bool named = false;
                for (const std::string& n : notes)
                    named = named || n.compare(0, tag.size(), tag) == 0;
                EXPECT_TRUE(named) << override << " does not name its line " << i + 1;
            }
        } else {
            expected = published;
        }

        SeedRand15(1);
        FlashLog log;
        Capture capture;
        PlayerBlock block(compiled.movie);
        ASSERT_NE(block.handle, nullptr);
        flash::Player::SetFsCommand(block.handle, &Capture::OnCommand);
        // On the header's computed counts, 1,000 frames without a pool refusal.
        for (int frame = 0; frame < 1000; ++frame)
            flash::Player::Update(block.handle, 0, 1.0f / 12.0f, static_cast<float>(frame) / 12.0f);
        EXPECT_EQ(capture.lines, expected);
        for (const std::string& line : log.lines)
            EXPECT_EQ(line.find("full"), std::string::npos) << line;
    }
}

// The records the converter writes, read back: button condition words as the file gives them, an odd
// Push padded to an even length, GotoFrame2 down to its play bit, sounds as WAVE files, bitmaps as textures.
TEST(SwfCorpus, ConvertedRecordsKeepWhatThePlayerReads) {
    auto convert = [](const char* name) {
        tools::VmfCompiled out;
        std::string error;
        EXPECT_TRUE(tools::ConvertSwf(FileBytes(kCorpus / name), "CORPUS", &out, &error)) << error;
        std::vector<flash::CheckedTag> tags(flash::CheckMovie(out.movie.data(), out.movie.size()).tagCount);
        flash::CheckMovie(out.movie.data(), out.movie.size(), tags.data(),
                          static_cast<uint32_t>(tags.size()));
        return std::make_pair(out, tags);
    };
    {
        const auto [out, tags] = convert("button2.swf");
        std::vector<uint16_t> words;
        for (const flash::CheckedTag& t : tags) {
            if (t.code != flash::kTagCodeButton) continue;
            const uint8_t* r = out.movie.data() + t.offset;
            EXPECT_EQ(flash::LoadU16(r + 24), 1u);  // the hit shape
            uint32_t entry = t.offset + 4 + flash::LoadU32(r + flash::layout::kButtonConditions);
            for (;;) {
                words.push_back(flash::LoadU16(out.movie.data() + entry + 2));
                const uint16_t distance = flash::LoadU16(out.movie.data() + entry);
                if (!distance) break;
                entry += distance;
            }
        }
        EXPECT_EQ(words, (std::vector<uint16_t>{0x0008, 13 << 9}));
    }
    {
        const auto [out, tags] = convert("odd_push_loop.swf");
        for (const flash::CheckedTag& t : tags) {
            if (t.code != flash::kTagCodeActions) continue;
            const uint8_t* d = out.movie.data();
            std::vector<uint16_t> lengths;
            for (uint32_t at = t.offset + 8; flash::LoadU16(d + at);) {
                const uint16_t code = flash::LoadU16(d + at);
                if (code < 0x80) {
                    at += 2;
                    continue;
                }
                lengths.push_back(flash::LoadU16(d + at + 2));
                at += 4 + flash::LoadU16(d + at + 2);
            }
            for (uint16_t l : lengths)
                EXPECT_EQ(l % 2, 0) << l;
            EXPECT_NE(std::find(lengths.begin(), lengths.end(), 6), lengths.end());  // 00 "abc" 00 and a pad
        }
    }
    {
        const auto [out, tags] = convert("gotoframe2_bias.swf");
        const uint8_t* d = out.movie.data();
        bool seen = false;
        for (const flash::CheckedTag& t : tags)
            for (uint32_t at = t.offset + 8; t.code == flash::kTagCodeActions && flash::LoadU16(d + at);) {
                const uint16_t code = flash::LoadU16(d + at);
                if (code == 0x9F) {
                    EXPECT_EQ(flash::LoadU16(d + at + 2), 2u);  // one byte, padded
                    EXPECT_EQ(d[at + 4], 0);                    // no play bit; the bias is gone
                    seen = true;
                }
                at += code < 0x80 ? 2 : 4 + flash::LoadU16(d + at + 2);
            }
        EXPECT_TRUE(seen);
    }
    {
        const auto [out, tags] = convert("sound.swf");
        ASSERT_EQ(out.sounds.size(), 1u);
        EXPECT_EQ(out.sounds[0].name, "CORPUS_1.wav");
        const std::vector<uint8_t>& w = out.sounds[0].data;
        ASSERT_EQ(w.size(), 44u + 2 * 64);
        EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
        EXPECT_EQ(flash::LoadU32(w.data() + 24), 11025u);
        EXPECT_EQ(flash::LoadS16(w.data() + 44 + 2), (160 - 128) << 8);
    }
    {
        // The font's glyph outlines rasterised into an atlas of an id after the file's own; its extended
        // entries carry the DefineFontInfo codes in glyph order, the text's records their indices.
        const auto [out, tags] = convert("font_text.swf");
        ASSERT_EQ(out.textures.size(), 1u);
        EXPECT_EQ(out.textures[0].name, "CORPUS_4.png");
        for (const flash::CheckedTag& t : tags) {
            const uint8_t* r = out.movie.data() + t.offset;
            if (t.code == flash::kTagCodeFont) {
                EXPECT_EQ(flash::LoadU16(r + 10), 2u);
                EXPECT_EQ(flash::LoadU32(r + 12), 4u);
                EXPECT_EQ(flash::LoadU32(r + 1112), uint32_t{'A'});
                EXPECT_EQ(flash::LoadU32(r + 1120), uint32_t{'B'});
                const uint32_t glyph = flash::LoadU32(r + 1116);
                EXPECT_EQ(flash::LoadU32(r + 4 + glyph + 4), 8u);  // a quad follows the advance
                EXPECT_EQ(flash::LoadU32(r + 88 + 4 * 'A'), glyph);
            }
            if (t.code == flash::kTagCodeText) {
                // Font select (8), sizes (16), colour (4), x (1), then glyph 1 of "ABA" advancing 300 twips.
                const uint8_t* s = r + 52;
                EXPECT_EQ(s[0], 8);
                EXPECT_EQ(flash::LoadU16(s + 2), 1u);
                EXPECT_EQ(s[8], 16);
                EXPECT_EQ(flash::LoadU16(s + 10), 400u);
                EXPECT_EQ(s[14], 4);
                EXPECT_EQ(s[22], 1);
                EXPECT_EQ(s[26], 255);
                EXPECT_EQ(s[27], 0);
                EXPECT_EQ(s[31], 1);
                EXPECT_EQ(flash::LoadS16(s + 32), 300);
            }
        }
    }
    {
        const auto [out, tags] = convert("bitmap_lossless.swf");
        ASSERT_EQ(out.textures.size(), 1u);
        EXPECT_EQ(out.textures[0].name, "CORPUS_1.png");
    }
}

}  // namespace
}  // namespace zorva::test
