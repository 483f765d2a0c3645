// The string library: conversions between the game's 8-bit texts, UTF-8 and the 16-bit units of the
// menu player. It keeps no state; its library object only carries the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/oxlib.h"

class oxString_S : public oxLib {
  public:
    oxString_S() : oxLib("oxString", 1, 0, 0, "May  5 2008", "12:31:31") {}
};

class oxString : public oxString_S {
  public:
    uint32_t Init() override { return 0; }
    void Term() override {}
};

extern oxString g_oxString;

// Decodes the UTF-8 character at source (one, two or three bytes) into one 16-bit unit. Returns 2 after
// a character, 1 for an empty source (the unit is 0), and -1 with the unit cleared for a byte that
// cannot start a character or a sequence cut short by the terminator.
int32_t Utf8DecodeChar(const char* source, uint16_t* destination);

// Converts an 8-bit (Latin-1) text to UTF-8 into destination, which holds capacity bytes; a text that
// does not fit is cut before a whole character. Returns the bytes written, the terminator included
// (0 when capacity is 0). Twice the source length plus one byte always suffices.
uint32_t Latin1ToUtf8(const char* source, char* destination, size_t capacity);

// The number of characters of a UTF-8 text. A byte that starts no character counts as one.
uint32_t Utf8Length(const char* source);
