// What a chapter chain gives the hero when he starts in its newest chapter.
#pragma once

#include <cstdint>
#include <vector>

#include "game/world/chapters/chapter.h"

// An item kind and how many of it.
struct CHeroStartItem {
    CObjectTypeCondition kind;
    int32_t count = 0;
};

struct CHeroStartUp {
    std::vector<CHeroStartItem> items;
    std::vector<CEntity*> objects;
    std::vector<CChapterWound> wounds;
};

// The chain is the chapter and its parents, walked oldest first. Each chapter's items, less the items of the
// same kind that newer chapters remove (an item left with no count is dropped); its objects that have no
// carrier and that no newer chapter removes; every chapter's wounds.
CHeroStartUp BuildHeroStartUp(const CChapter& current);
