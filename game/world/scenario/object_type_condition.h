// Object-type conditions: inventory objects named by kind rather than identity (any object of a type, of
// a type and subtype), and the requirement records built on them (a number of such objects, each holding
// at least some units of a content). Chapters, the inventory, storage furniture, liquids, combination rules
// and phone data read them with the same reader.
#pragma once

#include <cstdint>

class CResourceBank;
class oxXMBNode;

struct CObjectTypeCondition {
    int16_t type = -1;     // -1: any
    int16_t subtype = -1;  // -1: any

    // "AdvancedType": its "if" gives the type, its "then"'s "SubTypeIs" the subtype; both -1 when absent.
    void ReadProperties(const oxXMBNode& node);
    bool Matches(int16_t objectType, int16_t objectSubtype) const {
        return (type == -1 || type == objectType) && (subtype == -1 || subtype == objectSubtype);
    }
};

// An element of a requirement's "Contents".
struct CObjectContentCondition {
    CObjectTypeCondition content;  // "ContentType"
    int32_t units = 0;             // "NumUnits"
};

// An element of "GenericObjects".
struct CObjectRequirement {
    CObjectTypeCondition condition;  // "ObjectTypeAdvanced"
    int32_t quantity = 1;            // "Quantity"
    CObjectContentCondition* contents = nullptr;
    uint32_t contentCount = 0;
};

struct CObjectRequirements {
    CObjectRequirement* items = nullptr;
    uint32_t count = 0;
};

// The requirements of a "GenericObjects" array, from the bank's arena (released with it). An array the
// arena cannot hold gives no requirement.
CObjectRequirements ReadObjectRequirements(CResourceBank* bank, const oxXMBNode& array);
