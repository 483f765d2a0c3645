// Animation variable lists: the named graph variables a player (or a behaviour) sets, each record keeping
// its value before the first change since its flags were cleared. Records come from the animation
// manager's fixed pool of 256 and go back to it when their list is cleared; a full pool makes the set
// operations answer null.
#pragma once

#include <cstdint>

#include "engine/anim/graph/anm_variables.h"

// The flag bits of a record.
enum : uint32_t {
    kAnimVarRequested = 1u << 0,  // requested by a player layer
    kAnimVarChanged = 1u << 1,    // changed since the flags were last cleared
};

// Names keep at most 31 characters and texts 63.
inline constexpr uint32_t kAnimVarNameMax = 31;
inline constexpr uint32_t kAnimVarTextMax = 63;

struct CAnimVar {
    oxAnmVariable current;
    oxAnmVariable previous;  // taken before the first change since the last clear
    uint32_t flags = 0;
    CAnimVar* next = nullptr;  // in its list, or in the pool's free list
};

class CAnimVarList {
  public:
    CAnimVarList() = default;
    // A list gives its records back when it ends.
    ~CAnimVarList() { Clear(); }
    CAnimVarList(const CAnimVarList&) = delete;
    CAnimVarList& operator=(const CAnimVarList&) = delete;

    // A record from the pool, its flags and link cleared; null when the pool is full (or not made).
    static CAnimVar* Take();
    // A new record at the front holding `source`; null when the pool is full.
    CAnimVar* Add(const oxAnmVariable& source);
    // Every record back to the pool.
    void Clear();
    // The first record of that name (exact comparison), or null.
    CAnimVar* Find(const char* name) const;

    // Kind 4 with both words when (low, high) is not (-1, -1) and high > 0 or low >= 10000 (unsigned);
    // else kind 2 with the low word.
    CAnimVar* SetId(const char* name, uint32_t low, uint32_t high);
    // Clamped to 0..1; kind 3.
    CAnimVar* SetFloat(const char* name, float value);
    // Kind 0, at most 63 characters.
    CAnimVar* SetString(const char* name, const char* text);
    // Always kind 4.
    CAnimVar* SetId64(const char* name, uint32_t low, uint32_t high);

    // Every record of `source`, front to back, set into this list by name.
    void Merge(const CAnimVarList& source);
    // Every entry of the animation library's variable table set into this list by name: an existing
    // record takes the value (its previous value and flags kept), a new one is added while the pool has room.
    void CaptureLibraryVariables();

    CAnimVar* First() const { return first_; }
    uint32_t Count() const;

  private:
    // The record of that name, made with the neutral value when there is none; null when the pool is full.
    CAnimVar* Prepare(const char* name, const oxAnmVariable& neutral);

    CAnimVar* first_ = nullptr;
};

// A library variable value filled in place: the name (at most 31 characters), kind 2 and the integer.
void MakeIntVariable(oxAnmVariable* variable, const char* name, int32_t value);
// The name, kind 0 and the text (at most 63 characters).
void MakeStringVariable(oxAnmVariable* variable, const char* name, const char* text);
