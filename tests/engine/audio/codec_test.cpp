// Codecs against outside artefacts: PCM and MS-ADPCM files written by sox decode to what sox decodes, MP3s
// written by lame to what mpg123 decodes; and the format rules of the WAVE and MP3 readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/codec.h"
#include "engine/audio/codec_mp3.h"
#include "support/outside_tools.h"
#include "support/test_paths.h"
#include "tests/engine/audio/audio_fixture.h"
#include "tools/content/data/wav_writer.h"

namespace zorva::test {
namespace {

struct MemoryBytes {
    std::vector<uint8_t> data;
    uint32_t next = 0;
};

const uint8_t* RefillFromMemory(oxAudioStreamRequest& request) {
    auto* bytes = static_cast<MemoryBytes*>(request.context);
    const uint32_t start = request.position >= 0 ? uint32_t(request.position) : bytes->next;
    request.size = 0;
    if (start >= bytes->data.size()) return nullptr;
    request.size = uint32_t(bytes->data.size() - start);
    bytes->next = start + request.size;
    return bytes->data.data() + start;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;)
            out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return out;
}

std::vector<int16_t> CommandSamples(const std::string& command) {
    std::vector<int16_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    int16_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 2, 4096, pipe)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
    return out;
}

class AudioCodecTest : public AudioTest {
  protected:
    void SetUp() override {
        AudioTest::SetUp();
        manager_ = new (std::nothrow) oxAudioCodecManager;
        oxAudioRegisterCodecs(manager_);
        dir_ = std::filesystem::temp_directory_path() / ("zorva-codec-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        delete codec_;
        delete stream_;
        delete manager_;
        std::filesystem::remove_all(dir_);
        AudioTest::TearDown();
    }
    oxAudioCodec* Open(std::vector<uint8_t> data, int32_t mode = 2) {
        delete codec_;
        delete stream_;
        bytes_.data = std::move(data);
        bytes_.next = 0;
        stream_ = new (std::nothrow) oxAudioStream;
        stream_->refill = &RefillFromMemory;
        stream_->context = &bytes_;
        stream_->dataSize = uint32_t(bytes_.data.size());
        codec_ = manager_->Open(stream_, mode);
        return codec_;
    }
    // Every frame to the end, interleaved.
    std::vector<int16_t> DecodeAll() {
        std::vector<int16_t> out;
        for (int i = 0; i < 100000; ++i) {
            int32_t frames = 0;
            bool end = false;
            const int16_t* samples = codec_->Decode(frames, end);
            for (int32_t f = 0; samples && f < frames; ++f)
                for (int32_t c = 0; c < codec_->format.channels; ++c)
                    out.push_back(samples[c * codec_->format.block + f]);
            if (end) break;
        }
        return out;
    }

    oxAudioCodecManager* manager_ = nullptr;
    oxAudioStream* stream_ = nullptr;
    oxAudioCodec* codec_ = nullptr;
    MemoryBytes bytes_;
    std::filesystem::path dir_;
};

WaveSpec Chord(uint16_t channels) {
    WaveSpec spec;
    spec.rate = 22050;
    spec.channels = channels;
    for (int i = 0; i < 9000; ++i)
        for (int c = 0; c < channels; ++c)
            spec.samples.push_back(
                int16_t(9000.0 * std::sin(i * (0.05 + 0.03 * c)) + 3000.0 * std::sin(i * 0.31)));
    return spec;
}

// Full-scale square waves with jumps between them: the encoder's step runs up to its largest and the
// decoded samples clip at both limits.
WaveSpec Clipping(uint16_t channels) {
    WaveSpec spec;
    spec.rate = 22050;
    spec.channels = channels;
    uint32_t noise = 12345;
    for (int i = 0; i < 9000; ++i)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1103515245u + 12345u;
            const int square = (i / (5 + 3 * c)) % 2 ? 32767 : -32768;
            spec.samples.push_back(int16_t(i % 1000 < 500 ? square : int(noise >> 16) - 32768));
        }
    return spec;
}

TEST_F(AudioCodecTest, SoxFilesDecodeExactlyAsSoxDecodesThem) {
    ZORVA_REQUIRE_OUTSIDE(zorva::test::HaveProgram("sox"), "the program sox", "sox");
    for (const WaveSpec& spec : {Chord(1), Chord(2), Clipping(1), Clipping(2)}) {
        const uint16_t channels = spec.channels;
        const std::vector<uint8_t> wave = WriteWave(spec);
        const std::filesystem::path t = dir_ / "t.wav", pcm = dir_ / "p.wav", adpcm = dir_ / "a.wav";
        FILE* f = std::fopen(t.c_str(), "wb");
        std::fwrite(wave.data(), 1, wave.size(), f);
        std::fclose(f);
        ASSERT_EQ(std::system(("sox " + t.string() + " " + pcm.string()).c_str()), 0);
        ASSERT_EQ(std::system(("sox " + t.string() + " -e ms-adpcm " + adpcm.string()).c_str()), 0);
        for (const std::filesystem::path& file : {pcm, adpcm}) {
            const std::vector<int16_t> expected = CommandSamples("sox " + file.string() + " -t s16 -");
            ASSERT_NE(Open(ReadBytes(file)), nullptr) << file;
            EXPECT_STREQ(codec_->name, file == pcm ? "PCM" : "MS-ADPCM");
            EXPECT_EQ(codec_->format.channels, channels);
            EXPECT_EQ(codec_->format.frameCount * channels, int32_t(expected.size())) << file;
            EXPECT_EQ(DecodeAll(), expected) << file << " " << channels;
            if (channels != 2) continue;
            // Mode 1 mixes the pair into channel 0: (left + right) / 2, truncated toward zero.
            ASSERT_NE(Open(ReadBytes(file), 1), nullptr) << file;
            const std::vector<int16_t> mixed = DecodeAll();
            ASSERT_EQ(mixed.size(), expected.size()) << file;
            for (size_t i = 0; i + 1 < expected.size(); i += 2)
                ASSERT_EQ(mixed[i], int16_t((expected[i] + expected[i + 1]) / 2))
                    << file << ", frame " << i / 2;
        }
    }
}

TEST_F(AudioCodecTest, LameFilesDecodeWithinOneStepOfMpg123) {
    ZORVA_REQUIRE_OUTSIDE(zorva::test::HaveProgram("mpg123"), "the program mpg123", "mpg123");
    struct Case {
        const char* file;
        int channels;
        int rate;
    };
    for (const Case& c : {Case{"mono48k.mp3", 1, 48000}, Case{"stereo44k.mp3", 2, 44100}}) {
        const std::string path = SourceDir() + "/tests/engine/audio/data/" + c.file;
        const std::vector<int16_t> expected = CommandSamples("mpg123 -q -s " + path);
        ASSERT_NE(Open(ReadBytes(path)), nullptr) << c.file;
        EXPECT_STREQ(codec_->name, "MPEG Layer 3");
        EXPECT_EQ(codec_->format.channels, c.channels);
        EXPECT_EQ(codec_->format.sampleRate, c.rate);
        EXPECT_EQ(codec_->format.frameCount, 0);
        const std::vector<int16_t> got = DecodeAll();
        ASSERT_EQ(got.size(), expected.size()) << c.file;
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
        EXPECT_LE(worst, 1) << c.file;
    }
}

std::vector<uint8_t> Header(uint16_t tag, uint16_t channels, uint16_t blockAlign, uint16_t bits,
                            const std::vector<uint8_t>& extra, uint32_t dataBytes) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(0, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(uint32_t(16 + extra.size()), 4);
    put(tag, 2);
    put(channels, 2);
    put(22050, 4);
    put(22050u * blockAlign, 4);
    put(blockAlign, 2);
    put(bits, 2);
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    out.resize(out.size() + dataBytes, 0);
    const uint32_t riff = uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    return out;
}

// The data chunk and, after it, a chunk of other bytes that no codec may read as samples.
TEST_F(AudioCodecTest, PcmStopsAtTheEndOfItsDataChunk) {
    std::vector<uint8_t> file = Header(1, 1, 2, 16, {}, 6);
    const size_t data = file.size() - 6;
    const uint8_t samples[6] = {1, 0, 2, 0, 3, 0};
    std::copy(samples, samples + 6, file.begin() + std::ptrdiff_t(data));
    for (uint8_t b : std::initializer_list<uint8_t>{'L', 'I', 'S', 'T', 8, 0, 0, 0, 0x55, 0x55, 0x55, 0x55,
                                                    0x55, 0x55, 0x55, 0x55})
        file.push_back(b);
    const uint32_t riff = uint32_t(file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    ASSERT_NE(Open(file), nullptr);
    EXPECT_STREQ(codec_->name, "PCM");
    EXPECT_EQ(codec_->format.end, uint32_t(file.size()));  // the RIFF content's end
    EXPECT_EQ(DecodeAll(), (std::vector<int16_t>{1, 2, 3}));
    // Without a readable "fmt " the PCM codec does not claim the data.
    std::vector<uint8_t> bare = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_EQ(Open(bare), nullptr);
    oxAudioCodecWavPCM pcm;
    EXPECT_FALSE(pcm.CanDecode(stream_, 2));
}

std::vector<uint8_t> AdpcmExtra(uint16_t samplesPerBlock) {
    std::vector<uint8_t> extra = {32, 0, uint8_t(samplesPerBlock), uint8_t(samplesPerBlock >> 8), 7, 0};
    const int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                 {240, 0}, {460, -208}, {392, -232}};
    for (const auto& pair : pairs)
        for (int16_t v : pair)
            extra.insert(extra.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
    return extra;
}

TEST_F(AudioCodecTest, WaveFormatsTheCodecsRefuseOrCount) {
    EXPECT_EQ(Open(Header(1, 1, 1, 8, {}, 100)), nullptr) << "8-bit PCM";
    EXPECT_EQ(Open(Header(1, 1, 2, 16, {0, 0}, 100)), nullptr) << "an 18-byte fmt";
    EXPECT_EQ(Open(Header(1, 0, 2, 16, {}, 100)), nullptr) << "no channels";
    EXPECT_EQ(Open(Header(1, 1, 0, 16, {}, 100)), nullptr) << "block align 0";
    ASSERT_NE(Open(Header(2, 1, 256, 4, AdpcmExtra(500), 2580)), nullptr);
    EXPECT_EQ(codec_->format.frameCount, 5028);
    // The last block holds 20 bytes: 2 + 13 x 2 frames; a last block under 7 bytes gives none.
    std::vector<int16_t> all = DecodeAll();
    EXPECT_EQ(all.size(), 5028u);
    ASSERT_NE(Open(Header(2, 1, 256, 4, AdpcmExtra(500), 256 + 5)), nullptr);
    int32_t frames = 0;
    bool end = false;
    codec_->Decode(frames, end);
    EXPECT_EQ(frames, 500);
    codec_->Decode(frames, end);
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(end);
}

// One mono block of 237 bytes: a header (predictor 0, the given step and samples) and 230 bytes of one code
// pair; coefficient pair 0 replaced by the given one.
std::vector<uint8_t> DamagedAdpcm(int16_t coef1, int16_t coef2, int16_t delta, int16_t sample1,
                                  int16_t sample2, uint8_t codes) {
    std::vector<uint8_t> extra = AdpcmExtra(500);
    const int16_t pair[4] = {coef1, 0, coef2, 0};
    for (int i = 0; i < 2; ++i) {
        extra[6 + size_t(i) * 2] = uint8_t(pair[i * 2]);
        extra[7 + size_t(i) * 2] = uint8_t(uint16_t(pair[i * 2]) >> 8);
    }
    std::vector<uint8_t> file = Header(2, 1, 256, 4, extra, 237);
    const size_t data = file.size() - 237;
    file[data] = 0;
    const int16_t header[3] = {delta, sample1, sample2};
    for (int i = 0; i < 3; ++i) {
        file[data + 1 + size_t(i) * 2] = uint8_t(header[i]);
        file[data + 2 + size_t(i) * 2] = uint8_t(uint16_t(header[i]) >> 8);
    }
    std::fill(file.begin() + std::ptrdiff_t(data) + 7, file.end(), codes);
    return file;
}

// Codes that keep growing the step, and predictions whose two products together pass 32 bits: the samples
// saturate at the 16-bit limit on the codes' side and stay there, never wrapping to the other side.
TEST_F(AudioCodecTest, DamagedAdpcmSaturatesInsteadOfOverflowing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int16_t first;   // the first decoded sample (after the two of the header)
        int16_t steady;  // every sample from the 40th on (0: the samples swing, only the first is known)
    };
    // The fuzz corpus's reproducer: a step of 16 and every code +7.
    const std::vector<uint8_t> corpus =
        ReadBytes(SourceDir() + "/fuzz/corpus/audio_codecs/adpcm_step_overflow.wav");
    ASSERT_EQ(corpus.size(), 315u);
    const Case cases[] = {
        {"codes +7", corpus, 7 * 16, 32767},
        {"codes -7", DamagedAdpcm(256, 0, 16, 0, 0, 0x99), -7 * 16, -32768},
        {"codes -8 from the largest header step", DamagedAdpcm(256, 0, 32767, 0, 0, 0x88), -32768, -32768},
        // (-32768 x -32768) x 2 = 2^31: the prediction 2^23 saturates high.
        {"full-scale prediction", DamagedAdpcm(-32768, -32768, 16, -32768, -32768, 0x00), 32767, 0},
    };
    for (const Case& c : cases) {
        ASSERT_NE(Open(c.file), nullptr) << c.what;
        EXPECT_STREQ(codec_->name, "MS-ADPCM");
        const std::vector<int16_t> samples = DecodeAll();
        ASSERT_EQ(samples.size(), 462u) << c.what;
        EXPECT_EQ(samples[2], c.first) << c.what;
        for (size_t i = 40; c.steady != 0 && i < samples.size(); ++i)
            ASSERT_EQ(samples[i], c.steady) << c.what << ", sample " << i;
    }
}

// The step's bound itself, seen in the samples: with both coefficients 0 a sample is the code times the step.
// Forty codes +7 grow the step from 16 past where the bound (INT32_MAX / 768 = 2796202) holds it; 44 codes 0
// shrink it by 230/256 each (rounding down) to 25116, and a code +1 then decodes to that step. A step left to
// grow past 32 bits would reach that code at another value (the wrapped step, saturated to 32767 or -32768).
TEST_F(AudioCodecTest, DamagedAdpcmHoldsItsStepAtTheBound) {
    std::vector<uint8_t> file = DamagedAdpcm(0, 0, 16, 0, 0, 0x00);
    const size_t codes = file.size() - 230;
    std::fill_n(file.begin() + std::ptrdiff_t(codes), 20, uint8_t{0x77});  // 40 codes +7
    file[codes + 42] = 0x10;                                               // after 44 codes 0: +1, then 0
    ASSERT_NE(Open(file), nullptr);
    const std::vector<int16_t> samples = DecodeAll();
    ASSERT_EQ(samples.size(), 462u);
    EXPECT_EQ(samples[2], 7 * 16);
    EXPECT_EQ(samples[41], 32767);  // the last code +7, saturated
    EXPECT_EQ(samples[42], 0);      // codes 0 predict 0
    EXPECT_EQ(samples[86], 25116);  // code +1: the step itself
    EXPECT_EQ(samples[87], 0);
}

TEST_F(AudioCodecTest, RawMp3SkipsItsTagAndLeadingJunk) {
    const std::vector<uint8_t> mp3 = ReadBytes(SourceDir() + "/tests/engine/audio/data/mono48k.mp3");
    ASSERT_FALSE(mp3.empty());
    // A tag of syncsafe size 257 with a footer: frames from byte 10 + 257 + 10.
    std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 2, 1};
    tagged.resize(277, 0x55);
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    EXPECT_EQ(oxAudioId3v2Size(tagged.data(), 10), 277u);
    ASSERT_NE(Open(tagged), nullptr);
    EXPECT_EQ(static_cast<oxAudioCodecMP3*>(codec_)->dataStart, 277u);
    std::vector<uint8_t> junk(33, 0x13);
    junk.insert(junk.end(), mp3.begin(), mp3.end());
    ASSERT_NE(Open(junk), nullptr);
    EXPECT_EQ(static_cast<oxAudioCodecMP3*>(codec_)->dataStart, 33u);
    EXPECT_EQ(codec_->format.channels, 1);
    EXPECT_EQ(codec_->format.sampleRate, 48000);
}

TEST_F(AudioCodecTest, MpegHeadersGiveChannelsAndRates) {
    struct Case {
        uint8_t b1, b2, b3;
        int version, rate, channels;
    };
    for (const Case& c : {Case{0xFB, 0x94, 0xC0, 1, 48000, 1}, Case{0xFB, 0x90, 0x00, 1, 44100, 2},
                          Case{0xF3, 0x94, 0x40, 2, 24000, 2}, Case{0xE3, 0x90, 0xC0, 3, 11025, 1},
                          Case{0xE3, 0x94, 0xC0, 3, 12000, 1}, Case{0xE3, 0x98, 0xC0, 3, 8000, 1}}) {
        const uint8_t bytes[4] = {0xFF, c.b1, c.b2, c.b3};
        oxAudioMp3Header header;
        ASSERT_TRUE(oxAudioParseMp3Header(bytes, header));
        EXPECT_EQ(header.version, c.version);
        EXPECT_EQ(header.layer, 3);
        EXPECT_EQ(header.sampleRate, c.rate);
        EXPECT_EQ(header.channels, c.channels);
    }
    const uint8_t reserved[4] = {0xFF, 0xFB, 0x9C, 0x00};  // rate index 3
    oxAudioMp3Header header;
    EXPECT_FALSE(oxAudioParseMp3Header(reserved, header));
}

TEST_F(AudioCodecTest, WaveWrappedMp3WithoutFactHasNoLength) {
    const std::vector<uint8_t> mp3 = ReadBytes(SourceDir() + "/tests/engine/audio/data/stereo44k.mp3");
    std::vector<uint8_t> extra(14, 0);
    std::vector<uint8_t> wave = Header(0x55, 2, 1, 0, extra, 0);
    wave.resize(wave.size() - 4);
    for (uint32_t v = uint32_t(mp3.size()), i = 0; i < 4; ++i)
        wave.push_back(uint8_t(v >> (8 * i)));
    wave.insert(wave.end(), mp3.begin(), mp3.end());
    const uint32_t riff = uint32_t(wave.size() - 8);
    for (int i = 0; i < 4; ++i)
        wave[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    ASSERT_NE(Open(wave), nullptr);
    EXPECT_STREQ(codec_->name, "MPEG Layer 3");
    EXPECT_EQ(codec_->format.frameCount, 0);
    EXPECT_EQ(codec_->format.duration, 0.0f);
    // Mode 1: channel 0 is the average of both.
    std::vector<int16_t> both = DecodeAll();
    ASSERT_NE(Open(wave, 1), nullptr);
    int32_t frames = 0;
    bool end = false;
    const int16_t* mixed = codec_->Decode(frames, end);
    ASSERT_GT(frames, 0);
    for (int32_t i = 0; i < frames; ++i)
        ASSERT_EQ(mixed[i], int16_t((int(both[size_t(i) * 2]) + int(both[size_t(i) * 2 + 1])) / 2)) << i;
}

}  // namespace
}  // namespace zorva::test
