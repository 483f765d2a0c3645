// The action assembler of the movie compiler: one action a line, by its mnemonic.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/content/movie/vmf_compiler.h"

namespace zorva::tools {

namespace {

// Turns lines of action text into calls on a VmfActions stream. A line is split into typed tokens,
// and its first token makes it either a label definition or a mnemonic, whose operands are checked
// before anything is appended for that line. Label names are gathered as the lines go by, so a
// duplicate is refused at once, while a branch may name a label that comes later and is settled
// when the whole stream is serialised at the end. The first error stops the work with its
// one-based line number, and actions appended before it stay in the caller's stream.
struct AsmMnemonic {
    const char* name;
    uint16_t code;
};

// The actions without payload.
constexpr AsmMnemonic kPlain[] = {
    {"nextframe", 0x04},     {"prevframe", 0x05},
    {"play", 0x06},          {"stop", 0x07},
    {"togglequality", 0x08}, {"stopsounds", 0x09},
    {"add", 0x0A},           {"subtract", 0x0B},
    {"multiply", 0x0C},      {"divide", 0x0D},
    {"equals", 0x0E},        {"less", 0x0F},
    {"and", 0x10},           {"or", 0x11},
    {"not", 0x12},           {"stringequals", 0x13},
    {"stringlength", 0x14},  {"stringextract", 0x15},
    {"pop", 0x17},           {"toint", 0x18},
    {"getvariable", 0x1C},   {"setvariable", 0x1D},
    {"settarget2", 0x20},    {"stringadd", 0x21},
    {"getproperty", 0x22},   {"setproperty", 0x23},
    {"clonesprite", 0x24},   {"removesprite", 0x25},
    {"trace", 0x26},         {"startdrag", 0x27},
    {"enddrag", 0x28},       {"stringless", 0x29},
    {"randomnumber", 0x30},  {"mbstringlength", 0x31},
    {"chartoascii", 0x32},   {"asciitochar", 0x33},
    {"gettime", 0x34},       {"mbstringextract", 0x35},
    {"mbchartoascii", 0x36}, {"mbasciitochar", 0x37},
};

// Number means something for kNumber alone. For a string, text holds the contents with escapes
// already resolved; for a label it has lost its "@" but still has a trailing colon if one was
// written.
struct AsmToken {
    enum Kind { kWord, kString, kNumber, kLabel } kind = kWord;
    std::string text;
    double number = 0.0;
};

// Returns false so that a caller can report and leave in one statement. A null error is accepted
// and the message dropped.
bool AsmBad(std::string* error, size_t line, const std::string& why) {
    if (error) *error = "action line " + std::to_string(line) + ": " + why;
    return false;
}

// Appends to out and needs a valid why. The line push "a;b" 3 ; note gives the word push, the
// string a;b and the number 3; an empty line or a bare comment succeeds with no tokens.
bool AsmTokenise(const std::string& s, std::vector<AsmToken>* out, std::string* why) {
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // Reached between tokens only: a semicolon inside quotes is eaten by the string loop below
        // and stays part of the text.
        if (c == ';') break;
        // The cast matters for bytes of 0x80 and up, which may be negative as char and are then
        // outside what isspace accepts.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        AsmToken t;
        if (c == '"') {
            t.kind = AsmToken::kString;
            ++i;
            for (;;) {
                if (i >= s.size()) {
                    *why = "a string without its closing quote";
                    return false;
                }
                char d = s[i++];
                // Tested before escapes are resolved, so a quote fetched by the escape branch
                // below is text and does not end the string.
                if (d == '"') break;
                // A backslash that is the very last byte of the line is kept as it is, and the
                // next turn then reports the missing quote.
                if (d == '\\' && i < s.size()) {
                    d = s[i++];
                    // Beyond n, t and r, an escaped character stands for itself, which is how a
                    // quote or a backslash gets into a string.
                    d = d == 'n' ? '\n' : d == 't' ? '\t' : d == 'r' ? '\r' : d;
                }
                if (d == '\0') {
                    *why = "a string holding a zero byte";
                    return false;
                }
                t.text += d;
            }
        } else {
            const size_t start = i;
            // The first character is already known to be no space, quote or semicolon, so at least
            // one is taken and text[0] below is valid. A quote does not end a word: push"a"
            // without the space is a single word.
            while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != ';')
                ++i;
            t.text = s.substr(start, i - start);
            if (t.text[0] == '@') {
                t.kind = AsmToken::kLabel;
                t.text = t.text.substr(1);
            } else if (std::isdigit(static_cast<unsigned char>(t.text[0])) || t.text[0] == '-' ||
                       t.text[0] == '+' || t.text[0] == '.') {
                char* end = nullptr;
                t.number = std::strtod(t.text.c_str(), &end);
                // The whole token has to be consumed: "12px" stops at the p and a lone "-"
                // converts nothing, so both are refused.
                if (!end || *end) {
                    *why = "\"" + t.text + "\" is not a number";
                    return false;
                }
                t.kind = AsmToken::kNumber;
            }
        }
        out->push_back(std::move(t));
    }
    return true;
}

}  // namespace

// Appends to actions and does not roll back on failure, so the caller should drop the stream when
// this returns false.
bool AssembleVmfActions(const std::vector<std::string>& lines, VmfActions* actions, std::string* error) {
    std::vector<std::string> labels;
    for (size_t n = 0; n < lines.size(); ++n) {
        const size_t line = n + 1;
        std::vector<AsmToken> t;
        std::string why;
        if (!AsmTokenise(lines[n], &t, &why)) return AsmBad(error, line, why);
        if (t.empty()) continue;
        if (t[0].kind == AsmToken::kLabel) {
            // With its "@" gone, the shortest label line is a name of one character and the colon,
            // hence at least 2: "@a:" arrives here as "a:", while "@:" is refused.
            if (t.size() != 1 || t[0].text.size() < 2 || t[0].text.back() != ':')
                return AsmBad(error, line, "a label is written \"@name:\" on its own line");
            const std::string label = t[0].text.substr(0, t[0].text.size() - 1);
            // Label names are compared exactly, case included, unlike the mnemonics.
            for (const std::string& l : labels)
                if (l == label) return AsmBad(error, line, "label @" + label + " defined twice");
            labels.push_back(label);
            actions->Label(label);
            continue;
        }
        if (t[0].kind != AsmToken::kWord) return AsmBad(error, line, "a line starts with an action's name");
        std::string op = t[0].text;
        // Only the mnemonic is folded to lower case; strings, label names and the play or stop
        // word of gotoframe2 keep theirs.
        for (char& c : op)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t operands = t.size() - 1;
        // The operand count is tested first because t[k] exists only up to index operands.
        auto string = [&](size_t k) { return operands >= k && t[k].kind == AsmToken::kString; };
        // Accepts whole numbers within the bounds, so the narrowing casts below lose nothing: 1.5
        // and 70000 both fail for gotoframe.
        auto number = [&](size_t k, double lo, double hi) {
            return operands >= k && t[k].kind == AsmToken::kNumber && t[k].number >= lo &&
                   t[k].number <= hi && t[k].number == std::floor(t[k].number);
        };
        bool plain = false;
        for (const AsmMnemonic& m : kPlain) {
            if (op == m.name) {
                if (operands) return AsmBad(error, line, op + " takes no operand");
                actions->Op(m.code);
                // The break leaves the table loop only, so the flag is what carries the line past
                // the operand forms below.
                plain = true;
                break;
            }
        }
        if (plain) continue;
        if (op == "push") {
            if (!operands) return AsmBad(error, line, "push needs at least one value");
            // The values are collected before the stream is touched, so a bad one does not leave
            // half a push behind.
            std::vector<VmfActions::PushItem> items;
            for (size_t k = 1; k < t.size(); ++k) {
                if (t[k].kind == AsmToken::kString) {
                    items.push_back(VmfActions::Str(t[k].text));
                } else if (t[k].kind == AsmToken::kNumber && std::isfinite(static_cast<float>(t[k].number))) {
                    // Finiteness was tested on the value narrowed to float: 1e39 is a fine double
                    // but too large for a float, and ends in the error below.
                    items.push_back(VmfActions::Num(static_cast<float>(t[k].number)));
                } else {
                    return AsmBad(error, line, "push takes strings and numbers");
                }
            }
            actions->Push(items);
        } else if (op == "gotoframe" && operands == 1 && number(1, 0, 0xFFFF)) {
            actions->GotoFrame(static_cast<uint16_t>(t[1].number));
        } else if (op == "geturl" && operands == 2 && string(1) && string(2)) {
            actions->GetURL(t[1].text, t[2].text);
        } else if (op == "fscommand" && operands == 1 && string(1)) {
            // Stored as a GetURL with a prefixed address: fscommand "quit" becomes
            // "FSCommand:quit".
            actions->GetURL("FSCommand:" + t[1].text, "");
        } else if (op == "settarget" && operands == 1 && string(1)) {
            actions->SetTarget(t[1].text);
        } else if (op == "gotolabel" && operands == 1 && string(1)) {
            actions->GotoLabel(t[1].text);
        } else if ((op == "jump" || op == "if") && operands == 1 && t[1].kind == AsmToken::kLabel) {
            // The operand is the label without its colon: "jump @loop" looks for the label defined
            // by "@loop:".
            if (op == "jump")
                actions->Jump(t[1].text);
            else
                actions->If(t[1].text);
        } else if (op == "geturl2" && operands == 1 && number(1, 0, 255)) {
            actions->Payload(0x9A, {static_cast<uint8_t>(t[1].number)});
        } else if (op == "call" && operands == 0) {
            actions->Payload(0x9E, {});
        } else if (op == "gotoframe2" && operands == 1 && t[1].kind == AsmToken::kWord &&
                   (t[1].text == "play" || t[1].text == "stop")) {
            actions->GotoFrame2(t[1].text == "play");
        } else if (op == "waitforframe" || op == "waitforframe2") {
            return AsmBad(error, line,
                          op + " is not written by the compiler: every frame of a movie is loaded");
        } else {
            // The branches above test name and operands together, so a known action with a wrong
            // operand, such as gotoframe 70000, ends here as well.
            return AsmBad(error, line, "unknown action or wrong operands: \"" + lines[n] + "\"");
        }
    }
    // Branches to missing labels are caught here, with the stream's own message.
    std::vector<uint8_t> bytes;
    std::string why;
    // Serialising is done for its checks and the bytes are dropped. No branch keeps its own line
    // number, so the error names the last line.
    if (!actions->Bytes(&bytes, &why)) return AsmBad(error, lines.size(), why);
    return true;
}

}  // namespace zorva::tools
