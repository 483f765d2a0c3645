/*
 * Builds a VMF movie as bytes in memory. The VmfActions and VmfTimeline methods just record
 * actions and tags in call order, so a missing branch label or an oversized timeline surfaces when
 * WriteVmf runs. WriteVmf fills the header, then one VmfSerializer walks the root timeline,
 * recursing into nested sprites and appending to the same output vector. Distances to later
 * records start as zero and are patched once the target has an offset. The checksum goes in last.
 */
#include "tools/content/movie/vmf_writer.h"

#include <cstring>
#include <map>

#include "engine/flash/format/movie_format.h"
#include "engine/platform/file/container.h"

namespace zorva::tools {

namespace {

// Overwrites bytes that already exist, so the caller must have sized b to at least at + 2. The
// copy uses the host's byte order and agrees with VmfAppend16, which emits the low byte first, on
// a little-endian host.
void VmfPut16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
void VmfPut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void VmfPutF32(std::vector<uint8_t>& b, size_t at, float v) {
    std::memcpy(b.data() + at, &v, 4);
}
void VmfAppend16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void VmfAppend32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void VmfAppendF32(std::vector<uint8_t>& b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    VmfAppend32(b, bits);
}
void VmfAppendText(std::vector<uint8_t>& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}
void VmfAlignTo4(std::vector<uint8_t>& b) {
    while (b.size() % 4)
        b.push_back(0);
}

// Returns false so that a caller can give the reason and leave in one statement. With a null error
// the reason is dropped.
bool VmfFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Lays tag records out one after another, linking each to the next.
class VmfSerializer {
  public:
    // Holds a reference to the output, which must outlive the serializer. A null at means that no
    // list of tag offsets is wanted.
    VmfSerializer(std::vector<uint8_t>& bytes, std::vector<VmfTagAt>* at) : b_(bytes), at_(at) {}

    // Appends one record: the code, a zero word for the distance to the next record, then the
    // body, padded to 4 bytes. The body must not contain those first eight bytes. The result is an
    // offset rather than a pointer because later appends can reallocate the buffer.
    uint32_t Begin(uint32_t code, const std::vector<uint8_t>& body) {
        VmfAlignTo4(b_);
        const auto offset = static_cast<uint32_t>(b_.size());
        // The previous record's distance is known only now. Links follow file order, so a sprite's
        // link leads to the first record inside it, and the last record keeps zero.
        if (previous_ >= 0)
            VmfPut32(b_, static_cast<size_t>(previous_) + 4, offset - static_cast<uint32_t>(previous_));
        // A nested sprite's word at offset 16 spans its whole content. With the sprite at 100, one
        // ShowFrame at 124 and its End at 132, the next record starts at 140 and the word at 116
        // becomes 40.
        for (uint32_t sprite : pendingAfter_)
            VmfPut32(b_, sprite + 16, offset - sprite);
        pendingAfter_.clear();
        VmfAppend32(b_, code);
        VmfAppend32(b_, 0);
        b_.insert(b_.end(), body.begin(), body.end());
        VmfAlignTo4(b_);
        previous_ = offset;
        if (at_) at_->push_back({offset, code});
        return offset;
    }

    bool Timeline(const std::vector<VmfTimeline::Tag>& tags, uint32_t id, uint16_t depthCapacity, bool root,
                  uint32_t* recordOffset, std::string* error) {
        // Counts this timeline's own ShowFrame tags; those of a nested sprite go into that
        // sprite's record.
        uint32_t frames = 0;
        for (const auto& t : tags)
            if (t.code == flash::kTagCodeShowFrame) ++frames;
        if (frames > 0xFFFF) return VmfFail(error, "a timeline of more than 65535 frames");
        // Twelve bytes of fixed fields, then one word per frame. Record offsets are 8 higher than
        // body offsets, so the word patched at o + 16 is body offset 8 and the frame table starts
        // at o + 20.
        std::vector<uint8_t> body(12 + 4 * size_t{frames}, 0);
        VmfPut32(body, 0, id);
        VmfPut16(body, 4, static_cast<uint16_t>(frames));
        VmfPut16(body, 6, depthCapacity);
        const uint32_t o = Begin(flash::kTagCodeSprite, body);
        uint32_t frame = 0;
        bool frameStarts = true;
        for (const auto& t : tags) {
            uint32_t first;
            if (t.code == flash::kTagCodeSprite) {
                if (!Timeline(t.sprite->tags, t.spriteId, t.depthCapacity, false, &first, error))
                    return false;
            } else if (t.code == flash::kTagCodeButton) {
                // Conditions are appended to a copy, which leaves the recorded tag unchanged if
                // the movie is written again.
                std::vector<uint8_t> body = t.body;
                for (size_t i = 0; i < t.conditions.size(); ++i) {
                    std::vector<uint8_t> stream;
                    if (!t.conditions[i].second.Bytes(&stream, error)) return false;
                    const bool last = i + 1 == t.conditions.size();
                    if (4 + stream.size() > 0xFFFF)
                        return VmfFail(error, "a button condition entry past 64 KiB");
                    // The size covers its own word and the condition word, so a 6-byte stream
                    // gives 10. Zero marks the last entry.
                    VmfAppend16(body, last ? 0 : static_cast<uint16_t>(4 + stream.size()));
                    VmfAppend16(body, t.conditions[i].first);
                    body.insert(body.end(), stream.begin(), stream.end());
                }
                // With no conditions, three zero words form a single last entry: size 0, condition
                // 0 and an empty action stream.
                if (t.conditions.empty()) {
                    VmfAppend16(body, 0);
                    VmfAppend16(body, 0);
                    VmfAppend16(body, 0);
                }
                first = Begin(t.code, body);
            } else if (t.actions) {
                std::vector<uint8_t> stream;
                if (!t.actions->Bytes(&stream, error)) return false;
                first = Begin(t.code, stream);
            } else {
                first = Begin(t.code, t.body);
            }
            // Each table entry is the distance from the sprite record to the frame's first tag.
            // For Place, ShowFrame, ShowFrame, entry 0 points at the Place and entry 1 at the
            // second ShowFrame. Tags after the last ShowFrame start no frame, and the bound keeps
            // them from writing past the table.
            if (frameStarts && frame < frames) {
                VmfPut32(b_, o + 20 + 4 * size_t{frame}, first - o);
                ++frame;
                frameStarts = false;
            }
            if (t.code == flash::kTagCodeShowFrame) frameStarts = true;
        }
        const uint32_t end = Begin(flash::kTagCodeEnd, {});
        // The root has no record after it, so its word points at its own End. A nested sprite
        // waits for the next Begin, which is at the latest the parent's End.
        if (root)
            VmfPut32(b_, o + 16, end - o);
        else
            pendingAfter_.push_back(o);
        *recordOffset = o;
        return true;
    }

  private:
    std::vector<uint8_t>& b_;
    std::vector<VmfTagAt>* at_;
    // Offset of the latest record, or -1 while there is none to link from.
    int64_t previous_ = -1;
    std::vector<uint32_t> pendingAfter_;
};

}  // namespace

// ---- Actions ----------------------------------------------------------------------------------------

VmfActions& VmfActions::Op(uint16_t code) {
    actions_.push_back({code, {}, {}, {}});
    return *this;
}

VmfActions& VmfActions::Payload(uint16_t code, std::vector<uint8_t> payload) {
    // Stored lengths are even: the next action starts 4 + 2 * (L / 2) bytes on.
    if (payload.size() % 2) payload.push_back(0);
    actions_.push_back({code, std::move(payload), {}, {}});
    return *this;
}

VmfActions& VmfActions::Push(const std::vector<PushItem>& items) {
    std::vector<uint8_t> payload;
    for (const PushItem& item : items) {
        if (item.isString) {
            payload.push_back(0);
            VmfAppendText(payload, item.text);
        } else {
            payload.push_back(1);
            VmfAppendF32(payload, item.number);
        }
    }
    return Payload(flash::kActionPush, std::move(payload));
}

VmfActions& VmfActions::GotoFrame(uint16_t frame) {
    std::vector<uint8_t> payload;
    VmfAppend16(payload, frame);
    return Payload(flash::kActionGotoFrame, payload);
}

VmfActions& VmfActions::SetTarget(const std::string& target) {
    std::vector<uint8_t> payload;
    VmfAppendText(payload, target);
    return Payload(flash::kActionSetTarget, payload);
}

VmfActions& VmfActions::GotoLabel(const std::string& label) {
    std::vector<uint8_t> payload;
    VmfAppendText(payload, label);
    return Payload(flash::kActionGotoLabel, payload);
}

VmfActions& VmfActions::GetURL(const std::string& url, const std::string& window) {
    std::vector<uint8_t> payload;
    VmfAppendText(payload, url);
    VmfAppendText(payload, window);
    return Payload(flash::kActionGetURL, payload);
}

// The two zero bytes reserve the s16 distance, which Bytes fills in, so the label may be defined
// after the branch.
VmfActions& VmfActions::Jump(const std::string& label) {
    actions_.push_back({flash::kActionJump, {0, 0}, label, {}});
    return *this;
}

VmfActions& VmfActions::If(const std::string& label) {
    actions_.push_back({flash::kActionIf, {0, 0}, label, {}});
    return *this;
}

// Payload pads this single byte to two.
VmfActions& VmfActions::GotoFrame2(bool play) {
    return Payload(flash::kActionGotoFrame2, {static_cast<uint8_t>(play ? 1 : 0)});
}

// Marks a position and adds no bytes to the stream; Bytes recognises it by its non-empty label.
VmfActions& VmfActions::Label(const std::string& label) {
    actions_.push_back({0, {}, {}, label});
    return *this;
}

// Works in two passes, because a forward branch needs the position of a label that comes later. On
// failure, out may hold part of a stream.
bool VmfActions::Bytes(std::vector<uint8_t>* out, std::string* error) const {
    // Positions in stream units: 1 for an action without payload, 3 + L for one with.
    std::map<std::string, int32_t> labels;
    std::vector<int32_t> after(actions_.size(), 0);
    int32_t position = 0;
    for (size_t i = 0; i < actions_.size(); ++i) {
        const Action& a = actions_[i];
        if (!a.label.empty()) {
            // If a label is defined twice, the later position wins.
            labels[a.label] = position;
        } else {
            position += a.code < 0x80 ? 1 : 3 + static_cast<int32_t>(a.payload.size());
        }
        after[i] = position;
    }
    out->clear();
    for (size_t i = 0; i < actions_.size(); ++i) {
        const Action& a = actions_[i];
        if (!a.label.empty()) continue;
        VmfAppend16(*out, a.code);
        // Codes below 0x80 have no length word, and a payload recorded with one is not written;
        // the first pass counts them as 1 accordingly.
        if (a.code < 0x80) continue;
        std::vector<uint8_t> payload = a.payload;
        if (!a.branch.empty()) {
            auto it = labels.find(a.branch);
            if (it == labels.end())
                return VmfFail(error, "a branch to the missing label \"" + a.branch + "\"");
            // Measured from the end of the branch, in the units above rather than bytes. A leading
            // Jump ends at 3 + 2 = 5; over one plain action to a label at 6 the distance is 1. A
            // Jump straight back to a label at 0 gives -5.
            const int32_t distance = it->second - after[i];
            if (distance < INT16_MIN || distance > INT16_MAX)
                return VmfFail(error, "a branch to \"" + a.branch + "\" beyond an s16");
            VmfPut16(payload, 0, static_cast<uint16_t>(static_cast<int16_t>(distance)));
        }
        if (payload.size() > 0xFFFF) return VmfFail(error, "an action payload of more than 65535 bytes");
        VmfAppend16(*out, static_cast<uint16_t>(payload.size()));
        out->insert(out->end(), payload.begin(), payload.end());
    }
    // The zero word ends the stream, so an empty action list still yields two bytes.
    VmfAppend16(*out, 0);
    return true;
}

// ---- Records ----------------------------------------------------------------------------------------

uint16_t VmfPlace::Flags() const {
    // Optional fields are tested for presence, and any one of the three matrix parts also sets the
    // shared matrix flag.
    uint16_t flags = move ? flash::kPlaceMove : 0;
    if (characterId) flags |= flash::kPlaceCharacter;
    if (scale || rotateSkew || translate) flags |= flash::kPlaceMatrix;
    if (scale) flags |= flash::kPlaceScale;
    if (rotateSkew) flags |= flash::kPlaceRotateSkew;
    if (translate) flags |= flash::kPlaceTranslate;
    if (colorTransform) flags |= flash::kPlaceColorTransform;
    if (ratio) flags |= flash::kPlaceRatio;
    if (clipDepth) flags |= flash::kPlaceClipDepth;
    if (name) flags |= flash::kPlaceName;
    return flags;
}

// Field offsets depend on the flags and count from the record's start. The record is therefore
// built whole, and its first eight bytes are cut off because Begin writes them.
std::vector<uint8_t> VmfPlace::Body() const {
    const uint16_t flags = Flags();
    const flash::PlaceObjParts parts = flash::PlaceObjLayout(flags);
    // The body starts at the record's offset 8.
    std::vector<uint8_t> record(parts.end, 0);
    VmfPut16(record, flash::layout::kPlaceDepth, depth);
    VmfPut16(record, flash::layout::kPlaceFlags, flags);
    if (characterId) VmfPut16(record, parts.characterId, *characterId);
    auto pair = [&record](uint32_t at, const std::pair<float, float>& v) {
        VmfPutF32(record, at, v.first);
        VmfPutF32(record, at + 4, v.second);
    };
    if (scale) pair(parts.scale, *scale);
    if (rotateSkew) pair(parts.rotateSkew, *rotateSkew);
    if (translate) pair(parts.translate, *translate);
    // Eight 16-bit slots are filled: missing values become 0 and values past the eighth are
    // ignored.
    if (colorTransform)
        for (size_t i = 0; i < 8; ++i)
            VmfPut16(record, parts.colorTransform + 2 * i,
                     static_cast<uint16_t>(i < colorTransform->size() ? (*colorTransform)[i] : 0));
    if (ratio) VmfPut16(record, parts.ratio, *ratio);
    if (clipDepth) VmfPut16(record, parts.clipDepth, *clipDepth);
    // The name is appended at parts.end and grows the record, so it must stay the last field
    // written.
    if (name) VmfAppendText(record, *name);
    return std::vector<uint8_t>(record.begin() + 8, record.end());
}

// The code must not be the sprite code, since the serializer then follows tag.sprite, which is not
// set here.
VmfTimeline& VmfTimeline::Raw(uint32_t code, std::vector<uint8_t> body) {
    Tag tag;
    tag.code = code;
    tag.body = std::move(body);
    tags.push_back(std::move(tag));
    return *this;
}

VmfTimeline& VmfTimeline::ShowFrame() {
    return Raw(flash::kTagCodeShowFrame, {});
}

VmfTimeline& VmfTimeline::SetBG(uint32_t colour) {
    std::vector<uint8_t> body;
    VmfAppend32(body, colour);
    return Raw(flash::kTagCodeSetBG, body);
}

VmfTimeline& VmfTimeline::FrameLabel(const std::string& label) {
    std::vector<uint8_t> body;
    VmfAppendText(body, label);
    return Raw(flash::kTagCodeFrameLabel, body);
}

VmfTimeline& VmfTimeline::Place(const VmfPlace& place) {
    return Raw(flash::kTagCodePlaceObj, place.Body());
}

VmfTimeline& VmfTimeline::Remove(uint16_t depth) {
    std::vector<uint8_t> body;
    VmfAppend16(body, depth);
    return Raw(flash::kTagCodeRemoveObj, body);
}

// The stream is encoded only when the movie is written, so branch errors are reported there.
VmfTimeline& VmfTimeline::Actions(const VmfActions& actions) {
    Tag tag;
    tag.code = flash::kTagCodeActions;
    tag.actions = actions;
    tags.push_back(std::move(tag));
    return *this;
}

VmfTimeline& VmfTimeline::Bitmap(uint32_t id, uint32_t width, uint32_t height) {
    std::vector<uint8_t> body;
    VmfAppend32(body, id);
    VmfAppend32(body, width);
    VmfAppend32(body, height);
    for (float v : {0.0f, 0.0f, 1.0f, 1.0f})
        VmfAppendF32(body, v);
    VmfAppend32(body, 0);  // the texture, bound at run time
    return Raw(flash::kTagCodeBitmap, body);
}

// Reuses the tag that Bitmap has just added, changing its code and appending the key after the
// 32-byte body. The key must point at 32 readable bytes.
VmfTimeline& VmfTimeline::BitmapShared(uint32_t id, uint32_t width, uint32_t height, const uint8_t key[32]) {
    Bitmap(id, width, height);
    Tag& tag = tags.back();
    tag.code = flash::kTagCodeBitmapShared;
    tag.body.insert(tag.body.end(), key, key + 32);
    return *this;
}

// Stores the fixed fields and the conditions separately. The serializer appends the encoded
// conditions right behind this body, so its 44 bytes must stay in step with the offset of 48
// written below.
VmfTimeline& VmfTimeline::Button(uint32_t id, uint8_t flags, uint16_t hitShape,
                                 const std::array<float, 6>& matrix,
                                 const std::vector<std::pair<uint16_t, VmfActions>>& conditions) {
    // The condition list follows the fixed fields, at record offset 52 (48 from offset 4).
    std::vector<uint8_t> body(44, 0);
    VmfPut32(body, 0, id);
    body[4] = flags;
    VmfPut32(body, 8, 48);
    VmfPut16(body, 16, hitShape);
    for (size_t i = 0; i < 6; ++i)
        VmfPutF32(body, 20 + 4 * i, matrix[i]);
    Tag tag;
    tag.code = flash::kTagCodeButton;
    tag.body = std::move(body);
    tag.conditions = conditions;
    tags.push_back(std::move(tag));
    return *this;
}

VmfTimeline& VmfTimeline::Shape(uint32_t id, const std::array<float, 4>& bounds) {
    std::vector<uint8_t> body;
    VmfAppend32(body, id);
    for (float b : bounds)
        VmfAppendF32(body, b);
    // This word sits at record offset 28 and the command at 32, which is 28 when counted from
    // offset 4, as in Button.
    VmfAppend32(body, 28);  // the first command, right after this word: the end of the shape
    VmfAppend32(body, 0);
    return Raw(flash::kTagCodeShape, body);
}

// Returns the new child timeline, not this one, so chained calls add to the sprite. The child
// lives on the heap and is shared with the stored tag, so the reference stays valid when tags
// grows.
VmfTimeline& VmfTimeline::Sprite(uint32_t id, uint16_t depthCapacity) {
    Tag tag;
    tag.code = flash::kTagCodeSprite;
    tag.spriteId = id;
    tag.depthCapacity = depthCapacity;
    tag.sprite = std::make_shared<VmfTimeline>();
    tags.push_back(tag);
    return *tag.sprite;
}

// Replaces the contents of out, which must not be null. On failure, out and tags keep whatever was
// written up to that point.
bool WriteVmf(const VmfMovie& movie, std::vector<uint8_t>* out, std::string* error,
              std::vector<VmfTagAt>* tags) {
    std::vector<uint8_t>& b = *out;
    b.assign(flash::kMovieHeaderSize, 0);
    // Four bytes are copied, including the terminating zero.
    std::memcpy(b.data(), "VMF", 4);
    b[5] = movie.majorVersion;
    VmfPut16(b, 6, movie.minorVersion);
    VmfPutF32(b, 48, movie.stageWidth);
    VmfPutF32(b, 56, movie.stageHeight);
    VmfPut16(b, 60, movie.frameRate);
    VmfPut16(b, 62, movie.highestCharacterId);
    VmfPut16(b, 64, movie.displayEntries);
    VmfPut16(b, 66, movie.spriteInstances);
    if (tags) tags->clear();
    VmfSerializer serializer(b, tags);
    uint32_t root;
    if (!serializer.Timeline(movie.root.tags, 0, movie.rootDepthCapacity, true, &root, error)) return false;
    SetVmfChecksum(b);
    return true;
}

// Must run again after any change to the first kChecksummedBytes bytes. A buffer shorter than the
// header is left untouched.
void SetVmfChecksum(std::vector<uint8_t>& bytes) {
    if (bytes.size() < flash::kMovieHeaderSize) return;
    VmfPut32(bytes, 68, ComputeCrc32(bytes.data(), flash::kChecksummedBytes));
}

}  // namespace zorva::tools
