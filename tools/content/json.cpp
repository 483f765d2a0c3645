/*
 * Turns JSON text into a JsonValue tree by recursive descent and turns such a tree back into
 * indented text. Reading runs on one cursor shared by the parser's methods: each moves it past its
 * piece of the text and fills the value it was handed. A failure records its message and position,
 * and the false result travels up through the callers until Document turns the position into a
 * line and column. Writing needs no parser state and appends to a single output string.
 */
#include "tools/content/json.h"

#include <cstdio>
#include <cstring>

namespace {

// The outermost value has depth 0, so 512 levels inside it pass and the next is refused. Without
// the limit, deep input could exhaust the stack, since Value, Array and Object call one another.
constexpr int kMaxDepth = 512;

// Holds the text by reference, so the text must outlive the parser. One parser reads one document,
// as the cursor is never set back.
class Parser {
  public:
    explicit Parser(const std::string& text) : s_(text) {}

    bool Document(JsonValue* out, std::string* error) {
        bool ok = Value(out, 0) && (Space(), at_ == s_.size() || Fail("text after the value"));
        if (!ok) {
            size_t line = 1, column = 1;
            for (size_t i = 0; i < failAt_ && i < s_.size(); ++i) {
                column = s_[i] == '\n' ? 1 : column + 1;
                line += s_[i] == '\n';
            }
            *error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what_;
        }
        return ok;
    }

  private:
    // Returns false so that callers can fail and report in one statement. Only the pointer is
    // kept, so the message must live as long as the parser.
    bool Fail(const char* what) {
        what_ = what;
        failAt_ = at_;
        return false;
    }
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r' || s_[at_] == '\n'))
            ++at_;
    }
    bool Literal(const char* word) {
        size_t n = std::strlen(word);
        // compare clips the range at the end of the text, so a word cut short is simply unequal.
        // The cursor moves only on a match, which lets Value try the words in turn.
        if (s_.compare(at_, n, word) != 0) return false;
        at_ += n;
        return true;
    }

    // Expects a fresh value in out, since strings, items and members are appended to what is
    // there.
    bool Value(JsonValue* out, int depth) {
        if (depth > kMaxDepth) return Fail("nested too deeply");
        Space();
        if (at_ == s_.size()) return Fail("a value is missing");
        char c = s_[at_];
        if (c == '{') return Object(out, depth);
        if (c == '[') return Array(out, depth);
        if (c == '"') {
            out->kind = JsonValue::Kind::kString;
            return String(&out->text);
        }
        for (bool b : {true, false}) {
            if (Literal(b ? "true" : "false")) {
                *out = JsonValue::Bool(b);
                return true;
            }
        }
        if (Literal("null")) {
            out->kind = JsonValue::Kind::kNull;
            return true;
        }
        return Number(out);
    }

    // Checks the shape and keeps the literal without converting it. "-1.5e+3" passes as sign,
    // digits, fraction and exponent and is stored whole.
    bool Number(JsonValue* out) {
        size_t start = at_;
        auto digits = [&] {
            size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
                ++at_;
            return at_ > from;
        };
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        if (!digits()) return Fail("not a value");
        if (at_ < s_.size() && s_[at_] == '.' && (++at_, !digits())) return Fail("digits must follow '.'");
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (!digits()) return Fail("digits must follow the exponent");
        }
        out->kind = JsonValue::Kind::kNumber;
        out->text = s_.substr(start, at_ - start);
        return true;
    }

    bool Hex4(uint32_t* v) {
        *v = 0;
        // Digits come highest first: 00E9 gives 14 * 16 + 9 = 233. On a bad digit the cursor stays
        // on it, so the error points there.
        for (int i = 0; i < 4; ++i, ++at_) {
            if (at_ == s_.size()) return Fail("\\u needs four hex digits");
            char c = s_[at_];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return Fail("\\u needs four hex digits");
            *v = *v * 16 + static_cast<uint32_t>(d);
        }
        return true;
    }

    // Appends a code point as UTF-8.
    static void Utf8(uint32_t u, std::string* out) {
        // Each further byte carries six bits under the mark 0x80. U+00E9 takes two bytes: 0xC0 | 3
        // is C3 and 0x80 | 0x29 is A9. String hands in at most 0x10FFFF, so four bytes suffice.
        if (u < 0x80) {
            *out += static_cast<char>(u);
        } else if (u < 0x800) {
            *out += static_cast<char>(0xC0 | (u >> 6));
            *out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            *out += static_cast<char>(0xE0 | (u >> 12));
            *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (u >> 18));
            *out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }

    // Strings are byte strings: bytes pass as they are, and a \u escape is its character in UTF-8 (a
    // surrogate pair one character of four bytes). A lone surrogate has no UTF-8 form and is refused.
    bool String(std::string* out) {
        ++at_;
        for (;;) {
            if (at_ == s_.size()) return Fail("unterminated string");
            char c = s_[at_++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes from 0x80 up would be negative and be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at_ == s_.size()) return Fail("unterminated string");
            char e = s_[at_++];
            const char* from = "\"\\/bfnrt";
            const char* to = "\"\\/\b\f\n\r\t";
            // strchr also finds the terminator, so a zero byte after the backslash is kept from it
            // and fails as an unknown escape.
            if (const char* p = e ? std::strchr(from, e) : nullptr) {
                *out += to[p - from];
                continue;
            }
            uint32_t u;
            if (e != 'u') return Fail("unknown escape");
            if (!Hex4(&u)) return false;
            if (u >= 0xDC00 && u <= 0xDFFF) return Fail("a low surrogate without a high one before it");
            if (u >= 0xD800 && u <= 0xDBFF) {
                uint32_t low;
                if (s_.compare(at_, 2, "\\u") != 0)
                    return Fail("a high surrogate without a low one after it");
                at_ += 2;
                if (!Hex4(&low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return Fail("a high surrogate without a low one after it");
                // Each half gives ten bits: D83D and DE00 become 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            }
            Utf8(u, out);
        }
    }

    bool Array(JsonValue* out, int depth) {
        out->kind = JsonValue::Kind::kArray;
        ++at_;
        Space();
        // An empty array is accepted only here. After a comma the loop demands another value, so a
        // trailing comma is an error.
        if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
        for (;;) {
            // The element is built in place; the pointer to it stays valid because nested calls
            // grow only the element's own vectors.
            out->items.emplace_back();
            if (!Value(&out->items.back(), depth + 1)) return false;
            Space();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
            return Fail("expected ',' or ']'");
        }
    }

    bool Object(JsonValue* out, int depth) {
        out->kind = JsonValue::Kind::kObject;
        ++at_;
        Space();
        if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
        for (;;) {
            Space();
            std::string key;
            if (at_ == s_.size() || s_[at_] != '"') return Fail("expected a member name");
            if (!String(&key)) return false;
            Space();
            if (at_ == s_.size() || s_[at_] != ':') return Fail("expected ':'");
            ++at_;
            // Repeated names are all kept, in order; Find returns the first.
            out->members.push_back({std::move(key), JsonValue()});
            if (!Value(&out->members.back().value, depth + 1)) return false;
            Space();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
            return Fail("expected ',' or '}'");
        }
    }

    const std::string& s_;
    size_t at_ = 0;
    size_t failAt_ = 0;
    const char* what_ = "";
};

void WriteString(const std::string& s, std::string* out) {
    *out += '"';
    // Read as unsigned so that UTF-8 bytes fall outside the control range and are written
    // unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                *out += "\\\"";
                break;
            case '\\':
                *out += "\\\\";
                break;
            case '\n':
                *out += "\\n";
                break;
            case '\r':
                *out += "\\r";
                break;
            case '\t':
                *out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
                    *out += buffer;
                } else {
                    *out += static_cast<char>(c);
                }
        }
    }
    *out += '"';
}

bool IsPlain(const JsonValue& v) {
    return !v.Is(JsonValue::Kind::kArray) && !v.Is(JsonValue::Kind::kObject);
}

// The caller has already indented the first line, so padding is added only before children and
// closing brackets.
void Write(const JsonValue& v, int indent, std::string* out) {
    std::string pad(static_cast<size_t>(indent) * 2, ' ');
    switch (v.kind) {
        case JsonValue::Kind::kNull:
            *out += "null";
            return;
        case JsonValue::Kind::kBool:
            *out += v.boolean ? "true" : "false";
            return;
        case JsonValue::Kind::kNumber:
            *out += v.text;
            return;
        case JsonValue::Kind::kString:
            WriteString(v.text, out);
            return;
        case JsonValue::Kind::kArray: {
            // A single nested array or object spreads the whole array over lines: [1, 2] stays on
            // one line, while [1, [2]] gets a line for 1 and one for [2].
            bool flat = true;
            for (const auto& item : v.items)
                flat = flat && IsPlain(item);
            *out += '[';
            for (size_t i = 0; i < v.items.size(); ++i) {
                *out += i ? (flat ? ", " : ",\n") : (flat ? "" : "\n");
                if (!flat) *out += pad + "  ";
                Write(v.items[i], indent + 1, out);
            }
            if (!flat && !v.items.empty()) *out += "\n" + pad;
            *out += ']';
            return;
        }
        case JsonValue::Kind::kObject:
            *out += '{';
            for (size_t i = 0; i < v.members.size(); ++i) {
                *out += i ? ",\n" : "\n";
                *out += pad + "  ";
                WriteString(v.members[i].key, out);
                *out += ": ";
                Write(v.members[i].value, indent + 1, out);
            }
            if (!v.members.empty()) *out += "\n" + pad;
            *out += '}';
            return;
    }
}

}  // namespace

JsonValue JsonValue::Null() {
    return {};
}

JsonValue JsonValue::Bool(bool b) {
    JsonValue v;
    v.kind = Kind::kBool;
    v.boolean = b;
    return v;
}

// The literal is not checked, and WriteJson prints it as it stands, so the caller must pass valid
// JSON number text.
JsonValue JsonValue::Number(std::string literal) {
    JsonValue v;
    v.kind = Kind::kNumber;
    v.text = std::move(literal);
    return v;
}

JsonValue JsonValue::String(std::string s) {
    JsonValue v;
    v.kind = Kind::kString;
    v.text = std::move(s);
    return v;
}

JsonValue JsonValue::Array() {
    JsonValue v;
    v.kind = Kind::kArray;
    return v;
}

JsonValue JsonValue::Object() {
    JsonValue v;
    v.kind = Kind::kObject;
    return v;
}

const JsonValue* JsonValue::Find(const std::string& key) const {
    for (const auto& [k, v] : members) {
        if (k == key) return &v;
    }
    return nullptr;
}

// Appends without looking for a member of that name and leaves kind alone, so start from Object(),
// or the writer ignores the members. The reference holds until the next Add, which may move the
// members.
JsonValue& JsonValue::Add(std::string key, JsonValue value) {
    members.push_back({std::move(key), std::move(value)});
    return members.back().value;
}

// Clears out first because the parser appends. After a failure out holds the part read so far;
// error is written only then.
bool ParseJson(const std::string& text, JsonValue* out, std::string* error) {
    *out = JsonValue();
    return Parser(text).Document(out, error);
}

std::string WriteJson(const JsonValue& value) {
    std::string out;
    Write(value, 0, &out);
    out += '\n';
    return out;
}
