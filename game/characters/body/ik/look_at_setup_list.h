// A look-at's named set-ups: places a character may be asked to look at by name ("LootAtTargetsSetups",
// each entry a "SetupName" and a position under "LookAt"). Read with the character's descriptor (the
// positions in its bank's arena), resolved when the character is initialised, unresolved when it ends and
// released with the look-at.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CPositionChoice;
class CResourceBank;
class oxXMBNode;

struct CLookAtSetupEntry {
    const char* name = "";  // the bank's text; empty when the entry has none
    CPositionChoice* position = nullptr;
};

class CLookAtSetupList {
  public:
    CLookAtSetupList() = default;
    ~CLookAtSetupList() { Clear(); }
    CLookAtSetupList(const CLookAtSetupList&) = delete;
    CLookAtSetupList& operator=(const CLookAtSetupList&) = delete;

    // The "LootAtTargetsSetups" array of the node (none when it is absent or no array); what was held
    // before is released. Entries whose position the arena cannot hold keep no position (counted in lost).
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // Every position's references looked up in the bank and its parents.
    void Resolve(CResourceBank* bank);
    void Unresolve();
    // The positions released and the entries given back.
    void Clear();
    // The entry whose name equals the text exactly (case counts), else null.
    const CLookAtSetupEntry* Find(const char* name) const;
    // The world point of the named set-up (the translation of its position's matrix, W 1); false when no
    // entry has the name or the entry has no position.
    bool PointOf(const char* name, Vec4& point) const;

    CLookAtSetupEntry* entries = nullptr;
    int32_t count = 0;
    int32_t lost = 0;
};
