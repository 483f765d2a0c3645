/*
 * Decodes a movie with FFmpeg into two sets of Y, Cb and Cr planes and a queue of interleaved
 * float sound, and paces it by a clock in microseconds. Opening builds the demuxer, decoders and
 * resampler. After that the caller repeats one cycle: Wait until the frame is due, DoFrame to
 * decode and copy it, NextFrame to move on, with a rewind after the last frame. Sound has no
 * reading loop of its own: its packets are decoded as they turn up in the search for the next
 * picture. The sound queue is shared under a lock; volumes and the pause flag are atomics.
 */
#include "compat/movie/movie.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

namespace compat {

namespace {

constexpr int kIoBufferBytes = 32 * 1024;
// Sound kept decoded ahead of the reader: more is dropped from the oldest.
constexpr int32_t kMaxQueuedSeconds = 4;
// A frame rate outside this range is not believed; the stream is then paced at 25 frames a second.
constexpr double kMinFps = 1.0, kMaxFps = 240.0, kDefaultFps = 25.0;
// The largest picture taken.
constexpr int kMaxEdge = 8192;

// The steady clock does not jump when the wall time is changed, so due times stay valid. The
// argument is ignored; it gives the function the shape of a caller's clock.
int64_t SteadyMicroseconds(void*) {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string AvError(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return std::string(what) + ": " + text;
}

// The source reports its end as 0 bytes, but FFmpeg wants AVERROR_EOF there. Any negative result
// becomes a plain I/O error.
int ReadSource(void* opaque, uint8_t* into, int size) {
    int n = static_cast<MovieSource*>(opaque)->Read(into, size);
    if (n == 0) return AVERROR_EOF;
    return n < 0 ? AVERROR(EIO) : n;
}

// AVSEEK_SIZE is a question about the length and must not move the position. AVSEEK_FORCE is only
// a hint, so it is masked off and the source sees a plain SEEK_SET, SEEK_CUR or SEEK_END.
int64_t SeekSource(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<MovieSource*>(opaque);
    if (whence & AVSEEK_SIZE) return source->Size();
    return source->Seek(offset, whence & ~AVSEEK_FORCE);
}

}  // namespace

// Copies the part that both sides have room for: a 640x480 plane into a pitch of 512 with 400 rows
// gives 512 bytes of each of the first 400 rows. Bytes of the target beyond the plane's width or
// height are left as they were.
void CopyPlaneRows(const MoviePlane& plane, uint8_t* into, uint32_t pitch, uint32_t rows) {
    if (!plane.data || !into) return;
    const size_t width = std::min(plane.width, pitch);
    for (uint32_t row = 0; row < plane.height && row < rows; ++row)
        std::memcpy(into + size_t(row) * pitch, plane.data + size_t(row) * plane.pitch, width);
}

int MemoryMovieSource::Read(uint8_t* into, int size) {
    if (size <= 0 || at_ >= size_) return 0;
    size_t n = std::min(size_ - at_, size_t(size));
    std::memcpy(into, data_ + at_, n);
    at_ += n;
    return int(n);
}

// A refused seek leaves the position alone. The end itself is a valid target, where Read then
// gives 0. With 100 bytes and the position at 40, SEEK_CUR by -50 would land on -10 and returns
// -1.
int64_t MemoryMovieSource::Seek(int64_t offset, int whence) {
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? int64_t(at_)
                   : whence == SEEK_END ? int64_t(size_)
                                        : -1;
    if (base < 0) return -1;
    int64_t to = base + offset;
    if (to < 0 || to > int64_t(size_)) return -1;
    at_ = size_t(to);
    return to;
}

// Owns all FFmpeg objects of one movie. The pointers start null and the free functions used below
// accept null, so a movie whose opening failed halfway can be destroyed at any stage.
struct Movie::Parts {
    // Members are destroyed after the destructor's body, so the source outlives the I/O context
    // that holds a raw pointer to it.
    std::unique_ptr<MovieSource> source;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* audioFrame = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    bool ended = false;  // the demuxer has no packet left

    ~Parts() {
        av_frame_free(&audioFrame);
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        // The demuxer goes before the I/O context, since it may still use that context while
        // closing.
        avformat_close_input(&format);
        if (io) {
            // The buffer is freed through the context because FFmpeg may have replaced the one
            // handed over at creation. When opened by path, io stays null and the demuxer closes
            // its own file.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

Movie::Movie() : parts_(std::make_unique<Parts>()) {
    for (auto& volume : volumes_)
        volume.store(kUnitVolume, std::memory_order_relaxed);
}

Movie::~Movie() = default;

std::unique_ptr<Movie> Movie::Open(const char* path, const MovieSoundFormat& sound, std::string* error) {
    std::unique_ptr<Movie> movie(new Movie);
    Parts& p = *movie->parts_;
    int result = avformat_open_input(&p.format, path ? path : "", nullptr, nullptr);
    if (result < 0) {
        if (error) *error = AvError("cannot be read", result);
        return nullptr;
    }
    if (!movie->Start(sound, error)) return nullptr;
    return movie;
}

std::unique_ptr<Movie> Movie::Open(std::unique_ptr<MovieSource> source, const MovieSoundFormat& sound,
                                   std::string* error) {
    if (!source) {
        if (error) *error = "no source";
        return nullptr;
    }
    std::unique_ptr<Movie> movie(new Movie);
    Parts& p = *movie->parts_;
    p.source = std::move(source);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    p.io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, p.source.get(), ReadSource, nullptr,
                                       SeekSource)
                  : nullptr;
    p.format = p.io ? avformat_alloc_context() : nullptr;
    if (!p.format) {
        // Without an I/O context nobody owns the buffer yet, so it is freed here. Once the context
        // exists, the destructor of Parts frees both.
        if (!p.io) av_free(buffer);
        if (error) *error = "out of memory";
        return nullptr;
    }
    p.format->pb = p.io;
    // Tells FFmpeg that the I/O context belongs to the caller, so closing the input leaves it for
    // Parts to free.
    p.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure this call frees the format context and nulls the pointer, so the later close
    // finds nothing to do.
    int result = avformat_open_input(&p.format, nullptr, nullptr, nullptr);
    if (result < 0) {
        if (error) *error = AvError("cannot be read", result);
        return nullptr;
    }
    if (!movie->Start(sound, error)) return nullptr;
    return movie;
}

// Sets up picture, pacing and sound in that order. A picture problem fails the opening, and both
// Open functions then discard the movie; a sound stream or decoder that can't be used only leaves
// the movie silent.
bool Movie::Start(const MovieSoundFormat& sound, std::string* error) {
    Parts& p = *parts_;
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    int result = avformat_find_stream_info(p.format, nullptr);
    if (result < 0) return fail(AvError("no stream information", result));
    const AVCodec* codec = nullptr;
    p.videoStream = av_find_best_stream(p.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (p.videoStream < 0 || !codec) return fail("no video stream that can be decoded");
    AVStream* stream = p.format->streams[p.videoStream];
    p.video = avcodec_alloc_context3(codec);
    if (!p.video) return fail("out of memory");
    if ((result = avcodec_parameters_to_context(p.video, stream->codecpar)) < 0)
        return fail(AvError("bad video parameters", result));
    // One decoding thread: the frames come out the same on every machine, and the renderer's thread is
    // the one that waits for them.
    p.video->thread_count = 1;
    if ((result = avcodec_open2(p.video, codec, nullptr)) < 0) return fail(AvError("video codec", result));
    const int w = p.video->width, h = p.video->height;
    // Odd sizes are refused because the chroma planes are exactly half as wide and half as high.
    if (w <= 0 || h <= 0 || w > kMaxEdge || h > kMaxEdge || (w & 1) || (h & 1))
        return fail("the picture size " + std::to_string(w) + "x" + std::to_string(h) + " is not taken");
    if (p.video->pix_fmt != AV_PIX_FMT_YUV420P && p.video->pix_fmt != AV_PIX_FMT_YUVJ420P)
        return fail(std::string("the pictures are not 4:2:0 planes (") +
                    (av_get_pix_fmt_name(p.video->pix_fmt) ? av_get_pix_fmt_name(p.video->pix_fmt) : "?") +
                    ")");
    width_ = uint32_t(w);
    height_ = uint32_t(h);

    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    fps_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    if (!(fps_ >= kMinFps && fps_ <= kMaxFps)) fps_ = kDefaultFps;
    // 25 frames a second gives 40000 microseconds; 30000/1001 gives 33366.67, rounded to 33367.
    framePeriodUs_ = std::max<int64_t>(1, std::llround(1e6 / fps_));
    // The container's own count is preferred, then the stream's duration, then the whole file's.
    // Ten seconds at 25 frames a second makes 250. A result below 1, or of 1e9 and more, becomes
    // 1. DoFrame lowers the count if the stream ends early.
    double frames = 0.0;
    if (stream->nb_frames > 0)
        frames = double(stream->nb_frames);
    else if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        frames = double(stream->duration) * av_q2d(stream->time_base) * fps_;
    else if (p.format->duration > 0)
        frames = double(p.format->duration) / AV_TIME_BASE * fps_;
    frameCount_ = frames >= 1.0 && frames < 1e9 ? uint32_t(std::llround(frames)) : 1u;

    // Two plane sets in one block each: Y, then Cb, then Cr, rows as wide as the picture.
    const uint32_t cw = width_ / 2, ch = height_ / 2;
    for (uint32_t s = 0; s < 2; ++s) {
        // A 640x480 picture takes 307200 bytes of Y and twice 76800 of chroma, 460800 in all. The
        // sets below point into this block, so it must not be resized afterwards.
        planes_[s].assign(size_t(width_) * height_ + 2 * size_t(cw) * ch, 0);
        // Black in limited range until a frame is decoded.
        std::fill(planes_[s].begin(), planes_[s].begin() + size_t(width_) * height_, uint8_t(16));
        // 128 is the neutral value of both chroma planes, so the picture has no tint.
        std::fill(planes_[s].begin() + size_t(width_) * height_, planes_[s].end(), uint8_t(128));
        uint8_t* base = planes_[s].data();
        sets_[s].y = {base, width_, width_, height_};
        sets_[s].cb = {base + size_t(width_) * height_, cw, cw, ch};
        sets_[s].cr = {base + size_t(width_) * height_ + size_t(cw) * ch, cw, cw, ch};
    }

    p.packet = av_packet_alloc();
    p.frame = av_frame_alloc();
    if (!p.packet || !p.frame) return fail("out of memory");

    sound_ = sound;
    if (sound.track != MovieSoundFormat::kNoTrack && sound.rate > 0 && sound.channels > 0 &&
        sound.channels <= 8) {
        // The n-th audio stream; a file without it plays silent.
        uint32_t seen = 0;
        // The track number counts audio streams only: with streams video, audio, audio, track 1
        // picks stream 2.
        for (unsigned i = 0; i < p.format->nb_streams; ++i) {
            if (p.format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            if (seen++ == sound.track) {
                p.audioStream = int(i);
                break;
            }
        }
        const AVCodec* audioCodec = nullptr;
        if (p.audioStream >= 0)
            audioCodec = avcodec_find_decoder(p.format->streams[p.audioStream]->codecpar->codec_id);
        if (audioCodec && (p.audio = avcodec_alloc_context3(audioCodec)) &&
            avcodec_parameters_to_context(p.audio, p.format->streams[p.audioStream]->codecpar) >= 0 &&
            avcodec_open2(p.audio, audioCodec, nullptr) >= 0 && p.audio->sample_rate > 0 &&
            p.audio->ch_layout.nb_channels > 0) {
            AVChannelLayout out;
            av_channel_layout_default(&out, sound.channels);
            // The output is interleaved float at the caller's rate and channel count, whatever the
            // file holds. audioCodec_ is set only when every step worked, and ReadSound takes it
            // as the sign that there is sound.
            if (swr_alloc_set_opts2(&p.resampler, &out, AV_SAMPLE_FMT_FLT, sound.rate, &p.audio->ch_layout,
                                    p.audio->sample_fmt, p.audio->sample_rate, 0, nullptr) >= 0 &&
                swr_init(p.resampler) >= 0 && (p.audioFrame = av_frame_alloc()))
                audioCodec_ = p.audio;
            av_channel_layout_uninit(&out);
        }
        if (!audioCodec_) {
            swr_free(&p.resampler);
            avcodec_free_context(&p.audio);
            // With the index back at -1 no packet matches the audio stream, so DecodeAudioPacket
            // is not called with a null decoder.
            p.audioStream = -1;
        }
    }
    // Only the streams played are read.
    for (unsigned i = 0; i < p.format->nb_streams; ++i)
        if (int(i) != p.videoStream && int(i) != p.audioStream) p.format->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

// A caller's clock must count microseconds too, because its values are added to and compared with
// frame periods.
int64_t Movie::Now() const {
    return clock_ ? clock_(clockUser_) : SteadyMicroseconds(nullptr);
}

void Movie::SetClock(Clock clock, void* user) {
    clock_ = clock;
    clockUser_ = user;
    // Times of the old clock mean nothing to the new one. The next Wait that is not paused sets a
    // new start, and until then Pause leaves the start alone.
    clockStarted_ = false;
}

int64_t Movie::DueTime(uint64_t index) const {
    return startUs_ + int64_t(index) * framePeriodUs_;
}

// A repeated call returns at once; otherwise a second pause would overwrite the moment the first
// one began. Paused at 1000000 and resumed at 1500000, the start moves 500000 later, so each frame
// keeps its distance from now.
void Movie::Pause(bool paused) {
    if (paused == paused_.load(std::memory_order_relaxed)) return;
    if (paused) {
        pausedAtUs_ = Now();
    } else if (clockStarted_) {
        startUs_ += Now() - pausedAtUs_;  // the clock goes on from where it stopped
    }
    paused_.store(paused, std::memory_order_relaxed);
}

// True means the current frame is not due yet, or the movie is paused.
bool Movie::Wait() {
    if (paused_.load(std::memory_order_relaxed)) return true;
    const int64_t now = Now();
    if (!clockStarted_) {
        // The first frame is due when the movie is first asked.
        clockStarted_ = true;
        // Counting back from the current frame makes it due right now, also after a change of
        // clock. At index 10 with a period of 40000 and now at 1000000, the start becomes 600000.
        startUs_ = now - int64_t(frameIndex_) * framePeriodUs_;
    }
    return now < DueTime(frameIndex_);
}

// Only answers and changes nothing. With a period of 40000, a frame due at 200000 is reported late
// after 240000. NextFrame moves only the numbers, so a frame passed without DoFrame leaves its
// picture in the decoder for the next call.
bool Movie::ShouldSkip() {
    if (paused_.load(std::memory_order_relaxed) || !clockStarted_) return false;
    // Never the last frame: it is the one the end is seen at.
    if (frameNumber_ >= frameCount_) return false;
    // Over one frame late: the next frame is already due, and more.
    return Now() > DueTime(frameIndex_ + 1);
}

// Decodes the current frame once; further calls for the same number return true without work. A
// failure is marked as done as well, so it is counted once and not tried again.
bool Movie::DoFrame() {
    if (decodedFrame_ == frameNumber_) return true;
    Parts& p = *parts_;
    if (!DecodeVideoFrame()) {
        // The stream has fewer frames than its header said: the last one had is the last.
        if (p.ended && frameNumber_ > 1 && frameCount_ > frameNumber_ - 1) frameCount_ = frameNumber_ - 1;
        // If the header promised 100 frames and the stream ends while 98 is wanted, count and
        // number both become 97. The following NextFrame then sees the end and rewinds.
        if (frameNumber_ > frameCount_) frameNumber_ = std::max<uint32_t>(frameCount_, 1);
        ++decodeErrors_;
        decodedFrame_ = frameNumber_;
        return false;
    }
    // The set of the number NextFrame moves to (1 after the last frame).
    const uint32_t next = frameNumber_ >= frameCount_ ? 1 : frameNumber_ + 1;
    // The low bit of the next number picks the set: in a longer movie, frame 4 goes to set 1 and
    // frame 5 to set 0.
    CopyFrame(next & 1);
    decodedFrame_ = frameNumber_;
    return true;
}

void Movie::NextFrame() {
    // The index runs on when the frame number wraps to 1, so due times keep rising from one pass
    // to the next.
    ++frameIndex_;
    if (frameNumber_ >= frameCount_) {
        frameNumber_ = 1;
        Rewind();
    } else {
        ++frameNumber_;
    }
}

// Clearing decodedFrame_ lets a movie of one frame decode again, as its number stays 1. Sound
// already queued is kept.
bool Movie::Rewind() {
    Parts& p = *parts_;
    decodedFrame_ = 0;
    p.ended = false;
    int result = av_seek_frame(p.format, p.videoStream, 0, AVSEEK_FLAG_BACKWARD);
    if (result < 0) result = avformat_seek_file(p.format, -1, INT64_MIN, 0, 0, 0);
    // A drained decoder takes no more packets until it is flushed, and frames from before the seek
    // must not come out after it.
    avcodec_flush_buffers(p.video);
    if (p.audio) avcodec_flush_buffers(p.audio);
    return result >= 0;
}

// Asks the decoder for a frame first and reads a packet only when it wants more input. On success
// the picture stays in p.frame until CopyFrame releases it.
bool Movie::DecodeVideoFrame() {
    Parts& p = *parts_;
    for (;;) {
        int result = avcodec_receive_frame(p.video, p.frame);
        if (result == 0) {
            const bool fits =
                p.frame->width == int(width_) && p.frame->height == int(height_) &&
                (p.frame->format == AV_PIX_FMT_YUV420P || p.frame->format == AV_PIX_FMT_YUVJ420P);
            if (fits) return true;
            av_frame_unref(p.frame);  // a picture of another size or layout is not shown
            continue;
        }
        // The end (after the decoder gave back what it held), or a decoder that fails for good.
        if (result != AVERROR(EAGAIN) || p.ended) return false;
        result = av_read_frame(p.format, p.packet);
        // Any read failure counts as the end, not only a true end of file.
        if (result < 0) {
            p.ended = true;
            avcodec_send_packet(p.video, nullptr);  // drain what the decoder still holds
            continue;
        }
        if (p.packet->stream_index == p.videoStream) {
            result = avcodec_send_packet(p.video, p.packet);
            // A damaged packet is counted and decoding goes on with the next one.
            if (result < 0 && result != AVERROR(EAGAIN)) ++decodeErrors_;
        } else if (p.packet->stream_index == p.audioStream) {
            DecodeAudioPacket();
        }
        av_packet_unref(p.packet);
    }
}

void Movie::CopyFrame(uint32_t set) {
    Parts& p = *parts_;
    const MovieFrameSet& to = sets_[set & 1];
    const MoviePlane* planes[3] = {&to.y, &to.cb, &to.cr};
    for (int i = 0; i < 3; ++i) {
        const MoviePlane& plane = *planes[i];
        const uint8_t* from = p.frame->data[i];
        const int pitch = p.frame->linesize[i];
        auto* into = const_cast<uint8_t*>(plane.data);
        // Copied row by row because the decoder's rows may be padded: its line size can exceed the
        // width, while the target rows are packed.
        for (uint32_t row = 0; row < plane.height; ++row)
            std::memcpy(into + size_t(row) * plane.pitch, from + ptrdiff_t(row) * pitch, plane.width);
    }
    av_frame_unref(p.frame);
}

void Movie::DecodeAudioPacket() {
    Parts& p = *parts_;
    if (avcodec_send_packet(p.audio, p.packet) < 0) return;
    // One packet can hold several frames. Taking them all leaves the decoder ready for the next
    // packet.
    while (avcodec_receive_frame(p.audio, p.audioFrame) == 0) {
        PushSound();
        av_frame_unref(p.audioFrame);
    }
}

void Movie::PushSound() {
    Parts& p = *parts_;
    const int channels = sound_.channels;
    // This is an upper bound that includes samples the resampler still holds; swr_convert reports
    // how many were really made.
    const int most = swr_get_out_samples(p.resampler, p.audioFrame->nb_samples);
    if (most <= 0) return;
    std::vector<float> out(size_t(most) * channels);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int made =
        swr_convert(p.resampler, outPlanes, most, const_cast<const uint8_t**>(p.audioFrame->extended_data),
                    p.audioFrame->nb_samples);
    if (made <= 0) return;
    // Converting is done before the lock is taken, so a reader waits only while the queue itself
    // is changed.
    std::lock_guard<std::mutex> hold(soundLock_);
    // Drop what was read, and the oldest beyond the limit.
    soundQueue_.erase(soundQueue_.begin(), soundQueue_.begin() + ptrdiff_t(soundRead_));
    soundRead_ = 0;
    soundQueue_.insert(soundQueue_.end(), out.begin(), out.begin() + ptrdiff_t(made) * channels);
    // At 48000 Hz in stereo the limit is 384000 floats. It is a multiple of the channel count, so
    // dropping from the front never swaps channels.
    const size_t limit = size_t(kMaxQueuedSeconds) * sound_.rate * channels;
    if (soundQueue_.size() > limit)
        soundQueue_.erase(soundQueue_.begin(), soundQueue_.begin() + ptrdiff_t(soundQueue_.size() - limit));
}

// Negative volumes become 0 and there is no upper limit. A track out of range is ignored.
void Movie::SetVolume(int track, int32_t volume) {
    if (track < 0 || track >= kTracks) return;
    volumes_[track].store(std::max(volume, 0), std::memory_order_relaxed);
}

int32_t Movie::Volume(int track) const {
    return track >= 0 && track < kTracks ? volumes_[track].load(std::memory_order_relaxed) : 0;
}

// Gives up to the wanted number of sample frames and returns how many were written; the rest of
// the buffer is not touched. Only the volume of track 0 is applied, and a value above kUnitVolume
// amplifies without clipping.
uint32_t Movie::ReadSound(float* into, uint32_t frames) {
    if (!audioCodec_ || paused_.load(std::memory_order_relaxed) || !into) return 0;
    const float gain = float(volumes_[0].load(std::memory_order_relaxed)) / float(kUnitVolume);
    const size_t channels = size_t(sound_.channels);
    std::lock_guard<std::mutex> hold(soundLock_);
    const size_t have = (soundQueue_.size() - soundRead_) / channels;
    const size_t n = std::min<size_t>(have, frames);
    const float* from = soundQueue_.data() + soundRead_;
    for (size_t i = 0; i < n * channels; ++i)
        into[i] = from[i] * gain;
    // Only the read mark moves here; PushSound removes the samples later, which spares the reader
    // from shifting the queue.
    soundRead_ += n * channels;
    return uint32_t(n);
}

// Counts sample frames, not floats: 960 floats with 160 read leave 400 in stereo. The channel
// check avoids a division by zero when no sound was asked for.
uint32_t Movie::SoundQueued() const {
    std::lock_guard<std::mutex> hold(soundLock_);
    return sound_.channels > 0 ? uint32_t((soundQueue_.size() - soundRead_) / size_t(sound_.channels)) : 0;
}

}  // namespace compat
