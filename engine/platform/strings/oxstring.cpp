#include "engine/platform/strings/oxstring.h"

oxString g_oxString;

namespace {

// Bytes taken by the character whose first byte is lead; a byte that starts no character takes one.
int SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 1;
}

}  // namespace

int32_t Utf8DecodeChar(const char* source, uint16_t* destination) {
    auto s = reinterpret_cast<const unsigned char*>(source);
    *destination = 0;
    if (s[0] == 0) return 1;
    if (s[0] < 0x80) {
        *destination = s[0];
        return 2;
    }
    if ((s[0] & 0xE0) == 0xC0) {
        if (s[1] == 0) return -1;
        *destination = uint16_t((s[0] & 0x1F) << 6 | (s[1] & 0x3F));
        return 2;
    }
    if ((s[0] & 0xF0) == 0xE0) {
        if (s[1] == 0 || s[2] == 0) return -1;
        *destination = uint16_t(s[0] << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
        return 2;
    }
    return -1;
}

uint32_t Latin1ToUtf8(const char* source, char* destination, size_t capacity) {
    if (capacity == 0) return 0;
    auto s = reinterpret_cast<const unsigned char*>(source);
    size_t n = 0;
    for (size_t i = 0; s[i] != 0 && i < 0x7FFFFFFF; ++i) {
        unsigned char b = s[i];
        size_t needed = b < 0x80 ? 1 : 2;
        if (n + needed >= capacity) break;  // keep room for the terminator
        if (b < 0x80) {
            destination[n++] = char(b);
        } else {
            destination[n++] = char(0xC0 | b >> 6);
            destination[n++] = char(0x80 | (b & 0x3F));
        }
    }
    destination[n] = '\0';
    return uint32_t(n + 1);
}

uint32_t Utf8Length(const char* source) {
    auto p = reinterpret_cast<const unsigned char*>(source);
    uint32_t count = 0;
    while (*p) {
        // A sequence cut short by the terminator ends the text there.
        for (int i = SequenceLength(*p); i > 0 && *p; --i)
            ++p;
        ++count;
    }
    return count;
}
