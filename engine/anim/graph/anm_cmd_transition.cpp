// Transitions between compilations: the merge of a new command tree into the running one, the cross-fade
// command it inserts where the trees differ, and the choice of the transition from a rule table.
#include <cstring>
#include <string_view>

#include "engine/anim/anm_player.h"
#include "engine/anim/graph/anm_cmd.h"
#include "engine/anim/oxanimbase.h"

namespace {

// Each message is printed once and then held back, since both failures can recur frame after
// frame.
bool s_CrossFadePoolReported = false;
bool s_CrossFadeFactoryReported = false;

// The offset is 64 bits wide so that sums of 32-bit words from the rule data do not wrap.
uint32_t TransWord(const uint8_t* p, uint64_t offset) {
    uint32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

oxAnmCmd** SlotOf(oxAnmCmd* command, uint32_t slot) {
    oxAnmCmdParam record;
    record.w[0] = slot;
    if (!command->GetParam(kAnmParamChildSlot, record)) return nullptr;
    return static_cast<oxAnmCmd**>(const_cast<void*>(record.address));
}

uint32_t SlotCount(oxAnmCmd* command) {
    oxAnmCmdParam record;
    return command->GetParam(kAnmParamChildCount, record) ? record.w[0] : 0;
}

// The type is checked before the cast, and null passes through, so callers can test any link
// directly.
oxAnmCmdMixTrans* AsCrossFade(oxAnmCmd* command) {
    return command && command->GetType() == kAnmCmdMixTransType ? static_cast<oxAnmCmdMixTrans*>(command)
                                                                : nullptr;
}

oxAnmTransitionRecord ReadRecord(const uint8_t* record) {
    oxAnmTransitionRecord r;
    // A copy, because a record inside rule data need not be aligned. A null pointer leaves the
    // record as its construction made it.
    if (record) std::memcpy(&r, record, sizeof r);
    return r;
}

// Bytes a rule condition takes, by type; 0 for a type without a layout.
uint32_t ConditionSize(uint32_t type) {
    // The sizes include the 36 bytes of name and type: 40 leaves a 4-byte value, 44 an 8-byte one.
    switch (type) {
        case kAnmVarText:
            return 100;
        case kAnmVarInt1:
            return 56;
        case kAnmVarInt2:
        case kAnmVarFloat:
            return 40;
        case kAnmVar64:
            return 44;
        default:
            return 0;
    }
}

// A condition (name, type, value from byte 36) met by a variable record.
bool ConditionMet(const uint8_t* condition, const oxAnmVariable& record) {
    char name[oxAnmVariable::kNameLength + 1];
    std::memcpy(name, condition, oxAnmVariable::kNameLength);
    name[oxAnmVariable::kNameLength] = '\0';
    const uint32_t type = TransWord(condition, 32);
    // A variable of the right name but another type does not meet the condition; values are not
    // converted.
    if (std::strcmp(name, record.name) != 0 || record.type != type) return false;
    const uint8_t* value = condition + 36;
    switch (type) {
        case kAnmVarText: {
            const auto* text = reinterpret_cast<const char*>(value);
            // The length is bounded because the condition's text may fill its field without a
            // terminator.
            return std::string_view(record.text) ==
                   std::string_view(text, strnlen(text, oxAnmVariable::kTextLength));
        }
        case kAnmVarInt2:
            return record.words[0] == TransWord(value, 0);
        case kAnmVarFloat: {
            float a, b;
            std::memcpy(&a, &record.words[0], 4);
            std::memcpy(&b, value, 4);
            // Compared as floats, not bits: 0 and -0 are equal, and a NaN meets nothing.
            return a == b;
        }
        case kAnmVar64:
            return record.words[0] == TransWord(value, 0) && record.words[1] == TransWord(value, 4);
        default:
            return false;  // int1 conditions have no layout that ordinary data can meet
    }
}

}  // namespace

// ---- Descriptors ----------------------------------------------------------------------------------------

oxAnmTransitionDesc oxAnmTransitionDesc::Inline(const oxAnmTransitionRecord& r) {
    oxAnmTransitionDesc desc;
    desc.inlineRecord = r;
    // The pointer leads into the descriptor itself, so a plain memberwise copy would still point
    // at the old object. The assignment below sets it anew for that reason.
    desc.record = reinterpret_cast<const uint8_t*>(&desc.inlineRecord);
    return desc;
}

oxAnmTransitionDesc& oxAnmTransitionDesc::operator=(const oxAnmTransitionDesc& other) {
    if (this == &other) return *this;
    const bool carried = other.IsInline();
    inlineRecord = other.inlineRecord;
    // An inline record is pointed at this object's own copy. A record in rule data is shared, and
    // that data must outlive the descriptor.
    record = carried ? reinterpret_cast<const uint8_t*>(&inlineRecord) : other.record;
    for (int i = 0; i < 3; ++i)
        words[i] = other.words[i];
    return *this;
}

oxAnmTransitionRecord oxAnmTransitionDesc::Record() const {
    return ReadRecord(record);
}

// ---- The cross-fade command -----------------------------------------------------------------------------

void oxAnmCmdMixTrans::Reset() {
    // Clears the links and the clock. InitFromTransition supplies key, record and duration, so a
    // cross-fade is ready only after both calls.
    oxAnmCmd::Reset();
    elapsed = 0;
    source = target = nullptr;
    slot = nullptr;
}

void oxAnmCmdMixTrans::InitFromNode(const oxAnmGraphResource&, const uint8_t*) {
    state |= kAnmCmdMarked;
    elapsed = 0;
}

bool oxAnmCmdMixTrans::GetParam(uint32_t key, oxAnmCmdParam& out) {
    switch (key) {
        case kAnmParamChildCount:
            out.w[0] = 3;
            return true;
        case kAnmParamChildSlot:
            if (out.w[0] > 2) return false;
            // Slot 0 is next, 1 the source and 2 the target, so the tree helpers reach both sides
            // as well as the follower.
            out.address = out.w[0] == 0 ? &next : (out.w[0] == 1 ? &source : &target);
            return true;
        case kAnmParamGetKey:
            out.w[0] = static_cast<uint32_t>(this->key);
            return true;
        case kAnmParamGetOwnerKey:
            out.w[0] = 0xFFFFFFFFu;
            return true;
        default:
            return false;
    }
}

oxAnmTransitionRecord oxAnmCmdMixTrans::Record() const {
    return ReadRecord(record);
}

// Puts this cross-fade into the slot where the old subtree hung, with that subtree as source. The
// caller must pass the old link by value as from, since the slot is overwritten here.
void oxAnmCmdMixTrans::InitFromTransition(oxAnmCmd** into, oxAnmCmd* from, oxAnmCmd* to,
                                          const oxAnmTransitionDesc& desc, void* graphOwner, int32_t fadeKey,
                                          uint32_t word) {
    source = from;
    target = to;
    owner = graphOwner;
    key = fadeKey;
    callerWord = word;
    elapsed = 0;
    // An inline record lives in a descriptor that is often a temporary, so it is copied. A rule
    // record is only pointed at and read again at each evaluation, so the rule data must stay in
    // place until the cross-fade ends.
    if (desc.IsInline() || !desc.record) {
        inlineRecord = desc.record ? desc.inlineRecord : kAnmRuleDefaultTransition;
        record = reinterpret_cast<const uint8_t*>(&inlineRecord);
    } else {
        record = desc.record;
    }
    for (int i = 0; i < 3; ++i)
        descWords[i] = desc.words[i];
    const oxAnmTransitionRecord r = Record();
    duration = r.duration;
    pendingOffset = 0;
    // Modes 0 and 1 place the target once, here. Mode 2 is sought afresh at each evaluation
    // instead.
    if ((r.targetMode == 0 || r.targetMode == 1) && target)
        oxAnmSeekTree(target, r.startRatio, true, 0xFFFFFFFFu);
    slot = into;
    if (slot) *slot = this;
    // A nested cross-fade still remembers the slot that now holds this one. Without the new
    // address it would, on finishing, write its target over this command.
    if (oxAnmCmdMixTrans* inner = AsCrossFade(source)) inner->slot = &source;
    if (oxAnmCmdMixTrans* inner = AsCrossFade(target)) inner->slot = &target;
    state |= kAnmCmdMarked;
    // The marks tell TransitTo to move the target's commands into the running list.
    oxAnmMarkTree(target, kAnmCmdMarked, true);
}

void oxAnmCmdMixTrans::JumpTo(float r) {
    // Kept until the next evaluation, which adds its own step. With duration 2, elapsed 0.4 and r
    // 0.5 the offset is 0.6; a step of 0.1 then gives 1.1, the requested 1.0 plus the frame.
    pendingOffset = duration * r - elapsed;
}

void oxAnmCmdMixTrans::Evaluate(oxAnmCmdContext& context) {
    state = kAnmCmdMarked;
    // Added to the context's step, so the copies passed to source and target carry the jump too.
    context.step += pendingOffset;
    pendingOffset = 0;
    elapsed += context.step;
    // A backward step or jump stops at the start of the fade.
    if (elapsed < 0) elapsed = 0;
    const oxAnmTransitionRecord r = Record();
    duration = r.duration;

    // At exactly the duration the fade still mixes, with ratio 1; it ends on the first evaluation
    // beyond.
    if (elapsed > duration) {
        // Over: the target takes the slot, and the source and this cross-fade are released after the frame.
        if (target) {
            oxAnmCmdContext copy = context;
            // In mode 0 the target had a keyed step of 0 during the fade, so it now gets only the
            // surplus: duration 0.5 and elapsed 0.55 give it a step of 0.05.
            if (r.targetMode == 0) copy.step = elapsed - duration;
            target->Evaluate(copy);
            context.ratio = copy.ratio;
            context.resultWord = copy.resultWord;
            context.written = copy.written;
        }
        // The slot is rewritten before anything is flagged, so the tree no longer leads to the
        // commands about to be released. An inner cross-fade moving up must learn its new slot as
        // well.
        if (slot) *slot = target;
        if (oxAnmCmdMixTrans* inner = AsCrossFade(target)) inner->slot = slot;
        oxAnmMarkTree(source, kAnmCmdRelease, true);
        Reset();
        // Raised after Reset so that nothing in Reset can undo it. The graph's CompactReleased
        // picks up this command and the source tree once the evaluation is over.
        state |= kAnmCmdRelease;
        return;
    }

    // Commands of the same node and owner on both sides keep one timing.
    if (source && target) {
        oxAnmCmd* from[32];
        oxAnmCmd* to[32];
        int32_t fromCount = 0, toCount = 0;
        // The first 32 commands of each side in walk order take part; later ones keep their own
        // timing.
        oxAnmCollectTree(source, from, &fromCount, 32);
        oxAnmCollectTree(target, to, &toCount, 32);
        for (int32_t t = 0; t < toCount; ++t) {
            const int32_t id = to[t]->NodeId();
            if (id == key) continue;
            for (int32_t s = 0; s < fromCount; ++s)
                if (from[s] != to[t] && from[s]->NodeId() == id && from[s]->owner == to[t]->owner) {
                    to[t]->SyncWith(*from[s]);
                    break;
                }
        }
    }

    // A duration of 0 gets here only with elapsed 0, and then counts as fully at the target.
    ratio = duration > 0 ? elapsed / duration : 1.0f;
    oxAnmPlayer& player = oxAnmEvalState;
    const uint32_t n = player.BoneCount();
    oxAnmPose* a = oxAnmAllocPose(n, player.bindTable);
    oxAnmPose* b = a ? oxAnmAllocPose(n, player.bindTable) : nullptr;
    // Both sides are skipped and the player's pose is left alone, but elapsed has already moved
    // on, so the fade still ends on time. The first pose goes back if only the second was refused.
    if (!a || !b || !player.bindTable) {
        if (!s_CrossFadePoolReported)
            g_oxAnimBase.Error("Animation: the pose pool is exhausted, a cross-fade step is skipped\n");
        s_CrossFadePoolReported = true;
        oxAnmFreePose(a);
        oxAnmFreePose(b);
        return;
    }
    oxAnmPose* current = player.pose;

    // Commands write to the player's current pose, so it is redirected to a scratch pose for each
    // side. Clearing written in the copy shows whether that side produced anything.
    player.pose = a;
    oxAnmCmdContext s = context;
    s.written = 0;
    s.key = key;
    // Source mode 0 gives a keyed step of 0 and the context's phase; other modes pass on the
    // context's ratio and full step.
    if (r.sourceMode == 0) {
        s.keyedPhase = context.phase;
        s.keyedPhaseWord = context.phaseWord;
        s.keyedStep = 0;
    } else {
        s.keyedPhase = context.ratio;
        s.keyedPhaseWord = context.resultWord;
        s.keyedStep = context.step;
    }
    if (source) source->Evaluate(s);

    player.pose = b;
    oxAnmCmdContext t = context;
    t.written = 0;
    t.key = key;
    t.keyedPhase = context.ratio;
    t.keyedPhaseWord = context.resultWord;
    t.keyedStep = context.step;
    if (r.targetMode == 2) {
        // Mode 2 uses what the source's evaluation left in its context, so the source has to run
        // first.
        t.keyedPhase = s.ratio;
        t.keyedPhaseWord = s.resultWord;
        t.keyedStep = 0;
        oxAnmSeekTree(target, context.phase, true, static_cast<uint32_t>(key));
    } else if (r.targetMode == 0) {
        t.keyedStep = 0;
    }
    if (target) target->Evaluate(t);

    // The player's own pose must be back before mixing, which reads it as the destination, and
    // before the scratch poses are freed.
    player.pose = current;
    if (current) {
        // If neither side wrote, the current pose and the context's written flag stay as they
        // were.
        if ((s.written & 0xFF) || (t.written & 0xFF)) {
            player.blendMode = 2;
            oxAnmPoseMix(player, *a, *b, ratio);
            player.blendMode = 1;
            context.written = 1;
        }
        // Entry -1 is handled apart from the mix and after it, so this result stands. It takes the
        // target's transform weighted against identity, leaving the source's out, and only in a
        // cross-fade with key 0; otherwise it is marked unset.
        if (b->weights[-1] != kAnmUnset && key == 0) {
            oxAnmTransformInterpolate(current->bones[-1], kAnmTransformIdentity, b->bones[-1], ratio);
            current->weights[-1] = 1.0f;
        } else {
            current->weights[-1] = kAnmUnset;
        }
    }
    oxAnmFreePose(a);
    oxAnmFreePose(b);
}

// ---- The merge ------------------------------------------------------------------------------------------

void oxAnmCmdGraph::InsertCrossFade(oxAnmCmd** slot, oxAnmCmd* target, const oxAnmTransitionDesc& desc,
                                    void* fadeOwner, int32_t key) {
    // Counted before the dry-run exit, so the trial and the real run reckon the same number.
    ++merge.crossFades;
    if (merge.dryRun) {
        // The old tree is not changed in a trial; the marks alone show which new commands would
        // move over.
        oxAnmMarkTree(target, kAnmCmdMarked, true);
        return;
    }
    if (!factory) factory = oxAnmGetCmdFactory();
    oxAnmCmd* made = factory ? factory->CreateMixTrans() : nullptr;
    oxAnmCmdMixTrans* fade = AsCrossFade(made);
    if (!fade || count >= static_cast<int32_t>(kAnmGraphMaxCommands)) {
        // No cross-fade to be had: the new subtree cuts in, and the old one is released with the merge.
        if (made && factory) factory->Release(made);
        if (!s_CrossFadeFactoryReported)
            g_oxAnimBase.Error("Animation: no cross-fade command is free, a graph change cuts in\n");
        s_CrossFadeFactoryReported = true;
        // The old subtree is flagged while the slot still leads to it; after the next line there
        // is no way to reach it from here.
        oxAnmMarkTree(*slot, kAnmCmdRelease, true);
        *slot = target;
        oxAnmMarkTree(target, kAnmCmdMarked, true);
        // Makes TransitTo compact at once, because the next Evaluate would clear the release flags
        // before using them.
        ++merge.refused;
        return;
    }
    fade->Reset();
    fade->next = nullptr;
    // The old subtree becomes the source, so its commands stay listed, and count against the
    // limit, until the fade ends.
    fade->InitFromTransition(slot, *slot, target, desc, fadeOwner, key, 0);
    commands[count++] = fade;
}

// True means the old tree can carry on in place of the new one; false asks the caller for a
// cross-fade in the slot it holds. Matching parents are kept and the fade goes as deep as
// possible: A(B, C) merged with A(B, D) keeps A and B running and fades C to D.
bool oxAnmCmdGraph::Merge(oxAnmCmd* old, oxAnmCmd* next, const oxAnmTransitionDesc& desc) {
    if (!old && !next) return true;
    if (!old || !next) return false;
    if (!old->IsSameAs(next)) {
        // A cross-fade already heading for the new tree stays in place.
        oxAnmCmdMixTrans* fade = AsCrossFade(old);
        return fade && oxAnmTreeEquals(fade->target, next);
    }
    const uint32_t slots = SlotCount(old);
    // Compared before any slot is changed, so on false the caller can still fade the whole
    // subtree.
    if (slots != SlotCount(next)) return false;
    for (uint32_t i = 0; i < slots; ++i) {
        oxAnmCmd** oldSlot = SlotOf(old, i);
        oxAnmCmd** newSlot = SlotOf(next, i);
        if (!oldSlot) continue;
        oxAnmCmd* oldChild = *oldSlot;
        oxAnmCmd* newChild = newSlot ? *newSlot : nullptr;
        if (Merge(oldChild, newChild, desc)) continue;
        const int32_t newKey = oxAnmFindKey(newChild);
        const int32_t oldKey = oxAnmFindKey(oldChild);
        // The new side's key wins; the old one serves when the new child has none, as when it is
        // empty.
        const int32_t k = newKey != -1 ? newKey : oldKey;
        if (k == -1) {
            InsertCrossFade(oldSlot, newChild, oxAnmTransitionDesc::Inline(kAnmMergeDefaultTransition),
                            merge.owner, merge.key);
        } else if (k == merge.key || k == -2) {
            // The requested transition applies only to parts under the merge's own key. With merge
            // key 3, a child of key 3 uses it, while one of key 5 gets the default transition
            // below and a fade carrying key 5.
            InsertCrossFade(oldSlot, newChild, desc, merge.owner, merge.key);
        } else {
            // The owner is looked up on the side the key came from, so that the two belong
            // together.
            oxAnmCmd* keyed = newKey != -1 ? newChild : oldChild;
            InsertCrossFade(oldSlot, newChild, oxAnmTransitionDesc::Inline(kAnmMergeDefaultTransition),
                            oxAnmFindOwner(keyed), k);
        }
    }
    return true;
}

// A real run moves or releases the commands of next and leaves it empty; a trial only measures. On
// a false return nothing has moved.
bool oxAnmCmdGraph::TransitTo(oxAnmCmdGraph& next, const oxAnmTransitionDesc& desc, void* graphOwner,
                              int32_t key, bool dryRun, int32_t* outCount, int32_t* outPoseNeed) {
    if (outCount) *outCount = 0;
    if (outPoseNeed) *outPoseNeed = 0;
    if (!dryRun) {
        // The list holds 64 commands: a change that would not fit is refused before anything moves.
        int32_t needed = 0;
        TransitTo(next, desc, graphOwner, key, true, &needed, nullptr);
        if (needed > static_cast<int32_t>(kAnmGraphMaxCommands)) return false;
    }
    merge = MergeState{};
    merge.dryRun = dryRun;
    merge.owner = graphOwner;
    merge.key = key;
    next.ClearMarks();
    // When the roots differ, the fade keeps the address of this graph's root member, so the graph
    // must not be relocated while such a fade runs.
    if (!Merge(root, next.root, desc)) InsertCrossFade(&root, next.root, desc, graphOwner, key);

    if (dryRun) {
        // Old commands are all counted, since sources run until their fades end. With 5 running, 1
        // fade and 2 marked new ones, the result is 8. The two poses per fade match the pair
        // Evaluate allocates.
        int32_t commandsAfter = count + merge.crossFades;
        int32_t poses = GetPoseNeed() + 2 * merge.crossFades;
        for (int32_t i = 0; i < next.count; ++i)
            if (next.commands[i]->state & kAnmCmdMarked) {
                ++commandsAfter;
                poses += next.commands[i]->GetPoseNeed();
            }
        // The trial removes its marks so that the real merge begins without them.
        next.ClearMarks();
        if (outCount) *outCount = commandsAfter;
        if (outPoseNeed) *outPoseNeed = poses;
        return true;
    }

    if (!factory) factory = oxAnmGetCmdFactory();
    for (int32_t i = 0; i < next.count; ++i) {
        oxAnmCmd* command = next.commands[i];
        // Marked commands change owner by moving into this list. The rest duplicate parts that
        // keep running, so they go back to the factory of next.
        if ((command->state & kAnmCmdMarked) && count < static_cast<int32_t>(kAnmGraphMaxCommands)) {
            command->state &= ~kAnmCmdMarked;
            commands[count++] = command;
        } else if (next.factory) {
            next.factory->Release(command);
        }
    }
    // Emptied so that a later ReleaseCommands on next does not hand back commands this graph now
    // owns.
    next.count = 0;
    next.root = nullptr;
    // Subtrees a refused cross-fade cut out go back now.
    if (merge.refused) CompactReleased();
    if (outCount) *outCount = count;
    if (outPoseNeed) *outPoseNeed = GetPoseNeed();
    return true;
}

// ---- Rules ----------------------------------------------------------------------------------------------

oxAnmTransitionDesc oxAnmFindTransition(const uint8_t* rules, uint32_t rulesSize, const oxAnmVarSets& sets) {
    if (rules && rulesSize >= 4) {
        const uint32_t count = TransWord(rules, 0);
        uint64_t at = 4;
        for (uint32_t r = 0; r < count && at + 20 <= rulesSize; ++r) {
            // The length counts from after its own word and the record offset from after the word
            // holding it. For a rule at 4 with length 60 and record offset 20, the rule ends at 68
            // and its record begins at 36.
            const uint64_t end = at + 4 + TransWord(rules, at);
            const uint64_t record = at + 12 + TransWord(rules, at + 8);
            const uint32_t before = TransWord(rules, at + 12), after = TransWord(rules, at + 16);
            // A bad length leaves no reliable start for the next rule, so the whole search stops
            // and the default applies.
            if (end > rulesSize || record + sizeof(oxAnmTransitionRecord) > end) break;
            uint64_t c = at + 20;
            bool applies = true;
            // Conditions on the earlier variables come first, then those on the later ones, packed
            // one after another with sizes set by their types.
            for (uint64_t i = 0; applies && i < uint64_t{before} + after; ++i) {
                if (c + 36 > end) {
                    applies = false;
                    break;
                }
                const uint32_t size = ConditionSize(TransWord(rules, c + 32));
                // Without a known size the next condition cannot be found, so this rule is
                // dropped; the search goes on at the rule's end.
                if (size == 0 || c + size > end) {
                    applies = false;
                    break;
                }
                const bool isBefore = i < before;
                const oxAnmVariable* set = isBefore ? sets.before : sets.after;
                uint32_t n = isBefore ? sets.beforeCount : sets.afterCount;
                if (n > oxAnmVarSets::kCapacity) n = oxAnmVarSets::kCapacity;
                bool met = false;
                for (uint32_t k = 0; k < n && !met; ++k)
                    met = ConditionMet(rules + c, set[k]);
                applies = met;
                c += size;
            }
            if (applies) {
                oxAnmTransitionDesc desc;
                // Points into the rule data rather than copying, so the data must outlive the
                // descriptor and a cross-fade made from it.
                desc.record = rules + record;
                return desc;
            }
            at = end;
        }
    }
    return oxAnmTransitionDesc::Inline(kAnmRuleDefaultTransition);
}

// Zero picks the earlier set and any other value the later one; the count is capped at the
// capacity of the arrays.
bool oxAnmSetHasMatch(const oxAnmVarSets& sets, int which, bool (*matches)(const oxAnmVariable&, void*),
                      void* context) {
    if (!matches) return false;
    const oxAnmVariable* set = which == 0 ? sets.before : sets.after;
    uint32_t n = which == 0 ? sets.beforeCount : sets.afterCount;
    if (n > oxAnmVarSets::kCapacity) n = oxAnmVarSets::kCapacity;
    for (uint32_t i = 0; i < n; ++i)
        if (matches(set[i], context)) return true;
    return false;
}
