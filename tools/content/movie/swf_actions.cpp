// The SWF converter's actions: the action records of a tag checked and re-encoded for the player.
#include "tools/content/movie/swf_converter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "engine/flash/format/movie_format.h"

namespace zorva::tools::swf {

// Gives an empty string for a code it does not know. A name does not mean the action is accepted:
// ConstantPool (0x88) has one, yet Actions refuses it.
const char* SwfActionName(uint32_t code) {
    static const std::map<uint32_t, const char*> names = {
        {0x04, "NextFrame"},
        {0x05, "PreviousFrame"},
        {0x06, "Play"},
        {0x07, "Stop"},
        {0x08, "ToggleQuality"},
        {0x09, "StopSounds"},
        {0x0A, "Add"},
        {0x0B, "Subtract"},
        {0x0C, "Multiply"},
        {0x0D, "Divide"},
        {0x0E, "Equals"},
        {0x0F, "Less"},
        {0x10, "And"},
        {0x11, "Or"},
        {0x12, "Not"},
        {0x13, "StringEquals"},
        {0x14, "StringLength"},
        {0x15, "StringExtract"},
        {0x17, "Pop"},
        {0x18, "ToInteger"},
        {0x1C, "GetVariable"},
        {0x1D, "SetVariable"},
        {0x20, "SetTarget2"},
        {0x21, "StringAdd"},
        {0x22, "GetProperty"},
        {0x23, "SetProperty"},
        {0x24, "CloneSprite"},
        {0x25, "RemoveSprite"},
        {0x26, "Trace"},
        {0x27, "StartDrag"},
        {0x28, "EndDrag"},
        {0x29, "StringLess"},
        {0x2A, "Throw"},
        {0x2B, "CastOp"},
        {0x2C, "ImplementsOp"},
        {0x30, "RandomNumber"},
        {0x31, "MBStringLength"},
        {0x32, "CharToAscii"},
        {0x33, "AsciiToChar"},
        {0x34, "GetTime"},
        {0x35, "MBStringExtract"},
        {0x36, "MBCharToAscii"},
        {0x37, "MBAsciiToChar"},
        {0x3A, "Delete"},
        {0x3B, "Delete2"},
        {0x3C, "DefineLocal"},
        {0x3D, "CallFunction"},
        {0x3E, "Return"},
        {0x3F, "Modulo"},
        {0x40, "NewObject"},
        {0x41, "DefineLocal2"},
        {0x42, "InitArray"},
        {0x43, "InitObject"},
        {0x44, "TypeOf"},
        {0x45, "TargetPath"},
        {0x46, "Enumerate"},
        {0x47, "Add2"},
        {0x48, "Less2"},
        {0x49, "Equals2"},
        {0x4A, "ToNumber"},
        {0x4B, "ToString"},
        {0x4C, "PushDuplicate"},
        {0x4D, "StackSwap"},
        {0x4E, "GetMember"},
        {0x4F, "SetMember"},
        {0x50, "Increment"},
        {0x51, "Decrement"},
        {0x52, "CallMethod"},
        {0x53, "NewMethod"},
        {0x54, "InstanceOf"},
        {0x55, "Enumerate2"},
        {0x60, "BitAnd"},
        {0x61, "BitOr"},
        {0x62, "BitXor"},
        {0x63, "BitLShift"},
        {0x64, "BitRShift"},
        {0x65, "BitURShift"},
        {0x66, "StrictEquals"},
        {0x67, "Greater"},
        {0x68, "StringGreater"},
        {0x69, "Extends"},
        {0x81, "GotoFrame"},
        {0x83, "GetURL"},
        {0x87, "StoreRegister"},
        {0x88, "ConstantPool"},
        {0x8A, "WaitForFrame"},
        {0x8B, "SetTarget"},
        {0x8C, "GoToLabel"},
        {0x8D, "WaitForFrame2"},
        {0x8E, "DefineFunction2"},
        {0x8F, "Try"},
        {0x94, "With"},
        {0x96, "Push"},
        {0x99, "Jump"},
        {0x9A, "GetURL2"},
        {0x9B, "DefineFunction"},
        {0x9D, "If"},
        {0x9E, "Call"},
        {0x9F, "GotoFrame2"},
    };
    auto it = names.find(code);
    return it == names.end() ? "" : it->second;
}

// Lists the actions without a payload that Actions lets through; it asks only for codes below
// 0x80. Anything else in that range, such as ToggleQuality (0x08), fails the conversion rather
// than being dropped.
bool PlayerRunsPlain(uint32_t code) {
    static const std::set<uint32_t> runs = {0x04, 0x05, 0x06, 0x07, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
                                            0x11, 0x12, 0x13, 0x14, 0x15, 0x17, 0x18, 0x1C, 0x1D, 0x20, 0x21,
                                            0x22, 0x23, 0x24, 0x25, 0x26, 0x29, 0x30, 0x32, 0x33, 0x34};
    return runs.count(code) != 0;
}

// SWF actions re-encoded: payload lengths made even, branches recomputed in the new stream units,
// WaitForFrame dropped, WaitForFrame2 resuming at the next action, GotoFrame2 keeping its play bit.
bool SwfConverter::Actions(Bytes& t, VmfActions* out, const std::string& where) {
    // Offsets are in bytes from the start of the source stream. end is where the next action
    // starts, and branch distances count from it.
    struct Action {
        uint8_t code;
        std::vector<uint8_t> payload;
        size_t start, end;
    };
    // The work goes in three passes: read and check each action, resolve branch targets to action
    // indices, then write. Targets need the whole list first because a branch may point forward.
    std::vector<Action> list;
    const uint8_t* base = t.p;
    size_t streamEnd = 0;
    for (;;) {
        const size_t start = static_cast<size_t>(t.p - base);
        const uint8_t code = t.U8();
        if (!t.ok) return Bad(where + ": an action stream without its end");
        if (code == 0) {
            streamEnd = start;
            break;
        }
        Action a{code, {}, start, 0};
        if (code >= 0x80) {
            const uint16_t length = t.U16();
            if (!t.ok || length > t.Left())
                return Bad(where + ": action " + Hex2(code) + " at " + std::to_string(start) +
                           ": its payload runs past the tag");
            a.payload.assign(t.p, t.p + length);
            t.p += length;
        }
        a.end = static_cast<size_t>(t.p - base);
        const std::string name = SwfActionName(code);
        const std::string label = "action " + Hex2(code) + (name.empty() ? "" : " " + name);
        if (code < 0x80 && !PlayerRunsPlain(code)) return Bad("unsupported " + label);
        if (code >= 0x80) {
            // Codes with a payload have their own list; function definitions, With, Try and
            // StoreRegister are named above but refused here.
            static const std::set<uint8_t> runs = {0x81, 0x83, 0x8A, 0x8B, 0x8C, 0x8D,
                                                   0x96, 0x99, 0x9A, 0x9D, 0x9E, 0x9F};
            if (!runs.count(code)) return Bad("unsupported " + label);
            // The later passes index payloads without testing their size and rely on this check.
            if (!CheckPayload(a.code, a.payload, where + ": " + label)) return false;
        }
        list.push_back(std::move(a));
    }
    // Branch targets as action indices (the stream's end being one past the last).
    std::map<size_t, size_t> indexAt;
    for (size_t i = 0; i < list.size(); ++i)
        indexAt[list[i].start] = i;
    // The end code counts as a target too, so a branch may leave the stream by jumping to it.
    indexAt[streamEnd] = list.size();
    std::map<size_t, std::string> labels;
    std::vector<std::string> branchTo(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].code != 0x99 && list[i].code != 0x9D) continue;
        // A signed 16-bit distance, low byte first, from the end of the branch. A Jump at 10
        // occupies 5 bytes and ends at 15; payload F1 FF is -15, so its target is 0, the first
        // action.
        const int16_t offset = static_cast<int16_t>(list[i].payload[0] | list[i].payload[1] << 8);
        const int64_t target = static_cast<int64_t>(list[i].end) + offset;
        // The target is still signed here, so one before the stream is caught before the
        // conversion to size_t. Only exact action starts are found.
        auto it = target >= 0 ? indexAt.find(static_cast<size_t>(target)) : indexAt.end();
        if (it == indexAt.end())
            return Bad(where + ": the branch at " + std::to_string(list[i].start) +
                       " lands inside an action or "
                       "outside the stream");
        // Labels are named after the target's index, so branches to the same action share one
        // label.
        branchTo[i] = "a" + std::to_string(it->second);
        labels[it->second] = branchTo[i];
    }
    // Runs one step past the last action so that a label on the stream's end is still written.
    for (size_t i = 0; i <= list.size(); ++i) {
        // Set before the action is looked at: when that action is a dropped WaitForFrame, the
        // label falls on whatever is written next.
        if (labels.count(i)) out->Label(labels[i]);
        if (i == list.size()) break;
        const Action& a = list[i];
        switch (a.code) {
            case 0x8A:  // WaitForFrame: every frame of a movie is loaded, so it never skips
                break;
            case 0x8D:  // WaitForFrame2: its skip count becomes its own size, the next action
                out->Payload(0x8D, {5, 0});
                break;
            case 0x9F:  // GotoFrame2: the play bit only (a scene bias has no meaning here)
                // CheckPayload has made sure of the first byte. Flags 3 with a bias of 4 come out
                // as 1.
                out->GotoFrame2(a.payload[0] & 1);
                break;
            case 0x99:
                // Branches go out by label, since evened payloads and dropped actions make the
                // source distances stale.
                out->Jump(branchTo[i]);
                break;
            case 0x9D:
                out->If(branchTo[i]);
                break;
            default:
                if (a.code < 0x80)
                    out->Op(a.code);
                else
                    out->Payload(a.code, a.payload);
        }
    }
    // The encoded bytes are not kept; the call matters for its result, so that a stream that
    // cannot be encoded fails here with its place in the message.
    std::vector<uint8_t> bytes;
    std::string why;
    if (!out->Bytes(&bytes, &why)) return Bad(where + ": " + why);
    return true;
}

// Tests minimum sizes, terminators and Push value types; surplus bytes after fixed fields are no
// error.
bool SwfConverter::CheckPayload(uint8_t code, const std::vector<uint8_t>& p, const std::string& where) {
    auto terminated = [&p](size_t from) {
        // A start at or past the payload's end gives false. A true result is what makes the strlen
        // calls below stop inside the payload.
        return from < p.size() && std::memchr(p.data() + from, 0, p.size() - from);
    };
    switch (code) {
        case 0x81:
        case 0x99:
        case 0x9D:
            if (p.size() < 2) return Bad(where + ": a payload shorter than its field");
            return true;
        case 0x8A:
            if (p.size() < 3) return Bad(where + ": a payload shorter than its fields");
            return true;
        case 0x8D:
        case 0x9A:
            if (p.size() < 1) return Bad(where + ": a payload shorter than its field");
            return true;
        case 0x9F:
            // Flag 2 announces a 16-bit scene bias after the flags byte: {1} passes, {2} needs two
            // more bytes.
            if (p.size() < 1 || ((p[0] & 2) && p.size() < 3))
                return Bad(where + ": a payload shorter than its fields");
            return true;
        case 0x8B:
        case 0x8C:
            if (!terminated(0)) return Bad(where + ": an unterminated string");
            return true;
        case 0x83: {
            if (!terminated(0)) return Bad(where + ": an unterminated string");
            // The second string starts after the first one's zero: offset 2 for 'a', 0, 'b', 0. If
            // nothing follows the first, the start equals the size and terminated refuses it.
            const size_t second = std::strlen(reinterpret_cast<const char*>(p.data())) + 1;
            if (!terminated(second)) return Bad(where + ": an unterminated string");
            return true;
        }
        case 0x96: {
            size_t q = 0;
            // Values follow one another, each a type byte and its data. With 0, 'h', 'i', 0, 1 and
            // four bytes, q reaches 4 after the string and 9 after the number. An empty payload
            // passes.
            while (q < p.size()) {
                const uint8_t type = p[q++];
                if (type == 0) {
                    if (!terminated(q)) return Bad(where + ": an unterminated string");
                    q += std::strlen(reinterpret_cast<const char*>(p.data() + q)) + 1;
                } else if (type == 1) {
                    // q never exceeds the size here, so the subtraction cannot wrap.
                    if (p.size() - q < 4) return Bad(where + ": a number cut short");
                    q += 4;
                } else {
                    return Bad(where + ": unsupported Push value type " + std::to_string(type) + " (SWF 5)");
                }
            }
            return true;
        }
        // Of the codes Actions sends, only Call (0x9E) comes here; its payload is not looked at.
        default:
            return true;
    }
}

}  // namespace zorva::tools::swf
