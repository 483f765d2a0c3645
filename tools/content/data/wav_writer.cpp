/*
 * Writes 16-bit PCM WAVE files, with optional cue points and labels, from a description in JSON.
 * WaveSpecFromJson checks the ranges and turns listed samples or summed, decaying sine tones into
 * interleaved samples. WriteWave then lays the chunks out in order and patches the total size in
 * at the end. It does no checking itself and relies on a spec that has passed the first step.
 */
#include "tools/content/data/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/content/json.h"

namespace {

// Stores the low byte first, as RIFF requires, whatever the machine's byte order. Bits above the
// sixteenth are dropped.
void WavePut16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void WavePut32(std::vector<uint8_t>& out, uint32_t v) {
    WavePut16(out, v & 0xFFFF);
    WavePut16(out, v >> 16);
}

// Taking an array of exactly five characters makes the compiler refuse an id that is not four
// characters long; the closing zero is not written.
void WavePutId(std::vector<uint8_t>& out, const char (&id)[5]) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(id[i]));
}

// Both bounds are allowed, and the number's text must be read to its end. Fractions pass, so
// callers that cast to an integer drop them. The output may be overwritten even when the result is
// false.
bool WaveNumber(const JsonValue* value, double low, double high, double* out) {
    if (!value || !value->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    *out = std::strtod(value->text.c_str(), &end);
    return end && *end == '\0' && *out >= low && *out <= high;
}

bool WaveFail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

}  // namespace

std::vector<uint8_t> WriteWave(const WaveSpec& spec) {
    std::vector<uint8_t> out;
    WavePutId(out, "RIFF");
    WavePut32(out, 0);  // filled in at the end
    WavePutId(out, "WAVE");
    WavePutId(out, "fmt ");
    WavePut32(out, 16);
    WavePut16(out, 1);
    WavePut16(out, spec.channels);
    WavePut32(out, spec.rate);
    // Bytes per second: 44100 Hz in stereo gives 176400. The limits in WaveSpecFromJson keep this
    // at 6144000 or less, well within 32 bits.
    WavePut32(out, spec.rate * spec.channels * 2);
    WavePut16(out, uint32_t(spec.channels) * 2);
    WavePut16(out, 16);
    WavePutId(out, "data");
    WavePut32(out, uint32_t(spec.samples.size() * 2));
    for (int16_t s : spec.samples)
        WavePut16(out, uint16_t(s));
    if (out.size() % 2) out.push_back(0);
    if (!spec.cues.empty()) {
        WavePutId(out, "cue ");
        // The count takes 4 bytes and a cue 24, so two cues give 52.
        WavePut32(out, uint32_t(4 + 24 * spec.cues.size()));
        WavePut32(out, uint32_t(spec.cues.size()));
        for (const WaveCue& cue : spec.cues) {
            WavePut32(out, cue.id);
            WavePut32(out, cue.position);
            WavePutId(out, "data");
            // Chunk start and block start, both 0 for uncompressed samples in a single data chunk.
            WavePut32(out, 0);
            WavePut32(out, 0);
            WavePut32(out, cue.position);
        }
        // Built apart from the output because the LIST size has to be written before its content.
        std::vector<uint8_t> list;
        WavePutId(list, "adtl");
        for (const WaveCue& cue : spec.cues) {
            if (cue.label.empty()) continue;
            WavePutId(list, "labl");
            // Counts the cue id, the text and its closing zero: "Go" gives 7. The pad byte that
            // brings the next chunk to an even offset is not counted.
            WavePut32(list, uint32_t(4 + cue.label.size() + 1));
            WavePut32(list, cue.id);
            list.insert(list.end(), cue.label.begin(), cue.label.end());
            list.push_back(0);
            if (list.size() % 2) list.push_back(0);
        }
        // Four bytes means that only "adtl" is there, so a file whose cues have no labels gets no
        // LIST chunk.
        if (list.size() > 4) {
            WavePutId(out, "LIST");
            WavePut32(out, uint32_t(list.size()));
            out.insert(out.end(), list.begin(), list.end());
        }
    }
    // Leaves out the "RIFF" id and the size word itself: 100 mono samples without cues make 244
    // bytes and store 236.
    const uint32_t riff = uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    return out;
}

// If "samples" is given, "frames" and "tones" are not looked at. On failure the spec may be partly
// filled.
bool WaveSpecFromJson(const JsonValue& json, WaveSpec* spec, std::string* error) {
    if (!json.Is(JsonValue::Kind::kObject)) return WaveFail(error, "a WAVE description must be an object");
    double rate = 0, channels = 0, frames = 0;
    if (!WaveNumber(json.Find("rate"), 1, 384000, &rate))
        return WaveFail(error, "\"rate\" must be 1 to 384000");
    if (!WaveNumber(json.Find("channels"), 1, 8, &channels))
        return WaveFail(error, "\"channels\" must be 1 to 8");
    spec->rate = uint32_t(rate);
    spec->channels = uint16_t(channels);
    spec->samples.clear();
    spec->cues.clear();
    if (const JsonValue* samples = json.Find("samples")) {
        if (!samples->Is(JsonValue::Kind::kArray)) return WaveFail(error, "\"samples\" must be an array");
        for (const JsonValue& s : samples->items) {
            double v = 0;
            if (!WaveNumber(&s, -32768, 32767, &v))
                return WaveFail(error, "a sample must be -32768 to 32767");
            spec->samples.push_back(int16_t(v));
        }
        // The channel count is at least 1 here, so the remainder is defined. Seven samples in
        // stereo are refused.
        if (spec->samples.size() % spec->channels)
            return WaveFail(error, "\"samples\" must hold whole frames");
    } else {
        if (!WaveNumber(json.Find("frames"), 1, 1 << 26, &frames))
            return WaveFail(error, "\"frames\" must be 1 to 2^26");
        const JsonValue* tones = json.Find("tones");
        if (!tones || !tones->Is(JsonValue::Kind::kArray))
            return WaveFail(error, "give \"samples\" or \"tones\"");
        // Tones are summed as doubles, so a sum may pass the 16-bit range in between and come back
        // when a later tone cancels it.
        std::vector<double> sum(size_t(frames), 0.0);
        for (const JsonValue& tone : tones->items) {
            double frequency = 0, amplitude = 0, decay = 0;
            if (!WaveNumber(tone.Find("frequency"), 0, rate / 2, &frequency) ||
                !WaveNumber(tone.Find("amplitude"), 0, 32767, &amplitude) ||
                !WaveNumber(tone.Find("decay"), 0, 1000, &decay))
                return WaveFail(error,
                                "a tone needs \"frequency\" (to half the rate), \"amplitude\" and \"decay\"");
            for (size_t i = 0; i < sum.size(); ++i) {
                const double t = double(i) / rate;
                // The amplitude falls by a factor of e every 1/decay seconds: with a decay of 2,
                // about 37% is left after half a second. A decay of 0 holds it steady.
                sum[i] += amplitude * std::exp(-decay * t) * std::sin(2.0 * M_PI * frequency * t);
            }
        }
        // Repeats the one computed signal in every channel. Clamping comes before the cast, so a
        // sum of 40000 becomes 32767 and does not wrap.
        for (double v : sum)
            for (uint16_t c = 0; c < spec->channels; ++c)
                spec->samples.push_back(int16_t(std::lround(std::clamp(v, -32768.0, 32767.0))));
    }
    if (const JsonValue* cues = json.Find("cues")) {
        if (!cues->Is(JsonValue::Kind::kArray)) return WaveFail(error, "\"cues\" must be an array");
        for (const JsonValue& c : cues->items) {
            double id = 0, position = 0;
            // The upper bound is the largest 32-bit value, so the casts below cannot overflow.
            if (!WaveNumber(c.Find("id"), 0, 4294967295.0, &id) ||
                !WaveNumber(c.Find("position"), 0, 4294967295.0, &position))
                return WaveFail(error, "a cue needs \"id\" and \"position\"");
            WaveCue cue{uint32_t(id), uint32_t(position), ""};
            if (const JsonValue* label = c.Find("label")) {
                if (!label->Is(JsonValue::Kind::kString))
                    return WaveFail(error, "a cue's \"label\" must be a string");
                cue.label = label->text;
            }
            spec->cues.push_back(cue);
        }
    }
    return true;
}
