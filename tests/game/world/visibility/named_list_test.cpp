/*
 * Looks names up in an array that holds a null pointer, an object with a null name and two names
 * differing only in case, where the earlier must win; a partial, empty or null name, or a null
 * array, finds nothing.
 */
#include "game/world/visibility/named_list.h"

#include <gtest/gtest.h>

namespace {

TEST(CNamedList, FindByNameTakesTheFirstMatchWithoutRegardToCase) {
    CNamedObject hut{"HutFront"}, unnamed{nullptr}, second{"hutfront"}, back{"HutBack"};
    CNamedObject* objects[] = {&unnamed, nullptr, &hut, &second, &back};
    const CNamedList list(objects, 5);
    const struct {
        const char* name;
        CNamedObject* found;
    } cases[] = {
        {"HUTFRONT", &hut}, {"hutback", &back}, {"Hut", nullptr}, {"", nullptr}, {nullptr, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.FindByName(c.name), c.found) << (c.name ? c.name : "(null)");
    EXPECT_EQ(CNamedList(nullptr, 3).FindByName("HutBack"), nullptr);
}

}  // namespace
