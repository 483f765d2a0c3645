/*
 * Runs the commands of an animation graph: each reads its settings from a packed node, and its
 * Evaluate adds to the pose held by the shared player oxAnmEvalState. InitFromNode must run first,
 * as it binds node and resource and loads node data that Evaluate then uses. One context record
 * travels by reference through children and next links; it carries phase and time step down and
 * brings ratio and the written flag back. Commands also meet through named animation variables:
 * some set them, others read them as weights, play modes or switch conditions. GetParam is the
 * side channel for child links, variable names, seeking and play state.
 */
#include "engine/anim/graph/anm_cmd.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_variables.h"
#include "engine/anim/oxanimbase.h"

namespace {

// Borrowed pointer: replacing it does not delete the previous factory, so the host keeps
// ownership.
oxAnmCmdFactory* g_Factory = nullptr;
// Set at the first failed pose allocation and not cleared again, so a pool that stays empty does
// not print an error every frame.
bool s_LayerPoolReported = false;

// Node fields are read by memcpy because a byte pointer promises neither alignment nor a uint32_t
// object behind it; a cast and dereference would rely on both. Offsets are in bytes, and the value
// is taken in the machine's byte order.
uint32_t CmdWord(const uint8_t* p, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

float CmdFloat(const uint8_t* p, uint32_t offset) {
    float v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

float AsFloat(uint32_t word) {
    float v;
    std::memcpy(&v, &word, 4);
    return v;
}

// A 32-character name field of a node, terminated.
struct VarName {
    // A name that fills the whole field has no terminator of its own, hence the extra byte in
    // text.
    explicit VarName(const void* field) {
        std::memcpy(text, field, oxAnmVariable::kNameLength);
        text[oxAnmVariable::kNameLength] = '\0';
    }
    char text[oxAnmVariable::kNameLength + 1];
};

// A variable's first value word read as a float; false when the variable is missing.
bool ReadFloatVar(const void* nameField, float* out) {
    uint32_t word;
    if (!oxAnmGetVar(VarName(nameField).text, &word)) return false;
    *out = AsFloat(word);
    return true;
}

// The play mode a record names: its own, or for mode 3 the one its text variable names.
uint32_t ResolvePlayMode(const uint8_t* record) {
    // Numeric modes pass through unchecked, so values above 3 can reach playMode. A missing
    // variable or an unknown text gives 0, the looping mode. The text is looked up only when the
    // node is bound, so a later change of the variable does not alter a running command.
    const uint32_t mode = CmdWord(record, 0);
    if (mode != 3) return mode;
    const char* text = nullptr;
    if (!oxAnmGetVarText(VarName(record + 4).text, &text) || !text) return 0;
    const std::string_view value(text);
    if (value == "LOOP") return 0;
    if (value == "ONCE") return 1;
    if (value == "SYNCHRONIZED") return 2;
    return 0;
}

// The slots every non-composite command answers: the next link alone.
bool NextSlotParam(oxAnmCmd& command, uint32_t key, oxAnmCmdParam& record) {
    if (key == kAnmParamChildCount) {
        record.w[0] = 1;
        return true;
    }
    if (key == kAnmParamChildSlot) {
        if (record.w[0] != 0) return false;
        // The address is that of the link itself, not of the command it points to, so a tree
        // walker can replace what hangs there as well as follow it.
        record.address = &command.next;
        return true;
    }
    return false;
}

}  // namespace

float oxAnmCmdParam::F(uint32_t i) const {
    return AsFloat(w[i]);
}

void oxAnmCmdParam::SetF(uint32_t i, float value) {
    std::memcpy(&w[i], &value, 4);
}

void oxAnmSetCmdFactory(oxAnmCmdFactory* factory) {
    g_Factory = factory;
}

oxAnmCmdFactory* oxAnmGetCmdFactory() {
    return g_Factory;
}

// ---- The base -------------------------------------------------------------------------------------------

void oxAnmCmd::Reset() {
    node = nullptr;
    resource = nullptr;
    owner = nullptr;
    next = nullptr;
    state = 0;
}

// Keeps pointers only: the resource and the node bytes must outlive the command. Link, owner and
// state are not touched here; Reset clears those.
void oxAnmCmd::InitFromNode(const oxAnmGraphResource& from, const uint8_t* n) {
    resource = &from;
    node = n;
}

bool oxAnmCmd::GetParam(uint32_t, oxAnmCmdParam&) {
    return false;
}

// Identity is the node's address together with its identifier. A command without a node equals
// nothing, not even another one without a node.
bool oxAnmCmd::IsSameAs(const oxAnmCmd* other) const {
    return other && node && other->node == node && other->NodeId() == NodeId();
}

int32_t oxAnmCmd::NodeId() const {
    return node ? static_cast<int32_t>(CmdWord(node, 12)) : -1;
}

int32_t oxAnmCmd::NodeKey() const {
    return node ? static_cast<int32_t>(CmdWord(node, 16)) : -1;
}

// ---- Play commands --------------------------------------------------------------------------------------

void oxAnmCmdPlayBase::Reset() {
    oxAnmCmd::Reset();
    playMode = playFlags = 0;
    speed = 1.0f;
    time = ratio = previousTime = previousRatio = startTime_ = 0;
}

void oxAnmCmdPlayBase::InitFromNode(const oxAnmGraphResource& from, const uint8_t* n) {
    oxAnmCmd::InitFromNode(from, n);
    // The play record starts at byte 28 of the node: mode at 0, the mode variable's name at 4,
    // flags at 36, start time at 40 and speed at 44. Flag bit 0 enables the start time and bit 1
    // the speed; without them the command starts at 0 and runs at 1.
    const uint8_t* record = n + 28;
    playMode = ResolvePlayMode(record);
    playFlags = CmdWord(record, 36);
    startTime_ = CmdFloat(record, 40);
    speed = (playFlags & 2) ? CmdFloat(record, 44) : 1.0f;
    time = (playFlags & 1) ? startTime_ : 0.0f;
    ratio = previousTime = previousRatio = 0;
}

float oxAnmCmdPlayBase::Step(const oxAnmCmdContext& context) {
    // Assignment rather than OR: the ended and wrap bits of the last frame are dropped, and the
    // evaluation that follows sets them afresh.
    state = kAnmCmdMarked;
    // A record key of -1 names no command: commands without an animation-set key (-1) follow words 0 and 2,
    // so that a layer's phase reaches them.
    const bool keyed = context.key != -1 && context.key == oxAnmGetCommandKey(this);
    const float phase = keyed ? context.keyedPhase : context.phase;
    const float step = keyed ? context.keyedStep : context.step;
    // Time only moves forward. With a zero or negative product both the current and the previous
    // values stay, so the previous pair still describes the last real advance. Example: time 1.0,
    // step 0.1 and speed 2 give time 1.2 and previousTime 1.0.
    if (step * speed > 0.0f) {
        previousTime = time;
        previousRatio = ratio;
        time += step * speed;
    }
    return phase;
}

bool oxAnmCmdPlayBase::GetParam(uint32_t key, oxAnmCmdParam& record) {
    if (NextSlotParam(*this, key, record)) return true;
    switch (key) {
        case kAnmParamGetAnimationCount:
            record.w[0] = AnimationCount();
            return true;
        case kAnmParamGetAnimation: {
            // The index arrives in w[0]. This check also keeps AnimationAt inside the entries that
            // were loaded, since the overrides do not test the index themselves.
            if (record.w[0] >= AnimationCount()) return false;
            uint32_t pair[2];
            record.address = AnimationAt(record.w[0], pair);
            record.w[2] = pair[0];
            record.w[3] = pair[1];
            return true;
        }
        case kAnmParamSeek: {
            // w[2] filters by animation-set key: all ones addresses any command, another value
            // only the command with that key. A mismatch returns false and changes nothing.
            const uint32_t seekKey = record.w[2];
            if (seekKey != 0xFFFFFFFFu && static_cast<int32_t>(seekKey) != oxAnmGetCommandKey(this))
                return false;
            previousTime = time;
            previousRatio = ratio;
            const float value = record.F(1);
            // The low byte of w[0] tells a ratio from a time in seconds. A ratio of 0.5 on a
            // length of 2 gives time 1.0; with flag bit 0 and a start time of 0.25 it ends at
            // 1.25. A seek by time leaves ratio as it was until the next evaluation.
            if (record.w[0] & 0xFF) {
                ratio = value;
                time = value * ModeLength();
            } else {
                time = value;
            }
            if (playFlags & 1) time += startTime_;
            return true;
        }
        case kAnmParamGetLength:
            record.SetF(0, ModeLength());
            return true;
        case kAnmParamGetPlayState: {
            // ModeLength reads playMode, so the mode is switched for a moment to measure both
            // lengths. It must be restored before w[2] is filled, or the record would report the
            // temporary mode.
            const uint32_t mode = playMode;
            playMode = 1;
            const float once = ModeLength();
            playMode = 0;
            const float loop = ModeLength();
            playMode = mode;
            record.SetF(0, once);
            record.SetF(1, loop);
            record.w[2] = playMode;
            record.SetF(3, time);
            record.SetF(4, ratio);
            record.SetF(5, previousTime);
            record.SetF(6, previousRatio);
            return true;
        }
        case kAnmParamSetSpeed:
            speed = record.F(0);
            // Raises the flag that marks the speed as explicitly set, as a node with its own speed
            // does.
            playFlags |= 2;
            return true;
        case kAnmParamGetPlayMode:
            record.w[0] = playMode;
            return true;
        case kAnmParamGetRatio:
            record.SetF(0, ratio);
            return true;
        case kAnmParamIsEnded:
            // Set for a loop inside its wrap span as well as for a finished play; the next key
            // reports the ended bit alone. Evaluation sets the ended bit together with the wrap
            // bit, so both keys answer 1 during a wrap.
            record.w[0] = (state & (kAnmCmdInWrap | kAnmCmdEnded)) ? 1 : 0;
            return true;
        case kAnmParamHasEndedOnce:
            record.w[0] = (state & kAnmCmdEnded) ? 1 : 0;
            return true;
        default:
            return false;
    }
}

void oxAnmCmdPlay::Reset() {
    oxAnmCmdPlayBase::Reset();
    animation = nullptr;
}

void oxAnmCmdPlay::InitFromNode(const oxAnmGraphResource& from, const uint8_t* n) {
    oxAnmCmdPlayBase::InitFromNode(from, n);
    animation = from.Resolve(n + 84);
}

float oxAnmCmdPlay::ModeLength() {
    if (!animation) return 0.0f;
    const oxAnmAnimation a{animation};
    return playMode == 0 ? a.LoopLength() : a.OnceLength();
}

const uint8_t* oxAnmCmdPlay::AnimationAt(uint32_t, uint32_t pair[2]) const {
    pair[0] = node ? CmdWord(node, 92) : 0;
    pair[1] = node ? CmdWord(node, 96) : 0;
    return animation;
}

void oxAnmCmdPlay::Evaluate(oxAnmCmdContext& context) {
    // Step comes first because it clears the state bits and advances time, which the player is
    // then evaluated at.
    const float phase = Step(context);
    oxAnmPlayer& player = oxAnmEvalState;
    if (animation && playMode <= 2) {
        if (playMode == 0) {
            player.Init(animation);
            player.Evaluate(time);
        } else if (playMode == 1) {
            player.InitOnce(animation);
            player.Evaluate(time);
        } else {
            player.InitOnce(animation);
            // In synchronized mode the position comes from the phase alone: phase 0.25 on a length
            // of 4 samples at 1.0. The time that Step accumulated is replaced by the player's
            // result below.
            player.Evaluate(player.length * phase);
        }
        oxAnmSampleIntoPose(player);
        // The player's own time is taken back, so the next Step continues from the position the
        // player settled on instead of from a sum that keeps growing.
        time = player.result.time;
        ratio = player.result.ratio;
        if (player.ended) state |= kAnmCmdEnded;
        if (player.inWrapSpan) state |= kAnmCmdInWrap | kAnmCmdEnded;
        context.written = 1;
    }
    // Published even when nothing was sampled, so later commands see this command's last ratio.
    context.ratio = ratio;
    EvaluateNext(context);
}

void oxAnmCmdPlay::SyncWith(const oxAnmCmd& other) {
    // The type check must come before the cast, since any command may be passed in. The play mode
    // and speed of this command stay as its own node set them.
    if (other.GetType() != 0) return;
    const auto& o = static_cast<const oxAnmCmdPlay&>(other);
    animation = o.animation;
    time = o.time;
    ratio = o.ratio;
    previousTime = o.previousTime;
    previousRatio = o.previousRatio;
}

void oxAnmCmdPlayWeighted::Reset() {
    oxAnmCmdPlayBase::Reset();
    count = 0;
    for (uint32_t i = 0; i < kAnmGraphMaxEntries; ++i) {
        weights[i] = 0;
        animations_[i] = nullptr;
    }
}

void oxAnmCmdPlayWeighted::InitFromNode(const oxAnmGraphResource& from, const uint8_t* n) {
    oxAnmCmdPlayBase::InitFromNode(from, n);
    const uint32_t entries = CmdWord(n, 84);
    // The count is clamped to the fixed arrays, while the offset of the weight records below uses
    // the node's full entry count, because the records follow all entries and not just the loaded
    // ones.
    count = static_cast<int32_t>(entries < kAnmGraphMaxEntries ? entries : kAnmGraphMaxEntries);
    for (int32_t i = 0; i < count; ++i)
        animations_[i] = from.Resolve(n + 88 + 16 * i);
    // Every weight is loaded here, constants included.
    uint32_t p = 88 + 16 * entries;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t type = CmdWord(n, p);
        if (type == 5)
            ReadFloatVar(n + p + 4, &weights[i]);
        else
            weights[i] = CmdFloat(n, p + 4);
        p += oxAnmWeightEntrySize(type);
    }
}

// Refreshes the weights bound to variables each frame; constants keep the value InitFromNode
// loaded. Records differ in size by type, so the walk has to step over constants too.
void oxAnmCmdPlayWeighted::ReadWeights() {
    uint32_t p = 88 + 16 * CmdWord(node, 84);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t type = CmdWord(node, p);
        if (type == 5) ReadFloatVar(node + p + 4, &weights[i]);
        p += oxAnmWeightEntrySize(type);
    }
}

// Weights need not add up to 1. Lengths 2 and 4 with weights 0.25 and 0.75 give (0.5 + 3) / 1 =
// 3.5. Entries without an animation count in neither sum, and a total of zero or less gives 0
// instead of a division by zero.
float oxAnmCmdPlayWeighted::WeightedLength() const {
    float sum = 0, weighted = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!animations_[i]) continue;
        const oxAnmAnimation a{animations_[i]};
        weighted += weights[i] * (playMode == 0 ? a.LoopLength() : a.OnceLength());
        sum += weights[i];
    }
    return sum > 0.0f ? weighted / sum : 0.0f;
}

float oxAnmCmdPlayWeighted::ModeLength() {
    return WeightedLength();
}

const uint8_t* oxAnmCmdPlayWeighted::AnimationAt(uint32_t i, uint32_t pair[2]) const {
    pair[0] = CmdWord(node, 88 + 16 * i + 8);
    pair[1] = CmdWord(node, 88 + 16 * i + 12);
    return animations_[i];
}

void oxAnmCmdPlayWeighted::Evaluate(oxAnmCmdContext& context) {
    const float phase = Step(context);
    // Must precede WeightedLength, which would otherwise mix with the weights of the last frame.
    ReadWeights();
    if (playMode == 2) {
        ratio = phase;
    } else {
        const float length = WeightedLength();
        // Nothing has any length: the play counts as ended at its start, and the divisions below
        // are avoided.
        if (length == 0.0f) {
            state |= kAnmCmdEnded;
            time = ratio = 0;
        } else if (time >= length) {
            if (playMode == 0) {
                // Wraps by remainder, so a step longer than a whole cycle still lands inside it.
                // With a length of 3.5, time 4.0 becomes 0.5 and ratio about 0.143.
                time = std::fmod(time, length);
                ratio = time / length;
            } else {
                state |= kAnmCmdEnded;
                time = length;
                ratio = 1.0f;
            }
        } else {
            ratio = time / length;
        }
    }
    oxAnmPlayer& player = oxAnmEvalState;
    for (int32_t i = 0; i < count; ++i) {
        if (!animations_[i]) continue;
        if (playMode == 0)
            player.Init(animations_[i]);
        else
            player.InitOnce(animations_[i]);
        // All animations are placed at the same ratio of their own length, which keeps clips of
        // different duration in step. Ratio 0.5 puts a clip of length 2 at 1.0 and one of length 4
        // at 2.0.
        player.Evaluate(ratio * player.length);
        // A clip of negligible weight is left out of the pose, yet it has been evaluated, so its
        // ended and wrap flags still count below.
        if (weights[i] > kAnmMinAnimationWeight) {
            context.written = 1;
            oxAnmSampleBlended(player, weights[i]);
        }
        if (player.ended) state |= kAnmCmdEnded;
        if (player.inWrapSpan) state |= kAnmCmdInWrap | kAnmCmdEnded;
    }
    context.ratio = ratio;
    state |= kAnmCmdMarked;
    EvaluateNext(context);
}

bool oxAnmCmdPlayWeighted::GetParam(uint32_t key, oxAnmCmdParam& record) {
    // One walk serves both queries. Only weights bound to variables are numbered, so constants
    // leave no gaps in the index; the reference returned is the name field inside the node.
    if (key == kAnmParamVariableCount || key == kAnmParamVariableRef) {
        uint32_t p = 88 + 16 * CmdWord(node, 84), found = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t type = CmdWord(node, p);
            if (type == 5) {
                if (key == kAnmParamVariableRef && found == record.w[0]) {
                    record.address = node + p + 4;
                    record.w[2] = 0x100;  // read, not written
                    return true;
                }
                ++found;
            }
            p += oxAnmWeightEntrySize(type);
        }
        if (key == kAnmParamVariableRef) return false;
        record.w[0] = found;
        return true;
    }
    return oxAnmCmdPlayBase::GetParam(key, record);
}

void oxAnmCmdPlayWeighted::SyncWith(const oxAnmCmd& other) {
    // Playback state is only taken from another weighted play; the check has to come before the
    // cast.
    if (other.GetType() != 1) return;
    const auto& o = static_cast<const oxAnmCmdPlayWeighted&>(other);
    playMode = o.playMode;
    time = o.time;
    ratio = o.ratio;
    previousTime = o.previousTime;
    previousRatio = o.previousRatio;
    count = o.count;
    for (int32_t i = 0; i < count; ++i)
        weights[i] = o.weights[i];
}

// ---- Composites -----------------------------------------------------------------------------------------

void oxAnmCmdComposite::Reset() {
    oxAnmCmd::Reset();
    children.clear();
}

bool oxAnmCmdComposite::GetParam(uint32_t key, oxAnmCmdParam& record) {
    if (key == kAnmParamChildCount) {
        // Slot 0 is the next link and slot i is child i - 1, so three children give four slots.
        // The child addresses point into the vector and become invalid when it is resized.
        record.w[0] = 1 + static_cast<uint32_t>(children.size());
        return true;
    }
    if (key == kAnmParamChildSlot) {
        const uint32_t slot = record.w[0];
        if (slot > children.size()) return false;
        record.address = slot == 0 ? &next : &children[slot - 1];
        return true;
    }
    return false;
}

void oxAnmCmdGroup::InitFromNode(const oxAnmGraphResource& from, const uint8_t* n) {
    oxAnmCmd::InitFromNode(from, n);
    // One empty slot per entry; Evaluate skips slots that stay empty.
    children.assign(CmdWord(n, 28), nullptr);
}

void oxAnmCmdGroup::Evaluate(oxAnmCmdContext& context) {
    state = kAnmCmdMarked;
    // Children run in order on the same context and the same current pose, so what one leaves in
    // the context is what the next one sees.
    for (oxAnmCmd* child : children)
        if (child) child->Evaluate(context);
    EvaluateNext(context);
}

void oxAnmCmdLayers::InitFromNode(const oxAnmGraphResource& from, const uint8_t* n) {
    oxAnmCmd::InitFromNode(from, n);
    const uint32_t m = CmdWord(n, 28);
    children.assign(m, nullptr);
    layers.resize(m);
    // Each layer takes 16 bytes in the node from byte 32, flags first and then weight. Flag bit 0
    // makes the layer additive; bit 1 makes its ratio the phase of what follows.
    for (uint32_t i = 0; i < m; ++i)
        layers[i] = {CmdWord(n, 32 + 16 * i), CmdFloat(n, 36 + 16 * i)};
}

// Being bound to the same node is not enough: the number of child slots has to match as well.
bool oxAnmCmdLayers::IsSameAs(const oxAnmCmd* other) const {
    return oxAnmCmd::IsSameAs(other) && other->GetType() == 8 &&
           static_cast<const oxAnmCmdLayers*>(other)->children.size() == children.size();
}

void oxAnmCmdLayers::Evaluate(oxAnmCmdContext& context) {
    state = kAnmCmdMarked;
    oxAnmPlayer& player = oxAnmEvalState;
    const uint32_t n = player.BoneCount();
    for (size_t i = 0; i < children.size(); ++i) {
        const bool additive = layers[i].flags & 1;
        oxAnmPose* pose = oxAnmAllocPose(n, nullptr);
        if (!pose) {
            if (!s_LayerPoolReported)
                g_oxAnimBase.Error("Animation: the pose pool is exhausted, a layer is skipped\n");
            s_LayerPoolReported = true;
            // A skipped layer does not evaluate its child either, so the animations below it do
            // not advance in this frame.
            continue;
        }
        // The starting content differs by kind: an additive layer begins from a reset pose, the
        // others from the bind table.
        if (additive)
            oxAnmPoseReset(*pose, n);
        else
            oxAnmPoseInitFrom(*pose, n, player.bindTable);
        // The child writes to whatever pose the shared player holds, so the layer's pose is
        // swapped in for the call. The old one must be back before the combining step, which works
        // on the player's current pose.
        oxAnmPose* previous = player.pose;
        player.pose = pose;
        if (children[i]) children[i]->Evaluate(context);
        // From here on, synchronized commands in later layers follow this layer's ratio. The
        // context is shared with the caller, so the change also outlasts this command.
        if (layers[i].flags & 2) context.phase = context.ratio;
        player.pose = previous;
        // Set again for each layer after its child has run, because a layers command nested in the
        // child leaves the mode at 1.
        player.blendMode = 2;
        // Without a previous pose there is nothing to combine with. The child has still been
        // evaluated, so its clocks move on, and the layer's pose is freed either way.
        if (layers[i].weight > kAnmMinLayerWeight && previous) {
            if (additive)
                oxAnmPoseAddAdditive(player, *pose, layers[i].weight);
            else
                oxAnmPoseBlend(player, *pose, layers[i].weight);
        }
        oxAnmFreePose(pose);
    }
    player.blendMode = 1;
    // A layers command ends its chain: its next link is compiled but not evaluated.
}

// ---- Compile-time commands ------------------------------------------------------------------------------

void oxAnmCmdSetVar::Assign() const {
    if (!node) return;
    const uint32_t k = CmdWord(node, 28);
    uint32_t p = 32;
    for (uint32_t i = 0; i < k; ++i) {
        // An assignment holds its type at 0, the name at 8 and the value at 40, and its total size
        // depends on the type. Order matters: a later assignment to the same name comes after the
        // earlier one.
        const uint32_t type = CmdWord(node, p);
        const VarName name(node + p + 8);
        const uint8_t* value = node + p + 40;
        switch (type) {
            case kAnmVarText: {
                char text[oxAnmVariable::kNameLength + 1];
                std::memcpy(text, value, oxAnmVariable::kNameLength);
                text[oxAnmVariable::kNameLength] = '\0';
                oxAnmSetVarText(name.text, text);
                break;
            }
            case kAnmVarInt1:
                oxAnmSetVar1(name.text, CmdWord(value, 0));
                break;
            case kAnmVarInt2:
                oxAnmSetVar2(name.text, CmdWord(value, 0));
                break;
            case kAnmVarFloat:
                oxAnmSetVar3(name.text, CmdFloat(value, 0));
                break;
            case kAnmVar64:
                oxAnmSetVar64(name.text, CmdWord(value, 0), CmdWord(value, 4));
                break;
            default:
                return;  // no size: nothing after it can be found
        }
        p += oxAnmAssignmentSize(type);
    }
}

void oxAnmCmdSetVar::Evaluate(oxAnmCmdContext& context) {
    state = kAnmCmdMarked;
    Assign();
    EvaluateNext(context);
}

const uint8_t* oxAnmCmdSwitch::MatchingChild(bool* matched) const {
    *matched = false;
    if (!node) return nullptr;
    // The three words are the number of conditions, the number of cases and the size of a case in
    // bytes. Conditions take 36 bytes each, a type and a name. A case holds an 8-byte child
    // reference and then one value per condition, packed by type.
    const uint32_t c = CmdWord(node, 28), k = CmdWord(node, 32), s = CmdWord(node, 36);
    const uint8_t* conditions = node + 40;
    const uint8_t* cases = conditions + 36 * c;
    for (uint32_t j = 0; j < k; ++j) {
        const uint8_t* entry = cases + static_cast<size_t>(s) * j;
        const uint8_t* at = entry + 8;
        bool holds = true;
        // Stops at the first failed condition. The value cursor is then left midway, which does no
        // harm because the next case starts from its own entry. With no conditions at all the
        // first case holds.
        for (uint32_t i = 0; i < c && holds; ++i) {
            const uint32_t type = CmdWord(conditions, 36 * i);
            const VarName name(conditions + 36 * i + 4);
            switch (type) {
                case kAnmVarText: {
                    const char* caseText = reinterpret_cast<const char*>(at);
                    // An asterisk at the start accepts any text, even when the variable does not
                    // exist, as no lookup is made.
                    if (caseText[0] != '*') {
                        const char* text = nullptr;
                        holds = oxAnmGetVarText(name.text, &text) && text &&
                                std::string_view(text) == std::string_view(caseText, strnlen(caseText, 64));
                    }
                    // Text values take 64 bytes whatever their length, so with a text and then an
                    // int condition the values lie at bytes 8 and 72 of the case.
                    at += 64;
                    break;
                }
                case kAnmVarInt2: {
                    uint32_t value;
                    holds = oxAnmGetVar(name.text, &value) && value == CmdWord(at, 0);
                    at += 4;
                    break;
                }
                case kAnmVar64: {
                    uint32_t pair[2];
                    holds = oxAnmGetVar64(name.text, pair) && pair[0] == CmdWord(at, 0) &&
                            pair[1] == CmdWord(at, 4);
                    at += 8;
                    break;
                }
                default:
                    break;  // types 1 and 3 take no room and always hold
            }
        }
        if (holds) {
            *matched = true;
            // The first match wins, so the order of cases is their priority. The child may still
            // be null here although matched is true.
            return resource ? resource->Resolve(entry) : nullptr;
        }
    }
    return nullptr;
}

void oxAnmCmdSwitch::Evaluate(oxAnmCmdContext& context) {
    state = kAnmCmdMarked;
    if (child) child->Evaluate(context);
    EvaluateNext(context);
}

bool oxAnmCmdSwitch::GetParam(uint32_t key, oxAnmCmdParam& record) {
    if (!node) return false;
    const uint32_t c = CmdWord(node, 28);
    if (key == kAnmParamVariableCount) {
        record.w[0] = c;
        return true;
    }
    if (key == kAnmParamVariableRef) {
        // Only the conditions' variables are listed; the names sit at byte 4 of each 36-byte
        // condition record.
        if (record.w[0] >= c) return false;
        record.address = node + 40 + 36 * record.w[0] + 4;
        record.w[2] = 0x100;
        return true;
    }
    return false;
}

// ---- Weights from variables -----------------------------------------------------------------------------

void oxAnmCmdWeightsFromVar::Reset() {
    oxAnmCmd::Reset();
    for (float& input : inputs)
        input = 0;
}

void oxAnmCmdWeightsFromVar::InitFromNode(const oxAnmGraphResource& from, const uint8_t* n) {
    oxAnmCmd::InitFromNode(from, n);
    // Runs once at binding so that the output variables already hold values before the first
    // Evaluate.
    Spread();
}

void oxAnmCmdWeightsFromVar::Spread() {
    const uint32_t in = CmdWord(node, 28), out = CmdWord(node, 32);
    const uint8_t* entries = node + 36;
    for (uint32_t i = 0; i < in && i < kAnmGraphMaxInOut; ++i) {
        const uint8_t* entry = entries + 40 * i;
        // Inputs and outputs share a 40-byte record: type at 0, name at 4 and constant at 36.
        // Inputs come first, then outputs, then the word that selects the method.
        if (CmdWord(entry, 0) == 5)
            ReadFloatVar(entry + 4, &inputs[i]);  // a missing variable keeps the previous value
        else
            inputs[i] = CmdFloat(entry, 36);
    }
    float outputs[kAnmGraphMaxInOut] = {};
    const uint32_t method = CmdWord(entries + 40 * (in + out), 0);
    if (method == 0 && out > 0) {
        // The spread expects x in [0, 1]; below 0 it would address an output before the first.
        float x = in > 0 ? inputs[0] : 0.0f;
        // Written as a negated comparison so that a NaN, which fails every comparison, also
        // becomes 0.
        if (!(x >= 0.0f)) x = 0.0f;
        // Staying below 1 keeps k under out - 1, so the second share has an output to go to. With
        // three outputs, x = 1 becomes 0.999: pos 1.998, k 1 and shares of about 0, 0.002 and
        // 0.998.
        if (x > 0.999f) x = 0.999f;
        // Splits a weight of 1 between two neighbouring outputs. With three outputs and x = 0.75,
        // pos is 1.5 and the outputs become 0, 0.5 and 0.5. A single output gets pos 0 and the
        // full weight.
        const float pos = x * static_cast<float>(out - 1);
        const auto k = static_cast<uint32_t>(std::floor(pos));
        const float f = pos - static_cast<float>(k);
        outputs[k] = 1.0f - f;
        if (k + 1 < out) outputs[k + 1] = f;
    }
    for (uint32_t o = 0; o < out && o < kAnmGraphMaxInOut; ++o)
        oxAnmSetVar3(VarName(entries + 40 * (in + o) + 4).text, outputs[o]);
}

void oxAnmCmdWeightsFromVar::Evaluate(oxAnmCmdContext& context) {
    // The variables are written before the next link is evaluated, so commands further down the
    // chain read this frame's weights.
    Spread();
    state = kAnmCmdMarked;
    EvaluateNext(context);
}

bool oxAnmCmdWeightsFromVar::GetParam(uint32_t key, oxAnmCmdParam& record) {
    if (NextSlotParam(*this, key, record)) return true;
    if (!node || (key != kAnmParamVariableCount && key != kAnmParamVariableRef)) return false;
    const uint32_t in = CmdWord(node, 28), out = CmdWord(node, 32);
    const uint8_t* entries = node + 36;
    uint32_t found = 0;
    for (uint32_t i = 0; i < in + out; ++i) {
        const bool output = i >= in;
        // Constant inputs are not numbered. With one variable input, one constant and three
        // outputs the count is 4, and index 1 is the first output.
        if (!output && CmdWord(entries + 40 * i, 0) != 5) continue;
        if (key == kAnmParamVariableRef && found == record.w[0]) {
            record.address = entries + 40 * i + 4;
            // Tells the direction of use: 0x1 for an output this command writes, 0x100 for an
            // input it reads.
            record.w[2] = output ? 0x1 : 0x100;
            return true;
        }
        ++found;
    }
    if (key == kAnmParamVariableRef) return false;
    record.w[0] = found;
    return true;
}

// ---- Bone weights ---------------------------------------------------------------------------------------

void oxAnmCmdBoneWeights::InitFromNode(const oxAnmGraphResource& from, const uint8_t* n) {
    oxAnmCmd::InitFromNode(from, n);
    list = from.Resolve(n + 28);
}

bool oxAnmCmdBoneWeights::GetParam(uint32_t key, oxAnmCmdParam& record) {
    return NextSlotParam(*this, key, record);
}

bool oxAnmCmdBoneWeights::IsSameAs(const oxAnmCmd* other) const {
    // The resolved list is compared too, so two commands on one node still differ when their
    // references led to different lists.
    return oxAnmCmd::IsSameAs(other) && other->GetType() == 12 &&
           static_cast<const oxAnmCmdBoneWeights*>(other)->list == list;
}

void oxAnmCmdBoneWeights::SyncWith(const oxAnmCmd& other) {
    if (other.GetType() == 12) list = static_cast<const oxAnmCmdBoneWeights&>(other).list;
}

void oxAnmCmdBoneWeights::Evaluate(oxAnmCmdContext& context) {
    // The rest of the chain runs first, so the weights are stored in the pose after those commands
    // have worked on it.
    EvaluateNext(context);
    state = kAnmCmdMarked;
    oxAnmPlayer& player = oxAnmEvalState;
    if (!list || !player.pose || !player.skeleton) return;
    // The list is a count word followed by 8 bytes per entry, so three entries make 28 bytes.
    const size_t bytes = 4 + 8 * static_cast<size_t>(CmdWord(list, 0));
    // Only after a successful read is the first weight copied to the slot just before the array,
    // so the pose's weights must have a valid element at index -1.
    if (oxAnmSkeleton{player.skeleton}.ReadBoneValues(list, bytes, player.pose->weights))
        player.pose->weights[-1] = player.pose->weights[0];
}
