// A small JSON reader and writer for the content tools' text forms. Objects keep their members in
// file order; numbers keep their literal text so that 64-bit integers pass through exactly.
#pragma once

#include <string>
#include <vector>

struct JsonMember;

struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

    Kind kind = Kind::kNull;
    bool boolean = false;
    std::string text;  // a string's bytes, or a number's literal
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;

    static JsonValue Null();
    static JsonValue Bool(bool b);
    static JsonValue Number(std::string literal);
    static JsonValue String(std::string s);
    static JsonValue Array();
    static JsonValue Object();

    bool Is(Kind k) const { return kind == k; }
    // The member of that name, or null when absent (or when this is not an object).
    const JsonValue* Find(const std::string& key) const;
    JsonValue& Add(std::string key, JsonValue value);
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// Parses a whole text; on failure returns false with "line L, column C: what" in *error.
bool ParseJson(const std::string& text, JsonValue* out, std::string* error);

// Writes a value with two-space indentation; arrays of plain values stay on one line.
std::string WriteJson(const JsonValue& value);
