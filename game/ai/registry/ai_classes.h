// The game's AI classes as the middleware knows them: 76 metaclasses in the middleware's class
// registries, each with its kind, its name as the world definition writes it and its parent. A class
// whose code is not built yet has no factory, like an abstract class, until its code gives it one.
//
// Threads: registration runs at start-up on the main thread, before the AI world exists.
#pragma once

#include <cstdint>

#include "engine/ai/class_registry.h"

struct CAiClassRow {
    Kaim::EClassKind kind;
    const char* name;
    const char* parent;  // null: none
    Kaim::ClassFactory factory;
};

inline constexpr int32_t kGameAiClassCount = 76;
// The rows in registration order.
const CAiClassRow* GameAiClassRows();
// Enters every row's metaclass into its kind's registry, in row order; a parent is looked up by name
// among the game's rows of the kind, then among the middleware's own classes. How many were entered; a
// second call replaces the first's entries (equal names).
int32_t RegisterGameAiClasses();
// The game's metaclass of that name and kind; null when the game has none.
const Kaim::CMetaClass* GameAiClass(Kaim::EClassKind kind, const char* name);
