/*
 * Parses indented text into a data tree with a stack of open elements, hanging each line from the
 * one its indentation selects. It also holds the installed record and the globals copied from it.
 */
#include "engine/ai/system_interface.h"

namespace Kaim {

namespace {

SystemInterface s_record;
SystemGlobals s_globals;

}  // namespace

CDataElement* CDataElement::AddChild(const char* childName, size_t length) {
    // The list holds pointers, so an element's address survives the list growing; the parser's
    // stack relies on that.
    children.push_back(std::make_unique<CDataElement>());
    children.back()->name.assign(childName, length);
    return children.back().get();
}

void ParseDataTree(const char* text, size_t size, CDataElement& target) {
    if (!text) return;
    // The open element of each depth; depth 0 is the target.
    TVector<CDataElement*> open{&target};
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        size_t spaces = at;
        while (spaces < end && text[spaces] == ' ')
            ++spaces;
        size_t last = end;
        while (last > spaces && (text[last - 1] == '\r' || text[last - 1] == ' ' || text[last - 1] == '\t'))
            --last;
        if (last > spaces) {
            // Four spaces give depth 3; with only the target and one element open, that is cut to
            // 2 and the line becomes that element's child. Depth is at least 1, so the target
            // stays open.
            size_t depth = (spaces - at) / 2 + 1;
            if (depth > open.size()) depth = open.size();
            open.resize(depth);
            open.push_back(open.back()->AddChild(text + spaces, last - spaces));
        }
        at = end + 1;
    }
}

void InstallSystemInterface(const SystemInterface& record) {
    s_record = record;
    s_globals.trackAllocation = record.trackAllocation;
    s_globals.trackingWord = record.trackingWord;
    s_globals.predicate1 = record.predicate1;
    s_globals.predicate2 = record.predicate2;
}

const SystemInterface& GetSystemInterface() {
    return s_record;
}

const SystemGlobals& GetSystemGlobals() {
    return s_globals;
}

}  // namespace Kaim
