/*
 * Splits a parameter text in place: Parse copies it into the object's buffer, overwrites
 * separators with NULs and records where each key and value starts. GetValue then searches those
 * pairs in order. A later Parse reuses the buffer, so pointers handed out earlier don't outlast
 * it.
 */
#include "game/objects/messages/param_string.h"

#include <cstring>

namespace {

const char kEmpty[] = "";

bool IsPairSeparator(char c) {
    return c == ';' || c == ' ';
}

// Advances over the characters that are none of NUL, the separators and, when wanted, '='.
char* SkipToken(char* cursor, bool stopAtEquals) {
    while (*cursor && !IsPairSeparator(*cursor) && !(stopAtEquals && *cursor == '='))
        ++cursor;
    return cursor;
}

// Cuts the text at every character of the run, leaving the cursor after it.
char* CutWhile(char* cursor, bool (*cut)(char)) {
    while (*cursor && cut(*cursor))
        *cursor++ = '\0';
    return cursor;
}

bool IsSpace(char c) {
    return c == ' ';
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
    // Equal only if both ended together: "ab" and "abc" leave NUL against 'c'.
    return *a == *b;
}

}  // namespace

void CParamString::Parse(const char* source) {
    // strncpy writes no terminator when the source fills all kMaxText characters, hence the
    // explicit NUL after it.
    std::strncpy(text_, source, kMaxText);
    text_[kMaxText] = '\0';
    count_ = 0;
    for (Pair& pair : pairs_)
        pair = {nullptr, nullptr};

    char* cursor = SkipToken(text_, false);
    while (*cursor) {
        cursor = CutWhile(cursor, IsPairSeparator);
        if (!*cursor) break;
        bool kept = count_ < kMaxPairs;
        if (kept) pairs_[count_] = {cursor, kEmpty};
        // Spaces around '=' are cut too: "a = 5" gives key "a", value "5".
        cursor = CutWhile(SkipToken(cursor, true), IsSpace);
        if (*cursor == '=') {
            *cursor++ = '\0';
            cursor = CutWhile(cursor, IsSpace);
            if (kept) pairs_[count_].value = cursor;
            cursor = SkipToken(cursor, false);
        }
        if (kept) ++count_;
    }
}

const char* CParamString::GetValue(const char* key) const {
    for (uint32_t i = 0; i < count_; ++i)
        if (EqualsIgnoringCase(key, pairs_[i].key)) return pairs_[i].value;
    return nullptr;
}
