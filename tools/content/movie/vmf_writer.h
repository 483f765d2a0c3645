// A record-level writer of movie resources ("VMF"): the header with its CRC, 4-aligned tag records chained
// by relative links, each sprite's frame table and after-link, PlaceObj records laid out by their flags,
// and action streams with even payload lengths and branches counted in stream units. Tests, fuzz seeds
// and the content tool make their movies with it; `zorva-content vmf write` reads its JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/content/json.h"

namespace zorva::tools {

// An action stream: actions in order, ended by the writer with a u16 zero.
class VmfActions {
  public:
    struct PushItem {
        bool isString = false;
        std::string text;
        float number = 0.0f;
    };
    static PushItem Str(std::string text) { return {true, std::move(text), 0.0f}; }
    static PushItem Num(float number) { return {false, {}, number}; }

    VmfActions& Op(uint16_t code);                                     // below 0x80: no payload
    VmfActions& Payload(uint16_t code, std::vector<uint8_t> payload);  // odd payloads padded
    VmfActions& Push(const std::vector<PushItem>& items);
    VmfActions& GotoFrame(uint16_t frame);
    VmfActions& SetTarget(const std::string& target);
    VmfActions& GotoLabel(const std::string& label);
    VmfActions& GetURL(const std::string& url, const std::string& window);
    VmfActions& Jump(const std::string& label);
    VmfActions& If(const std::string& label);
    VmfActions& Label(const std::string& label);  // a branch target: the next action
    VmfActions& GotoFrame2(bool play);

    // The stream's bytes; false with a reason when a branch names no label or does not fit an s16.
    bool Bytes(std::vector<uint8_t>* out, std::string* error) const;

  private:
    struct Action {
        uint16_t code = 0;
        std::vector<uint8_t> payload;
        std::string branch;  // Jump and If: the label they go to
        std::string label;   // a label here, no action
    };
    std::vector<Action> actions_;
};

struct VmfPlace {
    uint16_t depth = 1;
    bool move = false;
    std::optional<uint16_t> characterId;
    std::optional<std::pair<float, float>> scale;
    std::optional<std::pair<float, float>> rotateSkew;
    std::optional<std::pair<float, float>> translate;
    std::optional<std::vector<int16_t>> colorTransform;  // eight values
    std::optional<uint16_t> ratio;
    std::optional<uint16_t> clipDepth;
    std::optional<std::string> name;

    uint16_t Flags() const;
    // The record's bytes after its 8-byte header.
    std::vector<uint8_t> Body() const;
};

// One timeline: the root's or a sprite's. Tags go in in order; a sprite's own timeline is its child.
class VmfTimeline {
  public:
    VmfTimeline& ShowFrame();
    VmfTimeline& SetBG(uint32_t colour);
    VmfTimeline& FrameLabel(const std::string& label);
    VmfTimeline& Place(const VmfPlace& place);
    VmfTimeline& Remove(uint16_t depth);
    VmfTimeline& Actions(const VmfActions& actions);
    VmfTimeline& Bitmap(uint32_t id, uint32_t width, uint32_t height);
    VmfTimeline& BitmapShared(uint32_t id, uint32_t width, uint32_t height, const uint8_t key[32]);
    // A shape without drawing commands; its bounds (twips: x min, x max, y min, y max) are what hit
    // rectangles and clip bounds read.
    VmfTimeline& Shape(uint32_t id, const std::array<float, 4>& bounds = {});
    // A button: flag bit 0 makes it a menu item; its hit area is the shape `hitShape` under the matrix
    // (scale x, scale y, rotate-skew 0 and 1, translate x and y); one entry per condition word.
    VmfTimeline& Button(uint32_t id, uint8_t flags, uint16_t hitShape, const std::array<float, 6>& matrix,
                        const std::vector<std::pair<uint16_t, VmfActions>>& conditions);
    // Any record: its code and the bytes after its header (padded to 4 by the writer).
    VmfTimeline& Raw(uint32_t code, std::vector<uint8_t> body);
    // A nested sprite definition; tags go into the returned timeline.
    VmfTimeline& Sprite(uint32_t id, uint16_t depthCapacity);

    struct Tag {
        uint32_t code = 0;
        std::vector<uint8_t> body;
        std::shared_ptr<VmfTimeline> sprite;  // a sprite's own timeline
        uint32_t spriteId = 0;
        uint16_t depthCapacity = 0;
        std::optional<VmfActions> actions;
        std::vector<std::pair<uint16_t, VmfActions>> conditions;  // a button's, after its body
    };
    std::vector<Tag> tags;
};

struct VmfMovie {
    uint8_t majorVersion = 2;
    uint16_t minorVersion = 8;
    float stageWidth = 640.0f * 20.0f;
    float stageHeight = 480.0f * 20.0f;
    uint16_t frameRate = 20;
    uint16_t highestCharacterId = 0;
    uint16_t displayEntries = 8;
    uint16_t spriteInstances = 4;
    uint16_t rootDepthCapacity = 16;
    VmfTimeline root;
};

// Where a tag went, in chain order.
struct VmfTagAt {
    uint32_t offset;
    uint32_t code;
};

bool WriteVmf(const VmfMovie& movie, std::vector<uint8_t>* out, std::string* error,
              std::vector<VmfTagAt>* tags = nullptr);
// Recomputes the header's CRC-32 (after a test has changed a header byte on purpose).
void SetVmfChecksum(std::vector<uint8_t>& bytes);

// The JSON form read by `vmf write` and by bank manifests' "movie" entries: {"stage": [w, h] (pixels),
// "majorVersion", "minorVersion", "frameRate", "highestCharacterId",
// "displayEntries", "spriteInstances", "depthCapacity", "timeline": [tags]}; a tag is one of
// {"showFrame": true}, {"label": "in"}, {"setBG": colour}, {"place": {"depth", "character", "name",
// "translate": [x, y], "scale": [x, y], "move": true}}, {"remove": depth}, {"bitmap": id, "size": [w, h]},
// {"shape": id, "bounds": [xmin, xmax, ymin, ymax]}, {"sprite": id, "depthCapacity": n, "timeline": [...]},
// {"button": id, "menu": false, "hit": shape id, "conditions": [{"when": word, "key": code, "actions":
// [...]}]}, {"actions": [["push", "text", 2.5], ["op", code], ["gotoLabel", "in"], ["label", "x"],
// ["jump", "x"], ["if", "x"], ["gotoFrame2", true], ["getURL", "FSCommand:quit", ""]]}.
bool VmfMovieFromJson(const JsonValue& json, VmfMovie* movie, std::string* error);

// JSON of a movie's tags, frames, labels and strings; false with the loader's reason for a movie that does
// not pass its checks.
bool DumpVmf(const std::vector<uint8_t>& bytes, std::string* text, std::string* error);

}  // namespace zorva::tools
