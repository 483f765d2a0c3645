// The graph instance: compilation of a resource's node tree into the command list, its evaluation, the
// list's bookkeeping, and the tree helpers over the commands' child slots.
#include <cstring>

#include "engine/anim/graph/anm_cmd.h"
#include "engine/anim/graph/anm_variables.h"

namespace {

// The copy works at unaligned addresses and takes the word in the machine's own byte order. The
// caller answers for four readable bytes at the offset.
uint32_t GraphWord(const uint8_t* p, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

// The record carries the slot number in and the link's address out. The result points at the
// command's own link, so a write through it changes the tree; null means the command has no such
// slot.
oxAnmCmd** ChildSlot(oxAnmCmd* command, uint32_t slot) {
    oxAnmCmdParam record;
    record.w[0] = slot;
    if (!command->GetParam(kAnmParamChildSlot, record)) return nullptr;
    return static_cast<oxAnmCmd**>(const_cast<void*>(record.address));
}

uint32_t ChildCount(oxAnmCmd* command) {
    oxAnmCmdParam record;
    return command->GetParam(kAnmParamChildCount, record) ? record.w[0] : 0;
}

}  // namespace

// Drops the list without handing the commands back, so ReleaseCommands has to run first if the
// list still holds some.
void oxAnmCmdGraph::Reset() {
    oxAnmCmd::Reset();
    count = 0;
    factory = nullptr;
    root = nullptr;
    graph_ = nullptr;
}

// Only borrows the resource, which must outlive this graph's use of it. No command exists until
// Compile walks the nodes.
void oxAnmCmdGraph::InitFromNode(const oxAnmGraphResource& from, const uint8_t*) {
    resource = &from;
    graph_ = &from;
    node = from.Nodes();
}

// Sums over the flat list rather than the tree, so each listed command counts once, wherever it
// hangs.
int32_t oxAnmCmdGraph::GetPoseNeed() const {
    int32_t need = 0;
    for (int32_t i = 0; i < count; ++i)
        need += commands[i]->GetPoseNeed();
    return need;
}

// The caller sets error[0] to 1 beforehand, since Build goes on only while it reads 1. A null or
// unbound resource gives an empty list and a return of 0.
int32_t oxAnmCmdGraph::Compile(oxAnmCmdGraph*, void* graphOwner, int32_t* error, const char** errorName) {
    factory = oxAnmGetCmdFactory();
    ReleaseCommands();
    count = 0;
    if (graph_ && graph_->IsBound()) Build(graph_->Root(), error, errorName);
    for (int32_t i = 0; i < count; ++i)
        commands[i]->owner = graphOwner;
    // Build lists a command before its children and followers, so the first entry is the head of
    // the tree.
    root = count ? commands[0] : nullptr;
    return count;
}

// Walks depth first: a node becomes a command, an immediate effect or a choice of branch, then the
// chain goes on through the next reference at byte 20. The list owns the commands; the returned
// pointer only links them.
oxAnmCmd* oxAnmCmdGraph::Build(const uint8_t* n, int32_t* error, const char** errorName) {
    if (!n) return nullptr;
    // Once an error is set, each further call returns null at once, so the recursion unwinds and
    // the first error is the one kept. Commands already listed stay there until ReleaseCommands.
    if (error && error[0] != 1) return nullptr;
    if (count >= static_cast<int32_t>(kAnmGraphMaxCommands)) {
        if (error) error[0] = -2;
        return nullptr;
    }
    const uint32_t kind = GraphWord(n, 4);
    const uint8_t* nextNode = graph_->Resolve(n + 20);
    switch (kind) {
        case kAnmNodeGroup:
        case kAnmNodeLayers: {
            oxAnmCmd* command = factory ? factory->Create(n) : nullptr;
            if (command) {
                command->Reset();
                command->InitFromNode(*graph_, n);
                commands[count++] = command;
            }
            // Without a command the children and the next are still built, and their results dropped.
            const uint32_t m = GraphWord(n, 28);
            // The child reference starts 8 bytes before the end of its entry. For i = 1 it lies at
            // 32 + 8 + 0 = 40 in a group and at 32 + 16 + 8 = 56 in layers.
            const uint32_t entry = kind == kAnmNodeGroup ? 8 : 16;
            for (uint32_t i = 0; i < m; ++i) {
                oxAnmCmd* child = Build(graph_->Resolve(n + 32 + entry * i + (entry - 8)), error, errorName);
                // Children fill the slots from 1 up. Slot 0 is passed over, and the follower is
                // linked through next below.
                if (oxAnmCmd** slot = command ? ChildSlot(command, i + 1) : nullptr) *slot = child;
            }
            oxAnmCmd* after = Build(nextNode, error, errorName);
            if (command) command->next = after;
            return command;
        }
        // The assignment happens during compilation and leaves no command in the list. It has to
        // come before the rest of the chain is built, so that what follows is built with the
        // assignment in effect.
        case kAnmNodeSetVar: {
            oxAnmCmdSetVar assign;
            assign.Reset();
            assign.InitFromNode(*graph_, n);
            assign.Assign();
            return Build(nextNode, error, errorName);
        }
        // The branch is chosen once, at compile time, and the switch itself leaves no command;
        // another choice needs another Compile.
        case kAnmNodeSwitch: {
            oxAnmCmdSwitch test;
            test.Reset();
            test.InitFromNode(*graph_, n);
            if (!oxAnmValidateVariables(&test, error, errorName)) return nullptr;
            bool matched = false;
            const uint8_t* child = test.MatchingChild(&matched);
            // The flag is separate from the child because a matching case may have no child: that
            // builds nothing, whereas no match goes on with the switch's next node. After a match
            // that next node is not built from here.
            return matched ? Build(child, error, errorName) : Build(nextNode, error, errorName);
        }
        case kAnmNodePlay:
        case kAnmNodePlayWeighted:
        case 3:
        case 4:
        case 5:
        case 6:
        case kAnmNodeWeightsFromVar:
        case kAnmNodeBoneWeights: {
            oxAnmCmd* command = factory ? factory->Create(n) : nullptr;
            if (!command) {
                // An exhausted pool: as for layers, the rest of the chain is built and dropped.
                Build(nextNode, error, errorName);
                return nullptr;
            }
            command->Reset();
            command->next = nullptr;
            command->InitFromNode(*graph_, n);
            // The command is not in the list yet, so it must go back to the factory here. The rest
            // of the chain is not built, even when the caller passed no error pointer.
            if (!oxAnmValidateVariables(command, error, errorName)) {
                factory->Release(command);
                return nullptr;
            }
            commands[count++] = command;
            command->next = Build(nextNode, error, errorName);
            return command;
        }
        default:
            return nullptr;
    }
}

// Release flags are raised by commands while they run, so old ones are cleared first and the
// flagged commands go back only after the whole tree has finished. A flag set between two
// evaluations is lost here unless CompactReleased runs before.
void oxAnmCmdGraph::Evaluate(oxAnmCmdContext& context) {
    state = kAnmCmdMarked;
    ClearReleaseFlags();
    if (root) root->Evaluate(context);
    CompactReleased();
}

void oxAnmCmdGraph::ReleaseCommands() {
    for (int32_t i = 0; i < count; ++i)
        if (factory) factory->Release(commands[i]);
    count = 0;
    root = nullptr;
}

// TransitTo reads the marks to tell which new commands were taken over, so leftovers must go
// before each merge.
void oxAnmCmdGraph::ClearMarks() {
    for (int32_t i = 0; i < count; ++i)
        commands[i]->state &= ~kAnmCmdMarked;
}

void oxAnmCmdGraph::ClearReleaseFlags() {
    for (int32_t i = 0; i < count; ++i)
        commands[i]->state &= ~kAnmCmdRelease;
}

// Closes the gaps in place and keeps the order: with B flagged, A B C becomes A C. Links in the
// tree are not touched, so whoever flags a command must already have unlinked it. A cross-fade
// ending at the root writes its target into root first, and root then stays as it is.
void oxAnmCmdGraph::CompactReleased() {
    int32_t kept = 0;
    bool rootGone = false;
    for (int32_t i = 0; i < count; ++i) {
        oxAnmCmd* command = commands[i];
        if (command->state & kAnmCmdRelease) {
            rootGone = rootGone || command == root;
            if (factory) factory->Release(command);
        } else {
            commands[kept++] = command;
        }
    }
    count = kept;
    if (rootGone) root = count ? commands[0] : nullptr;
}

// ---- Tree helpers ---------------------------------------------------------------------------------------

void oxAnmCollectTree(oxAnmCmd* command, oxAnmCmd** out, int32_t* count, int32_t capacity) {
    // Parents come before children. The count goes on from the caller's value, and the walk stops
    // quietly at the capacity, leaving the rest out.
    if (!command || *count >= capacity) return;
    out[(*count)++] = command;
    const uint32_t slots = ChildCount(command);
    for (uint32_t slot = 0; slot < slots; ++slot)
        if (oxAnmCmd** child = ChildSlot(command, slot))
            if (*child) oxAnmCollectTree(*child, out, count, capacity);
}

// Bits are only added. The walk follows whatever the command reports as slots, which for a
// cross-fade includes next, source and target.
void oxAnmMarkTree(oxAnmCmd* command, uint32_t bits, bool recursive) {
    if (!command) return;
    command->state |= bits;
    if (!recursive) return;
    const uint32_t slots = ChildCount(command);
    for (uint32_t slot = 0; slot < slots; ++slot)
        if (oxAnmCmd** child = ChildSlot(command, slot)) oxAnmMarkTree(*child, bits, true);
}

void oxAnmSeekTree(oxAnmCmd* command, float value, bool isRatio, uint32_t key) {
    if (!command) return;
    const uint32_t slots = ChildCount(command);
    for (uint32_t slot = 0; slot < slots; ++slot)
        if (oxAnmCmd** child = ChildSlot(command, slot)) oxAnmSeekTree(*child, value, isRatio, key);
    // The children have been sought by now. The result is ignored, so a command that does not
    // handle the seek is simply passed over.
    oxAnmCmdParam record;
    record.w[0] = isRatio ? 1 : 0;
    record.SetF(1, value);
    record.w[2] = key;
    command->GetParam(kAnmParamSeek, record);
}

int32_t oxAnmGetCommandKey(oxAnmCmd* command) {
    if (!command) return -1;
    // A command without a node is asked instead; a cross-fade answers with the key it was given.
    if (command->node) return command->NodeKey();
    oxAnmCmdParam record;
    return command->GetParam(kAnmParamGetKey, record) ? static_cast<int32_t>(record.w[0]) : -1;
}

// Depth first, the first result other than -1 wins. That includes -2, which Merge treats like the
// key of the merge itself.
int32_t oxAnmFindKey(oxAnmCmd* command) {
    if (!command) return -1;
    const uint32_t type = command->GetType();
    if (type == 0 || type == 1) return command->NodeKey();
    if (type == 8) return -2;
    const uint32_t slots = ChildCount(command);
    for (uint32_t slot = 0; slot < slots; ++slot)
        if (oxAnmCmd** child = ChildSlot(command, slot)) {
            const int32_t key = oxAnmFindKey(*child);
            if (key != -1) return key;
        }
    return -1;
}

// Visits slots in the order of oxAnmFindKey but does not stop at type 8, and a null owner lets the
// search go on.
void* oxAnmFindOwner(oxAnmCmd* command) {
    if (!command) return nullptr;
    const uint32_t type = command->GetType();
    if (type == 0 || type == 1) return command->owner;
    const uint32_t slots = ChildCount(command);
    for (uint32_t slot = 0; slot < slots; ++slot)
        if (oxAnmCmd** child = ChildSlot(command, slot))
            if (void* owner = oxAnmFindOwner(*child)) return owner;
    return nullptr;
}

bool oxAnmTreeEquals(oxAnmCmd* a, oxAnmCmd* b) {
    if (!a || !b) return !a && !b;
    if (!a->IsSameAs(b)) return false;
    const uint32_t slots = ChildCount(a);
    if (slots != ChildCount(b)) return false;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        oxAnmCmd** x = ChildSlot(a, slot);
        oxAnmCmd** y = ChildSlot(b, slot);
        // A slot one side does not offer counts as an empty child, so it equals a null link on the
        // other.
        if (!oxAnmTreeEquals(x ? *x : nullptr, y ? *y : nullptr)) return false;
    }
    return true;
}

int32_t oxAnmGetAnimationCount(oxAnmCmd* command) {
    oxAnmCmdParam record;
    return command && command->GetParam(kAnmParamGetAnimationCount, record)
               ? static_cast<int32_t>(record.w[0])
               : 0;
}

bool oxAnmGetAnimation(oxAnmCmd* command, uint32_t index, oxAnmCmdParam& out) {
    out.w[0] = index;
    return command && command->GetParam(kAnmParamGetAnimation, out);
}

bool oxAnmGetPlayState(oxAnmCmd* command, oxAnmCmdParam& out) {
    return command && command->GetParam(kAnmParamGetPlayState, out);
}

// A command that does not answer the count has no variables to check and passes. The first name
// that is not found ends the check.
bool oxAnmValidateVariables(oxAnmCmd* command, int32_t* error, const char** errorName) {
    oxAnmCmdParam countRecord;
    if (!command || !command->GetParam(kAnmParamVariableCount, countRecord)) return true;
    for (uint32_t i = 0; i < countRecord.w[0]; ++i) {
        oxAnmCmdParam record;
        record.w[0] = i;
        if (!command->GetParam(kAnmParamVariableRef, record) || !record.address) continue;
        // The stored name has a fixed width and may fill it without a terminator, hence the extra
        // byte.
        char name[oxAnmVariable::kNameLength + 1];
        std::memcpy(name, record.address, oxAnmVariable::kNameLength);
        name[oxAnmVariable::kNameLength] = '\0';
        if (oxAnmFindVar(name) >= 0) continue;
        if (error) error[0] = -1;
        // Points into the command's data, not at the local copy, which is gone on return. A reader
        // should stop at kNameLength.
        if (errorName) *errorName = static_cast<const char*>(record.address);
        return false;
    }
    return true;
}
