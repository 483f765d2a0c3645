// A list of named objects, each holding its own name text, searched by name without regard to case.
// Scripts and the user interface look objects up through it.
#pragma once

#include <cstdint>

struct CNamedObject {
    const char* name = nullptr;
};

class CNamedList {
  public:
    CNamedList(CNamedObject* const* objects, uint32_t count) : objects_(objects), count_(count) {}

    // The first object whose name equals the text without regard to case; null for none, a null text or
    // an object without name.
    CNamedObject* FindByName(const char* name) const;

  private:
    CNamedObject* const* objects_;
    uint32_t count_;
};
