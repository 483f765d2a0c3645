/*
 * Keeps the expected class rows as data and compares them, code by code, with the descriptors the
 * behaviour registry returns. Two descriptors defined here also go into that registry: one points
 * at the shared constant state table, the other at a local array that registration fills first.
 * Registration therefore has to run before the check if these two codes are to be counted. The
 * check changes no descriptor; it logs each mismatch and hands the two counts back to its caller.
 */
#include "game/hero/hands/hand_classes.h"

#include <cinttypes>

#include "engine/platform/contract.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/hero_hand.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// Lies wholly in the high half, where 0xa is bits 1 and 3 of a descriptor's classFlagsHigh. Rows
// can therefore OR in category bits such as 0x2 without disturbing it.
constexpr uint64_t kHandVariantFlags = 0x0000000a00000000ull;
// Matches only a descriptor whose classFlagsHigh has all 32 bits set and whose category mask is
// zero.
constexpr uint64_t kAbstractFlags = 0xffffffff00000000ull;

// State 2 of "HLSY": its own animation, and bit 15 of word B beside the hand base's hold flags.
constexpr CActorBehaviorStateRecord kSyHoldRecord = {{0, 0x8000000000288007ull}, 0x157c};

// The "HLSY" descriptor below keeps this array's address, so it needs static storage. Its entries
// stay zero until registration fills them.
CActorBehaviorStateRecord s_syStates[CHeroHandBehavior::kCommonStates] = {};

// Four characters and a terminator, returned by value: a temporary used as a log argument lives
// until the whole logging call has finished.
struct HandCodeText {
    char text[5];
};
HandCodeText HandClassCodeText(uint32_t code) {
    HandCodeText out{};
    // Reads the code from its highest byte down: 0x484C4B59 gives 'H' at shift 24, 'L' at 16, 'K'
    // at 8 and 'Y' at 0. The fifth character keeps the zero from the initialisation and ends the
    // string.
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(code >> (24 - 8 * i));
        // A zero byte would end the string early, so it becomes a space. Code 0, which stands for
        // a missing parent or owner in the log, prints as four spaces.
        out.text[i] = c ? c : ' ';
    }
    return out;
}

}  // namespace

// clang-format off
const CHandClassRow kHandClassRows[kHandClassRowCount] = {
    {"HHMV", "_HML", 7, 0xb46, "AHRO"},
    {"HHML", "HHMV", 7, 0xb46, "AHRO"},
    {"HHMH", "HHMV", 7, 0xb42, "AHRO"},
    {"HHMC", "HHMV", 8, 0x942, "AHRO"},
    {"HHMR", "HHMV", 7, 0x942, "AHRO"},
    {"HWAK", "_HML", 14, 0, "AHRO"},
    {"HHEA", "_HML", 3, 0, "AHRO"},
    {"_HML", "_HRO", 0, kAbstractFlags, "AHRO"},
    {"_HLA", "_HRO", 10, 0x0000000100000000ull, "AHRO"},
    {"HLAB", "HLLU", 13, 0, "AHRO"},
    {"HLBD", "_HLA", 13, 0x0000000100000000ull, "AHRO"},
    {"HLBP", "HLLU", 16, 0, "AHRO"},
    {"HLBO", "HLLU", 21, 0, "AHRO"},
    {"HLDE", "HLWP", 17, 0, "AHRO"},
    {"HLES", "HLLU", 18, 0, "AHRO"},
    {"HLGB", "_HLA", 12, 0x0000000200000000ull, "AHRO"},
    {"HLHA", "HHDL", 19, kHandVariantFlags, "AHRO"},
    {"HLHM", "HHDL", 19, kHandVariantFlags, "AHRO"},
    {"HLHB", "HHDL", 19, kHandVariantFlags, "AHRO"},
    {"HLHH", "HHDL", 19, kHandVariantFlags, "AHRO"},
    {"HLHF", "HHDL", 19, kHandVariantFlags, "AHRO"},
    {"HLHC", "HHDL", 19, kHandVariantFlags | 0x2, "AHRO"},
    {"HLHG", "HHDL", 19, kHandVariantFlags, "AHRO"},
    {"HLHJ", "HHDL", 19, kHandVariantFlags, "AHRO"},
    {"HLHL", "HHDL", 19, kHandVariantFlags | 0x2, "AHRO"},
    {"HLHK", "HHDH", 19, kHandVariantFlags, "AHRO"},
    {"HLHR", "HHDL", 24, kHandVariantFlags, "AHRO"},
    {"HLHS", "HHDL", 19, kHandVariantFlags, "AHRO"},
    {"HLHT", "HHDH", 19, kHandVariantFlags, "AHRO"},
    {"HLIN", "_HLA", 15, kHandVariantFlags, "AHRO"},
    {"HLKY", "_HLA", 10, 0, "AHRO"},
    {"HLLA", "_HLA", 12, 0, "AHRO"},
    {"HLLU", "_HLA", 13, 0, "AHRO"},
    {"HLLI", "_HLA", 19, 0, "AHRO"},
    {"HLSY", "_HLA", 10, 0, "AHRO"},
    {"HLPI", "_HLA", 13, 0, "AHRO"},
    {"HSCR", "HLPI", 14, 0, "AHRO"},
    {"HLSP", "HLLU", 23, 0, "AHRO"},
    {"HLTO", "_HLA", 11, kHandVariantFlags, "AHRO"},
    {"HLUZ", "HLWP", 17, 0, "AHRO"},
    {"HLWP", "_HLA", 17, 0, "AHRO"},
    {"HHDL", "_HLA", 19, kHandVariantFlags | 0x2, "AHRO"},
    {"HHDH", "HHDL", 19, kHandVariantFlags | 0x2, "AHRO"},
    {"HRPA", "_HML", 0, kAbstractFlags, "AHRO"},
    {"COPN", "_CHR", 9, 0, "ACHR"},
    {"CHDV", "_CHR", 1, 0, "ACHR"},
    {"CHSM", "_CHR", 3, 0x1, "ACHR"},
    {"COPH", "COPN", 12, 0x806, "ACHR"},
};
// clang-format on

// One class under two codes: the same factory builds the hand base for both, and only the descriptor an
// instance was made for (its state table) tells them apart.
CBehaviorClassDesc g_HeroHandClassHLKY = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLKY"),
    .defaultStartState = 1,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = CHeroHandBehavior::kCommonStates,
    .size = sizeof(CHeroHandBehavior),
    .factory = &ConstructIn<CBehavior, CHeroHandBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = CHeroHandBehavior::kCommonStateRecords,
};
CBehaviorClassDesc g_HeroHandClassHLSY = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLSY"),
    .defaultStartState = 1,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = CHeroHandBehavior::kCommonStates,
    .size = sizeof(CHeroHandBehavior),
    .factory = &ConstructIn<CBehavior, CHeroHandBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = s_syStates,
};

void RegisterHeroPlainHandBehaviorClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (int32_t i = 0; i < CHeroHandBehavior::kCommonStates; ++i)
        s_syStates[i] = CHeroHandBehavior::kCommonStateRecords[i];
    // Has to follow the loop, which would otherwise put the common state 2 back. It also comes
    // before registration, so the registry never receives the descriptor with an unfilled table.
    s_syStates[2] = kSyHoldRecord;
    RegisterBehaviorClass(g_HeroHandClassHLKY);
    RegisterBehaviorClass(g_HeroHandClassHLSY);
}

uint64_t ClassFlagWord(const CBehaviorClassDesc& desc) {
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. A
    // classFlagsHigh of 1 with an empty category mask gives 0x0000000100000000.
    return static_cast<uint64_t>(desc.classFlagsHigh) << 32 | desc.categoryMask;
}

bool HandClassMatchesRow(const CBehaviorClassDesc* desc, const CHandClassRow& row) {
    if (!desc || desc->code != MakeClassCode(row.code)) return false;
    // A missing parent or entity class counts as code 0. Each row names both, so such a descriptor
    // fails the comparison instead of being dereferenced.
    const uint32_t parent = desc->parent ? desc->parent->code : 0;
    const uint32_t owner = desc->entityClass ? desc->entityClass->code : 0;
    return parent == MakeClassCode(row.parent) && desc->stateCount == row.states &&
           ClassFlagWord(*desc) == row.flags && owner == MakeClassCode(row.owner);
}

CHandClassCheck CheckHandClassTable() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHandClassCheck check;
    for (const CHandClassRow& row : kHandClassRows) {
        CBehaviorClassDesc** slot = FindBehaviorClass(MakeClassCode(row.code));
        // An unregistered code leaves both counts alone, so `differing` can never exceed
        // `registered`.
        if (!slot) continue;
        ++check.registered;
        const CBehaviorClassDesc& desc = **slot;
        if (HandClassMatchesRow(&desc, row)) continue;
        ++check.differing;
        const uint64_t flags = ClassFlagWord(desc);
        // The flag word is printed as two zero-padded 32-bit halves, the way the rows are read:
        // 0x0000000a00000002 appears as 0x0000000a_00000002.
        ObjectLog().Error("Hand class %s: parent %s, %u states, flags 0x%08" PRIx32 "_%08" PRIx32
                          ", owner %s; expected parent "
                          "%s, %u states, flags 0x%08" PRIx32 "_%08" PRIx32 ", owner %s\n",
                          row.code, HandClassCodeText(desc.parent ? desc.parent->code : 0).text,
                          desc.stateCount, static_cast<uint32_t>(flags >> 32), static_cast<uint32_t>(flags),
                          HandClassCodeText(desc.entityClass ? desc.entityClass->code : 0).text, row.parent,
                          row.states, static_cast<uint32_t>(row.flags >> 32),
                          static_cast<uint32_t>(row.flags), row.owner);
    }
    ObjectLog().Message("Hand classes: %d of %d registered, %d differ\n", check.registered,
                        kHandClassRowCount, check.differing);
    return check;
}
