// The outside corpus: hand-written SWF 4 files (tests/tools/vmf/swf4), each made from the annotated hex
// listing beside it, converted and run for 1,000 frames with the Trace and FSCommand output captured. The
// lines equal NAME.trace (the published SWF 4 semantics), or NAME.override where the player deviates, each
// differing line named there with its reason; a file the converter refuses names its reason in
// NAME.refused. Where NAME.colours lists points of a shape, the converted fill gives each its colour.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/flash/flash_fixture.h"
#include "engine/flash/format/movie_format.h"
#include "engine/flash/oxcflash.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "support/test_support.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"
#include "tools/content/movie/swf_convert.h"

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
        // SWF ADPCM decoded to the samples its listing works out, the padding bits after them left out.
        const auto [out, tags] = convert("sound_adpcm.swf");
        ASSERT_EQ(out.sounds.size(), 1u);
        EXPECT_EQ(out.sounds[0].name, "CORPUS_1.wav");
        const std::vector<uint8_t>& w = out.sounds[0].data;
        std::vector<std::string> expected;
        ReadLines(kCorpus / "sound_adpcm.samples", &expected, nullptr);
        ASSERT_EQ(w.size(), 44u + 2 * expected.size());
        EXPECT_EQ(flash::LoadU32(w.data() + 24), 5512u);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(flash::LoadS16(w.data() + 44 + 2 * i), std::stoi(expected[i])) << "sample " << i;
        // A sample count past the codes present is refused, not padded.
        std::vector<uint8_t> longer = FileBytes(kCorpus / "sound_adpcm.swf");
        longer[0x1A] = 10;  // the padding holds a ninth code, not a tenth
        tools::VmfCompiled refused;
        std::string error;
        EXPECT_FALSE(tools::ConvertSwf(longer, "CORPUS", &refused, &error));
        EXPECT_NE(error.find("ADPCM data cut short"), std::string::npos) << error;
        // 2-bit codes over a packet boundary: frame 4096 is the second packet's initial sample.
        std::string bits = "00" + std::string(16, '0') + "000000";  // code size 2, sample 0, index 0
        for (int i = 0; i < 4095; ++i)
            bits += "01";  // +(7 + 3) at step 7, then growing: the samples clamp at 32767
        bits += "1111111111111011" + std::string("000000");  // the next packet: -5 at index 0
        bits.resize((bits.size() + 7) / 8 * 8, '0');
        std::vector<uint8_t> body{1, 0, 0x12, 0x01, 0x10, 0, 0};  // id 1, ADPCM 5512 Hz mono, 4097 frames
        for (size_t i = 0; i < bits.size(); i += 8)
            body.push_back(static_cast<uint8_t>(std::stoul(bits.substr(i, 8), nullptr, 2)));
        std::vector<uint8_t> swf = FileBytes(kCorpus / "sound_adpcm.swf");
        std::vector<uint8_t> tag{0xBF, 0x03};  // DefineSound, long form
        for (int k = 0; k < 4; ++k)
            tag.push_back(static_cast<uint8_t>(body.size() >> (8 * k)));
        tag.insert(tag.end(), body.begin(), body.end());
        swf.erase(swf.begin() + 0x15, swf.begin() + 0x25);
        swf.insert(swf.begin() + 0x15, tag.begin(), tag.end());
        for (int k = 0; k < 4; ++k)
            swf[4 + k] = static_cast<uint8_t>(swf.size() >> (8 * k));
        tools::VmfCompiled two;
        ASSERT_TRUE(tools::ConvertSwf(swf, "CORPUS", &two, &error)) << error;
        const std::vector<uint8_t>& v = two.sounds[0].data;
        ASSERT_EQ(v.size(), 44u + 2 * 4097);
        EXPECT_EQ(flash::LoadS16(v.data() + 44), 0);
        EXPECT_EQ(flash::LoadS16(v.data() + 44 + 2), 10);
        EXPECT_EQ(flash::LoadS16(v.data() + 44 + 2 * 4095), 32767);
        EXPECT_EQ(flash::LoadS16(v.data() + 44 + 2 * 4096), -5);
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

// ---- Fills: what the player draws at a point of a converted shape ----

// A texture record's texels (A8R8G8B8), read back through the engine's XMB reader.
struct Texture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> texels;
};

const JsonValue* Named(const JsonValue& node, const std::string& name) {
    if (const JsonValue* n = node.Find("name"); n && n->text == name) return &node;
    for (const auto* list : {node.Find("children"), node.Find("values")})
        if (list)
            for (const JsonValue& child : list->items)
                if (const JsonValue* found = Named(child, name)) return found;
    return nullptr;
}

Texture TextureOf(std::vector<uint8_t> image) {
    JsonValue json;
    std::string error;
    EXPECT_TRUE(
        DumpXmbTree(oxXMBNode::InitFromBuffer(image.data(), image.size()), image.size(), &json, &error))
        << error;
    Texture t;
    const JsonValue *w = Named(json, "Width"), *h = Named(json, "Height"), *data = Named(json, "Data32");
    if (!w || !h || !data || !data->Find("values")) {
        ADD_FAILURE() << "not a texture record";
        return t;
    }
    t.width = static_cast<uint32_t>(std::stoul(w->Find("value")->text));
    t.height = static_cast<uint32_t>(std::stoul(h->Find("value")->text));
    for (const JsonValue& v : data->Find("values")->items)
        t.texels.push_back(static_cast<uint32_t>(std::stoul(v.text)));
    EXPECT_EQ(t.texels.size(), size_t{t.width} * t.height);
    return t;
}

// The colour (bytes red, green, blue, alpha) that a shape's fill gives the point (x, y), as the player
// computes it: the first triangle holding the point, its style, and for a bitmap fill the texture
// coordinates of the point clamped to the bitmap, sampled bilinearly with the edge texels repeated.
std::optional<uint32_t> ColourAt(const tools::VmfCompiled& out, uint32_t shapeOffset, float x, float y) {
    const uint8_t* r = out.movie.data() + shapeOffset;
    for (uint32_t at = 4 + flash::LoadU32(r + 28); flash::LoadU32(r + at);) {
        const uint32_t word = flash::LoadU32(r + at);
        const uint16_t n = flash::LoadU16(r + at + 4), style = flash::LoadU16(r + at + 6);
        const uint8_t* v = r + at + 8;
        if (word == 9) {
            at += 12 + 4u * n;
            continue;
        }
        at += 8 + 4u * (word == 8 ? 3u * n : n);
        if (word != 8) continue;
        for (uint16_t k = 0; k < n; ++k) {
            float p[3][2];
            for (int i = 0; i < 3; ++i) {
                p[i][0] = flash::LoadS16(v + 12 * k + 4 * i);
                p[i][1] = flash::LoadS16(v + 12 * k + 4 * i + 2);
            }
            auto side = [&](int a, int b) {
                return (p[b][0] - p[a][0]) * (y - p[a][1]) - (p[b][1] - p[a][1]) * (x - p[a][0]);
            };
            const float s0 = side(0, 1), s1 = side(1, 2), s2 = side(2, 0);
            if (!((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))) continue;
            const uint8_t* st = r + 4 + flash::LoadU32(r + 32 + 4 * (style - 1u));
            const uint32_t kind = flash::LoadU32(st);
            if (kind != 0x40 && kind != 0x41) return flash::LoadU32(st + 4);
            const std::string name = "CORPUS_" + std::to_string(flash::LoadU32(st + 4)) + ".png";
            const auto file = std::find_if(out.textures.begin(), out.textures.end(),
                                           [&](const tools::VmfCompiled::File& f) { return f.name == name; });
            if (file == out.textures.end()) {
                ADD_FAILURE() << "no texture " << name;
                return std::nullopt;
            }
            const Texture t = TextureOf(file->data);
            float m[6];
            for (int i = 0; i < 6; ++i)
                m[i] = flash::LoadF32(st + 8 + 4 * i);
            const double d = double{m[0]} * m[1] - double{m[2]} * m[3];
            const double u = std::clamp((m[1] * (x - m[4]) - m[3] * (y - m[5])) / d / t.width, 0.0, 1.0);
            const double w = std::clamp((m[0] * (y - m[5]) - m[2] * (x - m[4])) / d / t.height, 0.0, 1.0);
            const double fx = u * t.width - 0.5, fy = w * t.height - 0.5;
            const double x0 = std::floor(fx), y0 = std::floor(fy), ax = fx - x0, ay = fy - y0;
            auto texel = [&](double tx, double ty) {
                const auto cx = static_cast<uint32_t>(std::clamp(tx, 0.0, t.width - 1.0));
                const auto cy = static_cast<uint32_t>(std::clamp(ty, 0.0, t.height - 1.0));
                return t.texels[size_t{cy} * t.width + cx];
            };
            uint32_t rgba = 0;
            for (int shift : {16, 8, 0, 24}) {  // the texel's red, green, blue and alpha
                auto c = [&](double tx, double ty) {
                    return static_cast<double>(texel(tx, ty) >> shift & 0xFF);
                };
                const double top = c(x0, y0) * (1 - ax) + c(x0 + 1, y0) * ax;
                const double bottom = c(x0, y0 + 1) * (1 - ax) + c(x0 + 1, y0 + 1) * ax;
                const auto value = static_cast<uint32_t>(std::lround(top * (1 - ay) + bottom * ay));
                rgba |= value << (shift == 16 ? 0 : shift == 8 ? 8 : shift == 0 ? 16 : 24);
            }
            return rgba;
        }
    }
    return std::nullopt;
}

// A gradient becomes a bitmap of an id after the file's own characters, defined before everything else,
// with its texture; a repeating bitmap fill one style a copy (four columns by three rows of the 2 x 2
// bitmap, 40 twips a copy from x = 10 on, over the 100-twip square). Gradients of later versions' modes, of
// no colour or with a matrix without an inverse, are refused by name.
TEST(SwfCorpus, GradientsBecomeBitmapsAndRepeatingFillsOneStyleACopy) {
    struct Case {
        const char* file;
        const char* texture;
        uint32_t width, height, styles;
    };
    for (const Case& c : {Case{"gradient_linear.swf", "CORPUS_2.png", 256, 1, 1},
                          Case{"gradient_radial.swf", "CORPUS_2.png", 65, 65, 1},
                          Case{"bitmap_repeat.swf", "CORPUS_1.png", 2, 2, 12}}) {
        SCOPED_TRACE(c.file);
        tools::VmfCompiled out;
        std::string error;
        ASSERT_TRUE(tools::ConvertSwf(FileBytes(kCorpus / c.file), "CORPUS", &out, &error)) << error;
        ASSERT_EQ(out.textures.size(), 1u);
        EXPECT_EQ(out.textures[0].name, c.texture);
        const Texture t = TextureOf(out.textures[0].data);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        std::vector<flash::CheckedTag> tags(flash::CheckMovie(out.movie.data(), out.movie.size()).tagCount);
        flash::CheckMovie(out.movie.data(), out.movie.size(), tags.data(),
                          static_cast<uint32_t>(tags.size()));
        ASSERT_GE(tags.size(), 3u);
        EXPECT_EQ(tags[1].code, flash::kTagCodeBitmap);
        EXPECT_EQ(flash::LoadU32(out.movie.data() + tags[1].offset + 12), c.width);
        flash::MovieHeader header;
        ASSERT_TRUE(flash::ReadMovieHeader(out.movie.data(), out.movie.size(), &header));
        EXPECT_EQ(header.highestCharacterId, 2u);
        std::set<uint16_t> styles;
        for (const flash::CheckedTag& tag : tags) {
            if (tag.code != flash::kTagCodeShape) continue;
            const uint8_t* r = out.movie.data() + tag.offset;
            for (const uint8_t* cmd = r + 4 + flash::LoadU32(r + 28); flash::LoadU32(cmd);) {
                const uint16_t n = flash::LoadU16(cmd + 4), style = flash::LoadU16(cmd + 6);
                styles.insert(style);
                const uint8_t* st = r + 4 + flash::LoadU32(r + 32 + 4 * (style - 1u));
                EXPECT_EQ(flash::LoadU32(st), c.styles > 1 ? 0x40u : 0x41u);
                EXPECT_EQ(flash::LoadU32(st + 4), c.texture == std::string("CORPUS_2.png") ? 2u : 1u);
                cmd += 8 + 12 * size_t{n};
            }
        }
        EXPECT_EQ(styles.size(), c.styles);
    }
    const std::vector<uint8_t> linear = FileBytes(kCorpus / "gradient_linear.swf");
    const struct {
        std::vector<std::pair<size_t, uint8_t>> edits;
        const char* error;
    } refusals[] = {
        {{{0x2B, 0x43}}, "tag 2 DefineShape at offset 21: a gradient with spread or interpolation mode 0x04"},
        {{{0x2B, 0x00}}, "tag 2 DefineShape at offset 21: a gradient without colours"},
        // Rotate-skew 0 cleared: with no scale the matrix is singular.
        {{{0x23, 0xB0}, {0x24, 0x00}},
         "tag 2 DefineShape at offset 21: a gradient matrix without an inverse"},
    };
    for (const auto& r : refusals) {
        std::vector<uint8_t> swf = linear;
        for (const auto& [at, value] : r.edits)
            swf[at] = value;
        tools::VmfCompiled out;
        std::string error;
        EXPECT_FALSE(tools::ConvertSwf(swf, "CORPUS", &out, &error));
        EXPECT_EQ(error, r.error);
    }
}

TEST(SwfCorpus, FillsGiveThePointsTheColoursTheirExpectedFilesSay) {
    size_t files = 0;
    for (const fs::path& swf : CorpusFiles()) {
        fs::path colours = swf;
        colours.replace_extension(".colours");
        if (!fs::exists(colours)) continue;
        ++files;
        SCOPED_TRACE(swf.filename().string());
        tools::VmfCompiled out;
        std::string error;
        ASSERT_TRUE(tools::ConvertSwf(FileBytes(swf), "CORPUS", &out, &error)) << error;
        std::vector<flash::CheckedTag> tags(flash::CheckMovie(out.movie.data(), out.movie.size()).tagCount);
        flash::CheckMovie(out.movie.data(), out.movie.size(), tags.data(),
                          static_cast<uint32_t>(tags.size()));
        uint32_t shape = 0;
        for (const flash::CheckedTag& t : tags)
            if (t.code == flash::kTagCodeShape) shape = t.offset;
        ASSERT_NE(shape, 0u);
        std::vector<std::string> lines;
        ReadLines(colours, &lines, nullptr);
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines) {
            std::istringstream in(line);
            float x, y;
            std::string hex;
            in >> x >> y >> hex;
            const uint32_t rgb = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
            const std::optional<uint32_t> got = ColourAt(out, shape, x, y);
            ASSERT_TRUE(got.has_value()) << line;
            // The expected bytes are R, G, B, A; the record's colour holds them from the low byte up.
            for (int k = 0; k < 4; ++k) {
                const int want = static_cast<int>(rgb >> (24 - 8 * k) & 0xFF);
                const int have = static_cast<int>(*got >> (8 * k) & 0xFF);
                EXPECT_NEAR(have, want, 2) << line << ": channel " << k;
            }
        }
    }
    EXPECT_GE(files, 3u);
}

}  // namespace
}  // namespace zorva::test
