// The JSON forms of movies: what `vmf write` reads, and what `vmf dump` prints.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/flash/format/movie_format.h"
#include "tools/content/movie/vmf_writer.h"

namespace zorva::tools {

namespace {

// Returns false in all cases so that readers can fail in one statement; a null `error` drops the
// text.
bool JsonBad(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Accepts null, so a `Find` result can be passed without a test. The whole text must parse as one
// number and both limits are included; `out` is left alone on failure.
bool JsonNumberIn(const JsonValue* v, double lo, double hi, double* out) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    const double d = std::strtod(v->text.c_str(), &end);
    if (!end || *end || d < lo || d > hi) return false;
    *out = d;
    return true;
}

// A missing key is success and leaves `out` as it was, so the caller's default stands. Present but
// unusable values fail. For integer types the cast drops the fraction: 1.9 is stored as 1.
template <class T>
bool JsonField(const JsonValue& object, const char* key, double lo, double hi, T* out, std::string* error) {
    const JsonValue* v = object.Find(key);
    if (!v) return true;
    double d;
    if (!JsonNumberIn(v, lo, hi, &d))
        return JsonBad(error, std::string("\"") + key + "\" is not a number in range");
    *out = static_cast<T>(d);
    return true;
}

bool JsonPair(const JsonValue* v, std::pair<float, float>* out) {
    double a, b;
    if (!v || !v->Is(JsonValue::Kind::kArray) || v->items.size() != 2 ||
        !JsonNumberIn(&v->items[0], -1e30, 1e30, &a) || !JsonNumberIn(&v->items[1], -1e30, 1e30, &b))
        return false;
    *out = {static_cast<float>(a), static_cast<float>(b)};
    return true;
}

// Turns ["name", operands...] entries into calls on `actions`, in list order. It stops at the
// first bad entry, and the actions before it remain in the stream, so the caller has to discard
// the stream on false.
bool VmfReadActions(const JsonValue& list, VmfActions* actions, std::string* error) {
    if (!list.Is(JsonValue::Kind::kArray)) return JsonBad(error, "\"actions\" must be an array");
    for (const JsonValue& a : list.items) {
        if (!a.Is(JsonValue::Kind::kArray) || a.items.empty() || !a.items[0].Is(JsonValue::Kind::kString))
            return JsonBad(error, "an action must be [\"name\", operands...]");
        const std::string& op = a.items[0].text;
        const bool oneString = a.items.size() == 2 && a.items[1].Is(JsonValue::Kind::kString);
        double d;
        if (op == "push") {
            std::vector<VmfActions::PushItem> items;
            // Operands start at index 1, after the name. Strings and numbers may be mixed in one
            // push, and their order is kept because later actions take them from the stack in
            // reverse.
            for (size_t i = 1; i < a.items.size(); ++i) {
                if (a.items[i].Is(JsonValue::Kind::kString))
                    items.push_back(VmfActions::Str(a.items[i].text));
                else if (JsonNumberIn(&a.items[i], -3.4e38, 3.4e38, &d))
                    items.push_back(VmfActions::Num(static_cast<float>(d)));
                else
                    return JsonBad(error, "a push item must be a string or a number");
            }
            actions->Push(items);
        } else if (op == "op" && a.items.size() == 2 && JsonNumberIn(&a.items[1], 1, 0x7F, &d)) {
            // Codes below 0x80 are the ones stored as a bare 16-bit word without length or
            // payload, and 0 ends a stream, so the range is 1 to 0x7F.
            actions->Op(static_cast<uint16_t>(d));
        } else if (op == "gotoFrame" && a.items.size() == 2 && JsonNumberIn(&a.items[1], 0, 0xFFFF, &d)) {
            actions->GotoFrame(static_cast<uint16_t>(d));
        } else if (op == "gotoLabel" && oneString) {
            actions->GotoLabel(a.items[1].text);
        } else if (op == "setTarget" && oneString) {
            actions->SetTarget(a.items[1].text);
        } else if (op == "label" && oneString) {
            actions->Label(a.items[1].text);
        } else if (op == "jump" && oneString) {
            actions->Jump(a.items[1].text);
        } else if (op == "if" && oneString) {
            actions->If(a.items[1].text);
        } else if (op == "gotoFrame2" && a.items.size() == 2 && a.items[1].Is(JsonValue::Kind::kBool)) {
            actions->GotoFrame2(a.items[1].boolean);
        } else if (op == "getURL" && a.items.size() == 3 && a.items[1].Is(JsonValue::Kind::kString) &&
                   a.items[2].Is(JsonValue::Kind::kString)) {
            actions->GetURL(a.items[1].text, a.items[2].text);
        } else {
            // Reached by unknown names and also by known ones whose operand count or types did not
            // match, because each branch tests its operands in its condition.
            return JsonBad(error, "unknown or malformed action \"" + op + "\"");
        }
    }
    return true;
}

// Reads an array of tag objects into `timeline` and calls itself for the contents of sprites. A
// tag's kind is the first known key found in the order tested here, so an object with both
// "showFrame" and "label" is a frame end and its label is ignored.
bool VmfReadTimeline(const JsonValue& list, VmfTimeline* timeline, int depth, std::string* error) {
    // The movie's own timeline is depth 0, so 32 levels of sprites pass and the 33rd is refused.
    // The limit keeps hostile or mistaken nesting from exhausting the call stack.
    if (depth > 32) return JsonBad(error, "sprites nested more than 32 deep");
    if (!list.Is(JsonValue::Kind::kArray)) return JsonBad(error, "\"timeline\" must be an array");
    for (const JsonValue& t : list.items) {
        if (!t.Is(JsonValue::Kind::kObject)) return JsonBad(error, "a tag must be an object");
        double d;
        // The key alone counts; {"showFrame": false} ends a frame as well.
        if (t.Find("showFrame")) {
            timeline->ShowFrame();
        } else if (const JsonValue* label = t.Find("label")) {
            if (!label->Is(JsonValue::Kind::kString)) return JsonBad(error, "\"label\" must be a string");
            timeline->FrameLabel(label->text);
        } else if (t.Find("setBG")) {
            // The upper limit is the largest 32-bit value, which a double holds exactly.
            if (!JsonNumberIn(t.Find("setBG"), 0, 4294967295.0, &d))
                return JsonBad(error, "\"setBG\" must be a colour");
            timeline->SetBG(static_cast<uint32_t>(d));
        } else if (t.Find("remove")) {
            if (!JsonNumberIn(t.Find("remove"), 0, 0xFFFF, &d))
                return JsonBad(error, "\"remove\" must be a depth");
            timeline->Remove(static_cast<uint16_t>(d));
        } else if (t.Find("bitmap")) {
            // Without "size" the bitmap is 1 by 1. Fractions of a given size are cut off by the
            // casts below.
            std::pair<float, float> size{1.0f, 1.0f};
            if (!JsonNumberIn(t.Find("bitmap"), 0, 0xFFFF, &d) ||
                (t.Find("size") && !JsonPair(t.Find("size"), &size)))
                return JsonBad(error, "\"bitmap\" must be an id, with \"size\" [w, h]");
            timeline->Bitmap(static_cast<uint32_t>(d), static_cast<uint32_t>(size.first),
                             static_cast<uint32_t>(size.second));
        } else if (t.Find("shape")) {
            if (!JsonNumberIn(t.Find("shape"), 0, 0xFFFF, &d))
                return JsonBad(error, "\"shape\" must be an id");
            // Without "bounds" all four values stay zero.
            std::array<float, 4> bounds{};
            if (const JsonValue* b = t.Find("bounds")) {
                double v;
                if (!b->Is(JsonValue::Kind::kArray) || b->items.size() != 4)
                    return JsonBad(error, "\"bounds\" must be [xmin, xmax, ymin, ymax]");
                for (size_t i = 0; i < 4; ++i) {
                    if (!JsonNumberIn(&b->items[i], -1e30, 1e30, &v))
                        return JsonBad(error, "\"bounds\" must be [xmin, xmax, ymin, ymax]");
                    bounds[i] = static_cast<float>(v);
                }
            }
            timeline->Shape(static_cast<uint32_t>(d), bounds);
        } else if (t.Find("button")) {
            double hit = 0;
            if (!JsonNumberIn(t.Find("button"), 0, 0xFFFF, &d) ||
                (t.Find("hit") && !JsonNumberIn(t.Find("hit"), 0, 0xFFFF, &hit)))
                return JsonBad(error, "\"button\" must be an id, with a \"hit\" shape id");
            const JsonValue* menu = t.Find("menu");
            // Bit 0 is set by a literal true alone; a missing "menu" or another type counts as
            // false.
            const uint8_t flags = menu && menu->Is(JsonValue::Kind::kBool) && menu->boolean ? 1 : 0;
            std::vector<std::pair<uint16_t, VmfActions>> conditions;
            // This `list` hides the parameter of the same name inside the block; the outer loop
            // goes on over the tags.
            if (const JsonValue* list = t.Find("conditions")) {
                if (!list->Is(JsonValue::Kind::kArray))
                    return JsonBad(error, "\"conditions\" must be an array");
                for (const JsonValue& c : list->items) {
                    // "when" has 9 bits and "key" 7, which together fill the 16-bit condition
                    // word. Either may be left out and is then 0.
                    double when = 0, key = 0;
                    if (!c.Is(JsonValue::Kind::kObject) ||
                        (c.Find("when") && !JsonNumberIn(c.Find("when"), 0, 0x1FF, &when)) ||
                        (c.Find("key") && !JsonNumberIn(c.Find("key"), 0, 0x7F, &key)))
                        return JsonBad(error,
                                       "a condition is {\"when\": bits, \"key\": code, \"actions\": [...]}");
                    // A condition without "actions" is still added, with an empty stream.
                    VmfActions stream;
                    if (const JsonValue* actions = c.Find("actions"))
                        if (!VmfReadActions(*actions, &stream, error)) return false;
                    // The key sits above the nine event bits: when 8 and key 13 give 8 + 13 * 512
                    // = 6664.
                    conditions.emplace_back(static_cast<uint16_t>(static_cast<uint32_t>(when) |
                                                                  (static_cast<uint32_t>(key) << 9)),
                                            stream);
                }
            }
            timeline->Button(static_cast<uint32_t>(d), flags, static_cast<uint16_t>(hit), {1, 1, 0, 0, 0, 0},
                             conditions);
        } else if (t.Find("sprite")) {
            double capacity = 16;
            if (!JsonNumberIn(t.Find("sprite"), 0, 0xFFFF, &d) ||
                (t.Find("depthCapacity") && !JsonNumberIn(t.Find("depthCapacity"), 0, 0xFFFF, &capacity)))
                return JsonBad(error, "\"sprite\" must be an id, with a \"depthCapacity\"");
            // `child` belongs to the parent timeline and is filled before another tag is added to
            // that parent; do not keep the reference beyond this branch.
            VmfTimeline& child = timeline->Sprite(static_cast<uint32_t>(d), static_cast<uint16_t>(capacity));
            const JsonValue* tags = t.Find("timeline");
            // A failed nested read has already written its own reason, so a new message is set
            // just for the missing key.
            if (!tags || !VmfReadTimeline(*tags, &child, depth + 1, error)) {
                if (!tags) return JsonBad(error, "a sprite needs its \"timeline\"");
                return false;
            }
        } else if (const JsonValue* place = t.Find("place")) {
            if (!place->Is(JsonValue::Kind::kObject)) return JsonBad(error, "\"place\" must be an object");
            VmfPlace p;
            if (!JsonField(*place, "depth", 0, 0xFFFF, &p.depth, error)) return false;
            // Goes through a local and is assigned when the key is present, so a place without a
            // character stays distinct from one with character 0.
            if (place->Find("character")) {
                uint16_t id = 0;
                if (!JsonField(*place, "character", 0, 0xFFFF, &id, error)) return false;
                p.characterId = id;
            }
            if (const JsonValue* name = place->Find("name")) {
                if (!name->Is(JsonValue::Kind::kString))
                    return JsonBad(error, "a place's \"name\" must be a string");
                p.name = name->text;
            }
            // Shared by "translate" and "scale"; each use fills it through `JsonPair` before
            // reading it.
            std::pair<float, float> v;
            if (place->Find("translate")) {
                if (!JsonPair(place->Find("translate"), &v))
                    return JsonBad(error, "\"translate\" must be [x, y]");
                p.translate = v;
            }
            if (place->Find("scale")) {
                if (!JsonPair(place->Find("scale"), &v)) return JsonBad(error, "\"scale\" must be [x, y]");
                p.scale = v;
            }
            // Anything but a literal true, including a number, clears the flag.
            if (const JsonValue* move = place->Find("move"))
                p.move = move->Is(JsonValue::Kind::kBool) && move->boolean;
            timeline->Place(p);
        } else if (const JsonValue* actions = t.Find("actions")) {
            VmfActions stream;
            if (!VmfReadActions(*actions, &stream, error)) return false;
            timeline->Actions(stream);
        } else {
            return JsonBad(error, "unknown tag");
        }
    }
    return true;
}

// Codes without a case of their own come out as "Dummy", so the dump still lists the tag together
// with its offset.
const char* VmfTagName(uint32_t code) {
    switch (code) {
        case flash::kTagCodeEnd:
            return "End";
        case flash::kTagCodeShowFrame:
            return "ShowFrame";
        case flash::kTagCodeShape:
            return "Shape";
        case flash::kTagCodeButton:
            return "Button";
        case flash::kTagCodeSetBG:
            return "SetBG";
        case flash::kTagCodeFont:
            return "Font";
        case flash::kTagCodeText:
            return "Text";
        case flash::kTagCodeActions:
            return "Actions";
        case flash::kTagCodeSound:
            return "Sound";
        case flash::kTagCodeStartSound:
            return "StartSound";
        case flash::kTagCodeBitmap:
            return "Bitmap";
        case flash::kTagCodePlaceObj:
            return "PlaceObj";
        case flash::kTagCodeRemoveObj:
            return "RemoveObj";
        case flash::kTagCodeEdit:
            return "Edit";
        case flash::kTagCodeSprite:
            return "Sprite";
        case flash::kTagCodeFrameLabel:
            return "FrameLabel";
        case flash::kTagCodeMorph:
            return "Morph";
        case flash::kTagCodeBitmapShared:
            return "BitmapShared";
        default:
            return "Dummy";
    }
}

// Nine significant digits are enough to restore any 32-bit float exactly. The text form is kept
// because `JsonValue` stores numbers as text.
JsonValue JsonNum(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return JsonValue::Number(text);
}

// The strings an action stream carries (checked by the loader's walk: every payload is inside).
void VmfStreamStrings(const uint8_t* d, uint32_t at, JsonValue& strings) {
    // Walks the stream until code 0. A code below 0x80 is 2 bytes; the others have a 16-bit length
    // and a payload after the code. There are no bounds tests, so the stream must have passed
    // `CheckMovie` first.
    for (;;) {
        const uint16_t code = flash::LoadU16(d + at);
        if (code == 0) return;
        if (code < 0x80) {
            at += 2;
            continue;
        }
        const uint32_t length = flash::LoadU16(d + at + 2);
        const uint8_t* p = d + at + 4;
        const uint8_t* end = p + length;
        if (code == flash::kActionPush) {
            // An item is a type byte followed by a terminated string for type 0 or by 4 bytes
            // otherwise. The shortest item, an empty string, takes 2 bytes, so a single byte left
            // over is padding and not an item.
            while (end - p >= 2) {
                if (*p++ == 0) {
                    const auto* text = reinterpret_cast<const char*>(p);
                    strings.items.push_back(JsonValue::String(text));
                    p += std::strlen(text) + 1;
                } else {
                    p += 4;
                }
            }
        } else if (code == flash::kActionSetTarget || code == flash::kActionGotoLabel ||
                   code == flash::kActionGetURL) {
            const auto* text = reinterpret_cast<const char*>(p);
            strings.items.push_back(JsonValue::String(text));
            // The payload holds two terminated strings back to back; the second begins right after
            // the first one's terminator.
            if (code == flash::kActionGetURL)
                strings.items.push_back(JsonValue::String(text + std::strlen(text) + 1));
        }
        // Four bytes of code and length, then the payload in whole 16-bit words: a length of 6
        // moves on by 10.
        at += 4 + 2 * (length / 2);
    }
}

// What a movie names for the game: target paths, variables, FSCommand words and Trace texts, read from
// its action streams by following the literal strings each action takes from the stack. A value an
// action computes is not known here and names nothing.
struct VmfContract {
    // Sets, so a name used in many streams is listed once and the dump's order does not depend on
    // where it was used.
    std::set<std::string> paths, variables, fscommands, traces;
};

// Simulates the stack in a single pass from first to last action. Jumps are not followed, so the
// result is a listing of names seen and not a trace of a run. An empty optional stands for a value
// not known here; `c` gathers names over repeated calls, while the stack starts empty in each.
void VmfContractStream(const uint8_t* d, uint32_t at, VmfContract& c) {
    std::vector<std::optional<std::string>> stack;
    // Popping an empty stack gives an unknown value, the same as a computed one, so a stream that
    // relies on values from elsewhere does not fail.
    auto pop = [&stack]() -> std::optional<std::string> {
        if (stack.empty()) return std::nullopt;
        std::optional<std::string> v = stack.back();
        stack.pop_back();
        return v;
    };
    auto popN = [&pop](int n) {
        for (int i = 0; i < n; ++i)
            pop();
    };
    // The match is case sensitive and the prefix is 10 characters long: "FSCommand:quit" records
    // "quit". Other URLs are not recorded.
    auto url = [&c](const std::string& u) {
        if (u.compare(0, 10, "FSCommand:") == 0) c.fscommands.insert(u.substr(10));
    };
    for (;;) {
        const uint16_t code = flash::LoadU16(d + at);
        if (code == 0) return;
        const uint32_t length = code < 0x80 ? 0 : flash::LoadU16(d + at + 2);
        // Meaningful for codes with a payload; for those below 0x80 it points past the action and
        // is not read.
        const uint8_t* p = d + at + 4;
        switch (code) {
            case flash::kActionPush: {
                const uint8_t* end = p + length;
                while (end - p >= 2) {
                    if (*p++ == 0) {
                        const auto* text = reinterpret_cast<const char*>(p);
                        stack.emplace_back(text);
                        p += std::strlen(text) + 1;
                    } else {
                        // A number takes up a slot as an unknown value. Skipping it would let a
                        // later pop return the wrong string.
                        stack.emplace_back(std::nullopt);
                        p += 4;
                    }
                }
                break;
            }
            case flash::kActionSetTarget:
                // An empty target names no clip, so it is not recorded as a path.
                if (*p) c.paths.insert(reinterpret_cast<const char*>(p));
                break;
            case flash::kActionGetURL:
                url(reinterpret_cast<const char*>(p));
                break;
            case 0x9A: {  // GetURL2: the window, then the URL
                pop();
                if (auto u = pop()) url(*u);
                break;
            }
            case 0x1C:  // GetVariable
                // After push "score" this records "score". The variable's value is not known, so
                // an unknown takes the name's place on the stack.
                if (auto v = pop()) c.variables.insert(*v);
                stack.emplace_back(std::nullopt);
                break;
            // Push "score", push 5, then this action: the first pop drops the 5 and the second
            // yields the name. With the pops swapped, values would be listed as variables.
            case 0x1D: {  // SetVariable: the value, then the name
                pop();
                if (auto v = pop()) c.variables.insert(*v);
                break;
            }
            case 0x20:  // SetTarget2
            case 0x25:  // RemoveSprite
                if (auto v = pop(); v && !v->empty()) c.paths.insert(*v);
                break;
            case 0x22:  // GetProperty: the index, then the target
                pop();
                if (auto v = pop(); v && !v->empty()) c.paths.insert(*v);
                stack.emplace_back(std::nullopt);
                break;
            case 0x23:  // SetProperty: the value, the index, then the target
                // The value and the index lie above the target and must go first.
                popN(2);
                if (auto v = pop(); v && !v->empty()) c.paths.insert(*v);
                break;
            case 0x26:  // Trace
                if (auto v = pop()) c.traces.insert(*v);
                break;
            // For this group and the ones below, the number of values taken and left is all that
            // counts. These take two and leave one unknown; a wrong count would shift the stack
            // and credit later actions with the wrong strings.
            case 0x0A:
            case 0x0B:
            case 0x0C:
            case 0x0D:
            case 0x0E:
            case 0x0F:
            case 0x10:
            case 0x11:
            case 0x13:
            case 0x21:
            case 0x29:
                popN(2);
                stack.emplace_back(std::nullopt);
                break;
            // Three values in, one unknown out.
            case 0x15:
            case 0x35:
                popN(3);
                stack.emplace_back(std::nullopt);
                break;
            // One value in and one out. The pop matters even though the depth is unchanged: a
            // known string must not survive as the result.
            case 0x12:
            case 0x14:
            case 0x18:
            case 0x30:
            case 0x31:
            case 0x32:
            case 0x33:
            case 0x36:
            case 0x37:
                popN(1);
                stack.emplace_back(std::nullopt);
                break;
            // Takes nothing and leaves one unknown.
            case 0x34:
                stack.emplace_back(std::nullopt);
                break;
            // One value in, nothing out.
            case 0x17:
            case 0x9E:
            case flash::kActionWaitForFrame2:
                popN(1);
                break;
            // Three values in, nothing out.
            case 0x24:
                popN(3);
                break;
            default:
                break;
        }
        // Must match the step in `VmfStreamStrings`; a different step would read payload bytes as
        // action codes.
        at += code < 0x80 ? 2 : 4 + 2 * (length / 2);
    }
}

JsonValue VmfTextArray(const std::set<std::string>& texts) {
    JsonValue a = JsonValue::Array();
    for (const std::string& t : texts)
        a.items.push_back(JsonValue::String(t));
    return a;
}

}  // namespace

// Reads the header fields and then the tag tree into `movie`. Fields missing from the JSON keep
// the values `movie` came with, apart from the stage, which falls back to 640 by 480. On failure
// `movie` may be partly filled.
bool VmfMovieFromJson(const JsonValue& json, VmfMovie* movie, std::string* error) {
    if (!json.Is(JsonValue::Kind::kObject)) return JsonBad(error, "a movie must be an object");
    std::pair<float, float> stage{640.0f, 480.0f};
    if (json.Find("stage") && !JsonPair(json.Find("stage"), &stage))
        return JsonBad(error, "\"stage\" must be [w, h]");
    // The movie stores twentieths of a pixel: 640 becomes 12800. `DumpVmf` divides by 20 on the
    // way back.
    movie->stageWidth = stage.first * 20.0f;
    movie->stageHeight = stage.second * 20.0f;
    // The chain stops at the first failure, so `error` names the first bad field.
    if (!JsonField(json, "majorVersion", 0, 0xFF, &movie->majorVersion, error) ||
        !JsonField(json, "minorVersion", 0, 0xFFFF, &movie->minorVersion, error) ||
        !JsonField(json, "frameRate", 1, 0xFFFF, &movie->frameRate, error) ||
        !JsonField(json, "highestCharacterId", 0, 0xFFFF, &movie->highestCharacterId, error) ||
        !JsonField(json, "displayEntries", 0, 0xFFFF, &movie->displayEntries, error) ||
        !JsonField(json, "spriteInstances", 0, 0xFFFF, &movie->spriteInstances, error) ||
        !JsonField(json, "depthCapacity", 0, 0xFFFF, &movie->rootDepthCapacity, error))
        return false;
    const JsonValue* timeline = json.Find("timeline");
    if (!timeline) return JsonBad(error, "a movie needs its \"timeline\"");
    // The root starts at depth 0, from which the nesting limit is counted.
    return VmfReadTimeline(*timeline, &movie->root, 0, error);
}

// Checks the whole file first, then makes one pass over the flat tag chain and derives the names
// from what it gathered. The reads below go straight to offsets in `bytes` and rely on those
// checks having passed. `text` is written at the very end, so it is untouched on failure.
bool DumpVmf(const std::vector<uint8_t>& bytes, std::string* text, std::string* error) {
    const uint8_t* d = bytes.data();
    flash::MovieHeader header;
    if (!flash::HasMovieMagic(d, bytes.size()) || !flash::ReadMovieHeader(d, bytes.size(), &header))
        return JsonBad(error, "not a movie (no \"VMF\" magic)");
    if (!flash::MovieChecksumMatches(d, bytes.size()))
        return JsonBad(error, "the header's checksum does not match");
    // The first call validates and counts the tags; the second, below, fills an array of exactly
    // that size. Its result needs no test because the bytes are the same.
    const flash::MovieCheck check = flash::CheckMovie(d, bytes.size());
    if (!check.ok)
        return JsonBad(error, std::string(check.reason) + " at offset " + std::to_string(check.offset));
    std::vector<flash::CheckedTag> chain(check.tagCount);
    flash::CheckMovie(d, bytes.size(), chain.data(), check.tagCount);

    JsonValue out = JsonValue::Object();
    JsonValue h = JsonValue::Object();
    h.Add("version",
          JsonValue::String(std::to_string(header.majorVersion) + "." + std::to_string(header.minorVersion)));
    h.Add("stage", JsonValue::Array());
    // `back()` is the "stage" array added just before, so no other member may be added between the
    // two lines.
    h.members.back().value.items = {JsonNum(header.stageWidth / 20.0), JsonNum(header.stageHeight / 20.0)};
    h.Add("frameRate", JsonNum(header.frameRate));
    h.Add("highestCharacterId", JsonNum(header.highestCharacterId));
    h.Add("displayEntries", JsonNum(header.displayEntries));
    h.Add("spriteInstances", JsonNum(header.spriteInstances));
    char crc[16];
    // Kept as a string, since JSON has no hexadecimal numbers.
    std::snprintf(crc, sizeof crc, "0x%08X", header.checksum);
    h.Add("crc", JsonValue::String(crc));
    h.Add("showFrames", JsonNum(check.showFrames));
    out.Add("header", h);

    JsonValue tags = JsonValue::Array();
    JsonValue sprites = JsonValue::Array();
    JsonValue labels = JsonValue::Array();
    JsonValue strings = JsonValue::Array();
    // A sprite whose End tag has not come yet: the offset of its record and the frame now being
    // described, counted from 1.
    struct Open {
        uint32_t offset;
        uint32_t frame;
    };
    std::vector<Open> open;
    VmfContract contract;
    std::set<uint32_t> spriteIds;
    // A placement that has both a name and a character; `owner` is the sprite whose timeline makes
    // it. These are collected first and turned into paths after the loop, when all sprite ids are
    // known.
    struct Named {
        uint32_t owner, character;
        std::string name;
    };
    std::vector<Named> named;
    std::vector<uint32_t> owners;  // the id of each open sprite (0 for the root)
    // The chain is flat, so nesting is recovered with two stacks that move together: a sprite tag
    // pushes on `open` and `owners`, an End tag pops both. The back of each describes the timeline
    // the current tag belongs to.
    for (const flash::CheckedTag& t : chain) {
        const uint8_t* r = d + t.offset;
        JsonValue tag = JsonValue::Object();
        tag.Add("offset", JsonNum(t.offset));
        tag.Add("tag", JsonValue::String(VmfTagName(t.code)));
        if (t.code == flash::kTagCodeSprite) {
            const uint32_t frames = flash::LoadU16(r + flash::layout::kSpriteFrameCount);
            JsonValue sprite = JsonValue::Object();
            sprite.Add("offset", JsonNum(t.offset));
            sprite.Add("id", JsonNum(flash::LoadU32(r + 8)));
            sprite.Add("depthCapacity", JsonNum(flash::LoadU16(r + flash::layout::kSpriteDepthCapacity)));
            JsonValue starts = JsonValue::Array();
            // The frame table has 4-byte entries counted from 1, so frame 1 is read at byte 20 of
            // the record and frame 2 at byte 24. Entries are signed and relative to the sprite's
            // own offset; the dump prints them as file offsets.
            for (uint32_t n = 1; n <= frames; ++n)
                starts.items.push_back(
                    JsonNum(t.offset + static_cast<uint32_t>(flash::LoadS32(r + 16 + 4 * n))));
            sprite.Add("frames", starts);
            sprites.items.push_back(sprite);
            open.push_back({t.offset, 1});
            const uint32_t id = flash::LoadU32(r + 8);
            // Tested after the push on `open`, so a size of 1 means the outermost timeline. It is
            // filed under 0 whatever id it stores, which is the key the path search starts from.
            owners.push_back(open.size() == 1 ? 0 : id);
            // The root is left out, since it is not a clip that a placement can name.
            if (open.size() > 1) spriteIds.insert(id);
        } else if (t.code == flash::kTagCodeEnd) {
            if (!open.empty()) open.pop_back();
            if (!owners.empty()) owners.pop_back();
        } else if (t.code == flash::kTagCodeShowFrame) {
            // A ShowFrame closes its frame, so a label before the first one belongs to frame 1 and
            // a label after it to frame 2.
            if (!open.empty()) ++open.back().frame;
        } else if (t.code == flash::kTagCodeFrameLabel) {
            const auto* label = reinterpret_cast<const char*>(r + flash::layout::kLabelText);
            JsonValue l = JsonValue::Object();
            l.Add("label", JsonValue::String(label));
            // Labels are tied to their sprite by its file offset, the same value as "offset" in
            // the "sprites" list.
            l.Add("sprite", JsonNum(open.empty() ? 0 : open.back().offset));
            l.Add("frame", JsonNum(open.empty() ? 0 : open.back().frame));
            labels.items.push_back(l);
            strings.items.push_back(JsonValue::String(label));
        } else if (t.code == flash::kTagCodePlaceObj) {
            // The flags decide which optional fields a placement holds and so where they lie. An
            // offset of 0 in `parts` means the field is absent.
            const flash::PlaceObjParts parts =
                flash::PlaceObjLayout(flash::LoadU16(r + flash::layout::kPlaceFlags));
            tag.Add("depth", JsonNum(flash::LoadU16(r + flash::layout::kPlaceDepth)));
            if (parts.characterId) tag.Add("character", JsonNum(flash::LoadU16(r + parts.characterId)));
            if (parts.name) {
                tag.Add("name", JsonValue::String(reinterpret_cast<const char*>(r + parts.name)));
                // A name without a character gives no path, because nothing in the tag tells which
                // sprite's contents would lie below it.
                if (parts.characterId && !owners.empty())
                    named.push_back({owners.back(), flash::LoadU16(r + parts.characterId),
                                     reinterpret_cast<const char*>(r + parts.name)});
                strings.items.push_back(JsonValue::String(reinterpret_cast<const char*>(r + parts.name)));
            }
        } else if (t.code == flash::kTagCodeActions) {
            // Two walks over the same stream: the first lists the literal strings in order, the
            // second works out what the names are used for.
            VmfStreamStrings(d, t.offset + flash::layout::kActionStream, strings);
            VmfContractStream(d, t.offset + flash::layout::kActionStream, contract);
        } else if (t.code == flash::kTagCodeEdit) {
            const auto* variable = reinterpret_cast<const char*>(r + flash::layout::kEditVariable);
            strings.items.push_back(JsonValue::String(variable));
            // An edit field may have no variable, stored as an empty string. It still shows among
            // the strings but is no name for the contract.
            if (*variable) contract.variables.insert(variable);
        } else if (t.code == flash::kTagCodeButton) {
            // The condition entries, checked by the loader to lie in the record and chain by even steps.
            uint32_t entry = t.offset + 4 + flash::LoadU32(r + flash::layout::kButtonConditions);
            for (;;) {
                // An entry starts with the 16-bit distance to the next one, then the condition
                // word, then its stream at byte 4. The test comes after the body, so the last
                // entry, whose distance is 0, is still read.
                VmfContractStream(d, entry + 4, contract);
                const uint32_t distance = flash::LoadU16(d + entry);
                if (distance == 0) break;
                entry += distance;
            }
        }
        tags.items.push_back(tag);
    }
    out.Add("tags", tags);
    out.Add("sprites", sprites);
    out.Add("labels", labels);
    out.Add("strings", strings);
    // Clip paths: each named placement of a sprite, under every path of the timeline that places it.
    std::map<uint32_t, std::set<std::string>> pathsOf{{0, {""}}};
    // Each round extends known paths by at least one level. If the root places sprite 5 as "menu"
    // and 5 places sprite 7 as "ok", 5 gets "/menu" and 7 gets "/menu/ok". Sixteen rounds bound
    // the work, since sprites that place each other would lengthen paths without end. The owner's
    // set is copied because owner and character can be the same sprite, and the loop would then
    // keep walking into the paths it adds.
    for (int round = 0; round < 16; ++round)
        for (const Named& n : named)
            if (spriteIds.count(n.character))
                for (const std::string& p : std::set<std::string>(pathsOf[n.owner]))
                    pathsOf[n.character].insert(p + "/" + n.name);
    // Id 0 holds just the empty starting path, which names no clip.
    for (const auto& [id, paths] : pathsOf)
        if (id != 0) contract.paths.insert(paths.begin(), paths.end());
    // The same label in several sprites is listed once here; the "labels" array keeps each
    // occurrence with its sprite and frame. The lookup cannot return null, as each entry was given
    // a "label" above.
    std::set<std::string> labelTexts;
    for (const JsonValue& l : labels.items)
        labelTexts.insert(l.Find("label")->text);
    JsonValue c = JsonValue::Object();
    c.Add("paths", VmfTextArray(contract.paths));
    c.Add("labels", VmfTextArray(labelTexts));
    c.Add("variables", VmfTextArray(contract.variables));
    c.Add("fscommands", VmfTextArray(contract.fscommands));
    c.Add("traces", VmfTextArray(contract.traces));
    out.Add("contract", c);
    *text = WriteJson(out);
    return true;
}

}  // namespace zorva::tools
