/*
 * Plays single animations, blends, command graphs and expressions behind one interface, chosen by
 * a type number. An instance holds the time, ratio, flags and state, while the handlers are shared
 * objects without fields of their own. Init picks the handler, lets it set up, gets the timing and
 * only then converts between time and ratio; SetRatio and Advance move the instance and evaluate
 * it through Update. The animation handlers all work in the one player oxAnmEvalState, so what an
 * evaluation leaves there lasts only until the next.
 */
#include "engine/anim/graph/anm_macro.h"

#include <cstring>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_cmd.h"

namespace {

uint32_t MacroWord(const uint8_t* p, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

// Reads a native pointer stored in the data, so real addresses must already be in place there
// before a macro uses it.
const uint8_t* MacroPointer(const uint8_t* p, uint32_t offset) {
    const uint8_t* v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

bool Looping(const oxAnmMacroInstance& instance) {
    return instance.flags & kAnmMacroLoop;
}

// An animation list of a blend macro, with its values from the data or from the caller's array.
struct MacroList {
    // Without data the count stays 0, so loops over the list do nothing. A null caller array falls
    // back to the values in the data even when the flag is set.
    MacroList(const oxAnmMacroInstance& instance, uint32_t stride) : stride_(stride) {
        data_ = instance.data;
        if (!data_) return;
        count = MacroWord(data_, 8);
        if (count > kAnmMacroListMax) count = kAnmMacroListMax;
        if ((instance.flags & kAnmMacroCallerWeights) && instance.callerWords[1])
            caller_ = reinterpret_cast<const float*>(instance.callerWords[1]);
    }
    const uint8_t* Animation(uint32_t i) const { return MacroPointer(data_, kAnmMacroListHeader + 8 * i); }
    // Value `component` of entry i.
    float Value(uint32_t i, uint32_t component) const {
        // Values are interleaved by entry. The caller's array uses the same indexing, starting at
        // its first element.
        const uint32_t index = i * stride_ + component;
        if (caller_) return caller_[index];
        float v;
        // The values follow all stored pointers, so their start comes from the unclamped count in
        // the data, not from the count member. With 3 entries and a stride of 2, component 1 of
        // entry 1 has index 3 and lies 24 + 12 = 36 bytes after the list header.
        std::memcpy(&v, data_ + kAnmMacroListHeader + 8 * MacroWord(data_, 8) + 4 * index, 4);
        return v;
    }
    // Calls visit(i, weight, animation) for each entry that has an animation and a weight that counts.
    template <class Visit>
    void ForEachWeighted(Visit&& visit) const {
        for (uint32_t i = 0; i < count; ++i) {
            const float w = Value(i, 0);
            const uint8_t* animation = Animation(i);
            if (w > kAnmMacroMinWeight && animation) visit(i, w, animation);
        }
    }
    uint32_t count = 0;

  private:
    const uint8_t* data_ = nullptr;
    const float* caller_ = nullptr;
    uint32_t stride_;
};

// The player's ended and wrap flags as the instance's state bits 31 and 30.
void TakePlayerFlags(oxAnmMacroInstance& instance, const oxAnmPlayer& player) {
    if (player.ended) instance.state |= kAnmMacroEnded;
    if (player.inWrapSpan) instance.state |= kAnmMacroInWrapSpan;
}

void InitPlayer(oxAnmPlayer& player, const uint8_t* animation, bool loop) {
    if (loop)
        player.Init(animation);
    else
        player.InitOnce(animation);
}

// With no pose in the player the sampling is skipped, while the caller's timing work still goes
// on.
void SampleBlendedIfPose(oxAnmPlayer& player, float weight) {
    if (player.pose) oxAnmSampleBlended(player, weight);
}

// Weighted duration and wrap span over the weights (`component` of each entry).
void WeightedTiming(oxAnmMacroInstance& instance, uint32_t stride) {
    const MacroList list(instance, stride);
    float sum = 0, duration = 0, wrap = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint8_t* animation = list.Animation(i);
        if (!animation) continue;
        const float w = list.Value(i, 0);
        const oxAnmAnimation a{animation};
        sum += w;
        duration += w * (Looping(instance) ? a.LoopLength() : a.OnceLength());
        wrap += w * (a.LoopLength() - a.OnceLength());
    }
    instance.duration = sum > 0.0f ? duration / sum : 0.0f;
    instance.wrapSpan = sum > 0.0f ? wrap / sum : 0.0f;
}

// Gives every step an empty default, so a handler overrides just the ones it needs.
class MacroNothing : public oxAnmMacroInterface {
  public:
    void Setup(oxAnmMacroInstance&) override {}
    void ComputeTiming(oxAnmMacroInstance&) override {}
    void Evaluate(oxAnmMacroInstance&) override {}
};

class MacroPlayBase : public MacroNothing {
  public:
    void Setup(oxAnmMacroInstance& instance) override {
        // Set before the animation is looked up, so ComputeTiming is skipped even when there is
        // none; the duration then stays at the 0 that Init stored.
        instance.flags = (instance.flags & ~(1u << 30)) | kAnmMacroTimingFixed;
        const uint8_t* animation = Animation(instance);
        if (!animation) return;
        const oxAnmAnimation a{animation};
        instance.duration = Looping(instance) ? a.LoopLength() : a.OnceLength();
        instance.wrapSpan = a.LoopLength() - a.OnceLength();
    }
    // Works from the time and overwrites the instance's time and ratio with what the player
    // reports. BlendN goes the other way, from ratio to time, which is why Advance has to move
    // both.
    void Evaluate(oxAnmMacroInstance& instance) override {
        const uint8_t* animation = Animation(instance);
        if (!animation) return;
        oxAnmPlayer& player = oxAnmEvalState;
        InitPlayer(player, animation, Looping(instance));
        player.Evaluate(instance.time);
        if (player.pose) oxAnmSampleIntoPose(player);
        instance.time = player.result.time;
        instance.ratio = player.result.ratio;
        TakePlayerFlags(instance, player);
    }

  protected:
    virtual const uint8_t* Animation(const oxAnmMacroInstance& instance) const = 0;
};

class oxAnmMacroPlay final : public MacroPlayBase {
    const uint8_t* Animation(const oxAnmMacroInstance& instance) const override {
        return instance.data ? MacroPointer(instance.data, 8) : nullptr;
    }
};

// Here the data is the animation itself, not a record that points to one.
class oxAnmMacroPlay2 final : public MacroPlayBase {
    const uint8_t* Animation(const oxAnmMacroInstance& instance) const override { return instance.data; }
};

class oxAnmMacroBlendN final : public MacroNothing {
  public:
    void ComputeTiming(oxAnmMacroInstance& instance) override { WeightedTiming(instance, 1); }
    void Evaluate(oxAnmMacroInstance& instance) override {
        const MacroList list(instance, 1);
        oxAnmPlayer& player = oxAnmEvalState;
        const bool loop = Looping(instance);
        list.ForEachWeighted([&](uint32_t, float w, const uint8_t* animation) {
            InitPlayer(player, animation, loop);
            // Every entry is placed at the same fraction of its own length, which keeps animations
            // of different lengths in step.
            player.Evaluate(instance.ratio * player.length);
            SampleBlendedIfPose(player, w);
        });
        // The blend's own timing: the weighted loop length.
        player.length = instance.duration + (loop ? 0.0f : instance.wrapSpan);
        player.loopStart = 0;
        player.wrapSpan = instance.wrapSpan;
        player.playMode = loop ? 1 : 0;
        player.initialLength = player.length;
        player.Evaluate(player.length * instance.ratio);
        TakePlayerFlags(instance, player);
        instance.ratio = player.result.ratio;
        instance.time = instance.ratio * instance.duration;
    }
};

class oxAnmMacroBlendN1F final : public MacroNothing {
  public:
    // Nothing computes a duration for this macro, so it stays 0 and Advance leaves the ratio
    // alone.
    void Setup(oxAnmMacroInstance& instance) override { instance.flags |= kAnmMacroTimingFixed; }
    void Evaluate(oxAnmMacroInstance& instance) override {
        const MacroList list(instance, 1);
        oxAnmPlayer& player = oxAnmEvalState;
        list.ForEachWeighted([&](uint32_t, float w, const uint8_t* animation) {
            player.InitOnce(animation);
            // Each entry is taken at time 0, whatever the instance's time is.
            player.Evaluate(0.0f);
            SampleBlendedIfPose(player, w);
        });
        instance.state |= kAnmMacroEnded | kAnmMacroInWrapSpan;
        instance.time = player.result.time;
        instance.ratio = 1.0f;
    }
};

class oxAnmMacroBlendNR final : public MacroNothing {
  public:
    void Setup(oxAnmMacroInstance& instance) override { instance.flags |= kAnmMacroTimingFixed; }
    void Evaluate(oxAnmMacroInstance& instance) override {
        const MacroList list(instance, 1);
        oxAnmPlayer& player = oxAnmEvalState;
        for (uint32_t i = 0; i < list.count; ++i) {
            const uint8_t* animation = list.Animation(i);
            if (!animation) continue;
            player.InitOnce(animation);
            // The value is a position here, not a weight: 0.25 on a player length of 2.0 evaluates
            // at 0.5. That is why ForEachWeighted is not used; an entry with value 0 must still be
            // sampled, at its start.
            player.Evaluate(list.Value(i, 0) * player.length);
            // Each entry goes in at full weight, in list order.
            SampleBlendedIfPose(player, 1.0f);
        }
        // A static pose: it reports itself ended at once.
        instance.state |= kAnmMacroEnded | kAnmMacroInWrapSpan;
        instance.ratio = 1.0f;
        instance.time = 0.0f;
    }
};

class oxAnmMacroBlendNWR final : public MacroNothing {
  public:
    // Entries are pairs of weight and ratio; the stride of 2 makes the timing average read only
    // the weights.
    void ComputeTiming(oxAnmMacroInstance& instance) override { WeightedTiming(instance, 2); }
    void Evaluate(oxAnmMacroInstance& instance) override {
        const MacroList list(instance, 2);
        oxAnmPlayer& player = oxAnmEvalState;
        list.ForEachWeighted([&](uint32_t i, float w, const uint8_t* animation) {
            // Set up as looping whatever the instance's loop flag says.
            player.Init(animation);
            // A ratio of exactly 2.0 follows the instance.
            const float pairRatio = list.Value(i, 1);
            const float ratio = pairRatio == 2.0f ? instance.ratio : pairRatio;
            player.Evaluate(ratio * player.length);
            SampleBlendedIfPose(player, w);
        });
        // Time and ratio are not written back, so they keep what SetRatio or Advance stored.
        instance.state |= kAnmMacroEnded | kAnmMacroInWrapSpan;
    }
};

class oxAnmMacroCmdGraph final : public MacroNothing {
  public:
    // The data pointer is the address of a graph resource object, not of raw bytes, and the second
    // caller word is the graph that runs it. The caller owns both.
    void Setup(oxAnmMacroInstance& instance) override {
        auto* graph = reinterpret_cast<oxAnmCmdGraph*>(instance.callerWords[1]);
        if (instance.data && graph)
            graph->InitFromNode(*reinterpret_cast<const oxAnmGraphResource*>(instance.data), nullptr);
        instance.flags |= kAnmMacroTimingFixed;
    }
    void Evaluate(oxAnmMacroInstance& instance) override {
        auto* graph = reinterpret_cast<oxAnmCmdGraph*>(instance.callerWords[1]);
        if (!graph) return;
        oxAnmCmdContext context;
        context.phase = 0;
        // Copies the bits of the float unchanged; the word is not a converted integer.
        std::memcpy(&context.phaseWord, &instance.time, 4);
        // The step is the distance from the previous time, so it is 0 when Update evaluates
        // straight after Init.
        context.step = instance.time - instance.previousTime;
        context.ratio = 0;
        context.resultWord = 0;
        context.written = 0;
        context.keyedPhase = 0;
        std::memcpy(&context.keyedPhaseWord, &instance.time, 4);
        context.keyedStep = context.step;
        context.key = -1;
        graph->Evaluate(context);
    }
};

class oxAnmMacroExpressions final : public MacroNothing {
  public:
    void Setup(oxAnmMacroInstance& instance) override {
        auto* evaluator = reinterpret_cast<oxAnmExpressionEvaluator*>(instance.callerWords[1]);
        if (evaluator && instance.data) evaluator->SetData(instance.data);
        instance.flags |= kAnmMacroTimingFixed;
    }
    // Advances by the time moved since the last step. The duration of this macro stays 0, so
    // SetRatio puts the time back to 0: after reaching 1.5 that is a step of -1.5.
    void Evaluate(oxAnmMacroInstance& instance) override {
        auto* evaluator = reinterpret_cast<oxAnmExpressionEvaluator*>(instance.callerWords[1]);
        if (evaluator) evaluator->Advance(instance.time - instance.previousTime);
    }
};

class oxAnmMacroUser final : public MacroNothing {
  public:
    // From here on the instance calls the caller's object directly.
    void Setup(oxAnmMacroInstance& instance) override {
        // Without an object the instance stays on this handler, whose other steps do nothing.
        if (!instance.data) return;
        auto* own = reinterpret_cast<oxAnmMacroInterface*>(const_cast<uint8_t*>(instance.data));
        // Replaced before the object's own Setup runs. Init reads the macro pointer again
        // afterwards, so the object's ComputeTiming is called too, unless its Setup marks the
        // timing as fixed. The object must live as long as the instance uses it.
        instance.macro = own;
        own->Setup(instance);
    }
};

// One object of each kind serves all instances, since everything that differs between them is kept
// in the instance.
oxAnmMacroPlay s_Play;
oxAnmMacroBlendN s_BlendN;
oxAnmMacroBlendN1F s_BlendN1F;
oxAnmMacroBlendNR s_BlendNR;
oxAnmMacroBlendNWR s_BlendNWR;
oxAnmMacroPlay2 s_Play2;
oxAnmMacroCmdGraph s_CmdGraph;
oxAnmMacroExpressions s_Expressions;
oxAnmMacroUser s_User;

}  // namespace

oxAnmMacroInterface* oxAnmGetMacro(int32_t type) {
    switch (type) {
        case kAnmMacroPlay:
            return &s_Play;
        case kAnmMacroBlendN:
            return &s_BlendN;
        case kAnmMacroBlendN1F:
            return &s_BlendN1F;
        case kAnmMacroBlendNR:
            return &s_BlendNR;
        case kAnmMacroBlendNWR:
            return &s_BlendNWR;
        case kAnmMacroPlay2:
            return &s_Play2;
        case kAnmMacroCmdGraph:
            return &s_CmdGraph;
        case kAnmMacroExpressions:
            return &s_Expressions;
        case kAnmMacroUser:
            return &s_User;
        default:
            return nullptr;
    }
}

// Prepares the instance without evaluating it, so nothing is sampled until Update, SetRatio or
// Advance is called.
void oxAnmMacroInstance::Init(int32_t type, const uint8_t* macroData, uintptr_t word0, uintptr_t word1,
                              float value, bool valueIsRatio, uint32_t instanceFlags) {
    data = macroData;
    callerWords[0] = word0;
    callerWords[1] = word1;
    flags = instanceFlags;
    // Type -1 takes the type from the second word of the data; without data it stays -1.
    if (type == -1 && macroData) std::memcpy(&type, macroData + 4, 4);
    // A type without a handler leaves the macro pointer as it was.
    if (oxAnmMacroInterface* chosen = oxAnmGetMacro(type)) macro = chosen;
    // Cleared before Setup, because a handler writes a duration only when it has one to give.
    state = 0;
    duration = 0;
    wrapSpan = 0;
    if (macro) {
        macro->Setup(*this);
        if (!(flags & kAnmMacroTimingFixed)) macro->ComputeTiming(*this);
    }
    if (duration < 0) duration = 0;
    // The wrap span is the loop length minus the once length, so it would be negative for an
    // animation whose loop is the shorter.
    if (wrapSpan < 0) wrapSpan = 0;
    // Needs the final duration. With a duration of 2.0, a value of 0.5 gives time 1.0 when read as
    // a ratio, and ratio 0.25 when read as a time; a zero duration gives ratio 0.
    if (valueIsRatio) {
        ratio = value;
        time = value * duration;
    } else {
        time = value;
        ratio = duration > 0 ? value / duration : 0;
    }
    previousTime = time;
}

// Timing comes first so that evaluation uses the new duration, for example after the caller
// changed its weights. The previous time is left alone, so evaluating twice through this call
// repeats the same step in the graph and expression macros.
void oxAnmMacroInstance::Update(bool recomputeTiming, bool evaluate) {
    if (!macro) return;
    if (recomputeTiming && !(flags & kAnmMacroTimingFixed)) macro->ComputeTiming(*this);
    if (evaluate) {
        // Flags describe the latest evaluation only.
        state = 0;
        macro->Evaluate(*this);
    }
}

void oxAnmMacroInstance::SetRatio(float r) {
    ratio = r;
    previousTime = time;
    time = r * duration;
    Update(false, true);
}

void oxAnmMacroInstance::Advance(float seconds) {
    // The ratio stays as it is when there is no duration to divide by.
    if (duration > 0) ratio += seconds / duration;
    previousTime = time;
    time += seconds;
    Update(false, true);
    // Tested after Update, which clears the state and sets the wrap flag anew. With a duration of
    // 2.0 and a wrap span of 0.5 the limit is 1.5: a step from 1.4 into the span reports the
    // entry, the next one from 1.6 does not.
    if ((state & kAnmMacroInWrapSpan) && previousTime < duration - wrapSpan)
        state |= kAnmMacroEnteredWrapSpan;
}
