/*
 * Replaces action names inside a text with the keys or pad controls bound to them, and packs short
 * command words into integers. ExpandCommandMarkup asks a source for the layout, then an Expander
 * walks the text, copies plain characters and hands the names to WriteBinding. A name stands
 * either for another text, which is expanded in turn down to a fixed depth, or for an action whose
 * first binding is written out. The nested calls share one Writer, so the size limit covers the
 * whole result.
 */
#include "game/ui/markup/command_markup.h"

#include <cstring>

#include "engine/platform/debug.h"
#include "engine/platform/input/oxdev.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"

// Earlier characters end up in higher bytes, so "load" gives 0x6C6F6164. Characters after the
// eighth are ignored: two longer words that share their first eight get the same id.
uint64_t PackString8ToU64(const char* text) {
    uint64_t id = 0;
    if (!text) return 0;
    for (int i = 0; i < 8 && text[i]; ++i)
        id = (id << 8) | uint64_t(int64_t(int8_t(text[i])) & 0xFF);
    return id;
}

namespace {

constexpr int kMaxNameLength = 255;
constexpr uint32_t kPadLayout = 1u << 4;       // the options flags' "X360PAD" bit
constexpr uint32_t kJoystickLayout = 1u << 5;  // and its "JOYSTICK" bit
constexpr int kMaxDepth = 4;  // texts that hold markup are expanded again, this many levels deep at most

// The seven descriptive names whose text is written instead of a single binding.
constexpr const char* kTextRows[] = {"ANALOG_HERO_CONTROL", "ANALOG_CAMERA_HANDLING", "INVENTORY_LEFT_RIGHT",
                                     "INVENTORY_FAVORITES", "DIGITAL_FRONTEND",       "FORK_UP_DOWN",
                                     "QTE_LOCK_BIG"};

struct StickRow {
    const char* name;
    const char* joystick;
    const char* keyboard;
};
constexpr StickRow kStickRows[] = {
    {"ANALOG_STRIKE_DOWN", "#bitmap:STICK_1_DOWN#", ""},
    {"ANALOG_STRIKE_UP", "#bitmap:STICK_1_UP#", "#command:OBJECT_HIT#"},
    {"ANALOG_STRIKE_LEFT", "#bitmap:STICK_1_LEFT#", ""},
    {"ANALOG_STRIKE_RIGHT", "#bitmap:STICK_1_RIGHT#", "#command:OBJECT_HIT#"},
};

// The output: never more than size - 1 bytes, so that the NUL always fits.
struct Writer {
    char* out;
    uint32_t size;
    uint32_t length = 0;

    void Put(char c) {
        // The test keeps one byte free: with size 4, three characters are stored. A full buffer
        // does not stop the walk over the text, it only turns later writes into nothing.
        if (size && length + 1 < size) out[length++] = c;
    }
    void Put(const char* text) {
        while (*text)
            Put(*text++);
    }
};

struct Expander {
    const CCommandMarkupSource& source;
    Writer& writer;
    bool pad;
    bool joystick;
    bool deepLogged = false;

    void Expand(const char* text, int depth);
    void WriteBinding(const char* name, int depth);
    bool ExpandText(const char* text, int depth);
};

// Reads a markup's argument up to the closing "#" (consumed) or the end of the text; at most
// kMaxNameLength characters are kept.
const char* ReadArgument(const char* at, char (&name)[kMaxNameLength + 1]) {
    // Characters past the limit are skipped, not left in the text, so the returned position lies
    // behind the whole argument. A markup without a closing "#" takes the rest of the text as its
    // argument.
    int n = 0;
    while (*at && *at != '#') {
        if (n < kMaxNameLength) name[n++] = *at;
        ++at;
    }
    name[n] = 0;
    return *at == '#' ? at + 1 : at;
}

bool Expander::ExpandText(const char* text, int depth) {
    if (!text) return true;
    // The caller's text runs at depth 0 and a nested text one deeper, so depths 1 to 4 are
    // expanded and a further text asked for at depth 4 writes nothing. Without the limit a row
    // text that names itself would recurse without end.
    if (depth >= kMaxDepth) {
        if (!deepLogged)
            DebugPrintf("Command markup: \"%s\" nests more than %d expansions\n", text, kMaxDepth);
        deepLogged = true;
        return true;
    }
    Expand(text, depth + 1);
    return true;
}

void Expander::WriteBinding(const char* name, int depth) {
    // The lookup order matters: a descriptive name wins over a stick row, and both win over an
    // action with the same short name. A name found nowhere writes nothing.
    for (const char* row : kTextRows) {
        if (std::strcmp(row, name) == 0) {
            ExpandText(source.GetRowText(row, pad), depth);
            return;
        }
    }
    if (!pad) {
        for (const StickRow& row : kStickRows) {
            if (std::strcmp(row.name, name) == 0) {
                ExpandText(joystick ? row.joystick : row.keyboard, depth);
                return;
            }
        }
    }
    int32_t action = FindActionByShortName(name);
    if (action < 0) return;
    char binding[kMaxNameLength + 1];
    if (!source.GetBindingName(action, pad, binding, sizeof(binding))) return;
    if (pad) {
        writer.Put("#bitmap:");
        writer.Put(binding);
        writer.Put('#');
        return;
    }
    // A lone masculine ordinal shows as the degree sign; "#" is doubled so that the movie text shows it
    // instead of starting a markup; the device names are Latin-1.
    if (uint8_t(binding[0]) == 0xBA && binding[1] == 0) binding[0] = char(0xB0);
    writer.Put("#color:A6440DFF#[");
    if (binding[0] == '#' && binding[1] == 0) {
        writer.Put("##");
    } else {
        for (const char* c = binding; *c; ++c) {
            uint8_t byte = uint8_t(*c);
            // Latin-1 codes equal Unicode code points, so a byte from 0x80 up becomes two UTF-8
            // bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            if (byte < 0x80) {
                writer.Put(char(byte));
            } else {
                writer.Put(char(0xC0 | (byte >> 6)));
                writer.Put(char(0x80 | (byte & 0x3F)));
            }
        }
    }
    writer.Put("]#nocolor#");
}

void Expander::Expand(const char* text, int depth) {
    static constexpr char kCommand[] = "command:";
    static constexpr char kPcCommand[] = "pccommand:";
    const char* at = text;
    while (*at) {
        if (at[0] == '#' && std::strncmp(at + 1, kCommand, sizeof(kCommand) - 1) == 0) {
            char name[kMaxNameLength + 1];
            // sizeof counts the literal's NUL, which makes up for the "#" in front: 9 bytes lead
            // from the "#" to the first character of the name.
            at = ReadArgument(at + sizeof(kCommand), name);
            WriteBinding(name, depth);
        } else if (at[0] == '#' && std::strncmp(at + 1, kPcCommand, sizeof(kPcCommand) - 1) == 0) {
            char list[kMaxNameLength + 1];
            at = ReadArgument(at + sizeof(kPcCommand), list);
            if (pad) continue;
            char* cursor = list;
            for (;;) {
                char* comma = std::strchr(cursor, ',');
                if (comma) *comma = 0;
                // Comparing lengths shows whether the name produced text, so an unbound action
                // leaves no stray space. The last bound name is followed by a space too.
                uint32_t before = writer.length;
                WriteBinding(cursor, depth);
                if (writer.length != before) writer.Put(' ');
                if (!comma) break;
                cursor = comma + 1;
            }
        } else {
            writer.Put(*at++);
        }
    }
}

}  // namespace

bool CCommandMarkupSource::GetBindingName(int32_t action, bool pad, char* out, uint32_t size) const {
    if (!out || size == 0) return false;
    out[0] = 0;
    CInputConfig* config = GetActiveInputConfig();
    // The active bindings serve when there is no configuration or it has no set. A pad name can
    // then still be found, while the keyboard branch needs the configuration to resolve the
    // channel.
    const CBindingSet& set = config && config->set ? *config->set : CInputConfig::ActiveBindings();
    if (action < 0 || action >= set.capacity || !set.entries) return false;
    const CActionEntry& entry = set.entries[action];
    if (entry.count <= 0) return false;
    const CBinding& binding = entry.bindings[0];
    if (pad) {
        // The control's name is a fixed field that need not end in a NUL.
        uint32_t n = 0;
        while (n + 1 < size && n < uint32_t(kDevNameSize) && binding.channel[n])
            out[n] = binding.channel[n], ++n;
        out[n] = 0;
        return n > 0;
    }
    oxDevChannel* channel = config ? config->GetBindingChannel(binding) : nullptr;
    if (!channel || !channel->device) return false;
    if (!channel->device->GetChannelName(*channel, out, size)) return false;
    out[size - 1] = 0;
    return out[0] != 0;
}

namespace {
const CCommandMarkupSource kBaseSource;
const CCommandMarkupSource* g_markupSource = &kBaseSource;
}  // namespace

// Only the pointer is kept, so the source has to outlive its use here or be replaced first.
void SetCommandMarkupSource(const CCommandMarkupSource* source) {
    g_markupSource = source ? source : &kBaseSource;
}

uint32_t ExpandCommandMarkup(char* out, uint32_t size, const char* text, const CCommandMarkupSource& source) {
    if (!out || size == 0) return 0;
    Writer writer{out, size};
    uint32_t flags = source.LayoutFlags();
    Expander expander{source, writer, (flags & kPadLayout) != 0, (flags & kJoystickLayout) != 0};
    if (text) expander.Expand(text, 0);
    out[writer.length] = 0;
    return writer.length;
}

uint32_t ExpandCommandMarkup(char* out, uint32_t size, const char* text) {
    return ExpandCommandMarkup(out, size, text, *g_markupSource);
}
