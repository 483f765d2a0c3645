/*
 * Turns recorded device calls into data that can be built up, read back, compared and printed. The
 * chained methods of Call append one tagged Arg apiece to args_; a scalar's bits or a pointer sit
 * in the Arg itself, while a block of memory is copied into data_ and its Arg keeps the offset and
 * size. The At readers undo that packing, operator== compares two calls argument by argument, and
 * ToString builds the text that Describe and PrintTo reuse. CallLog::Count scans the logged calls
 * by id.
 */
#include <algorithm>
#include <bit>
#include <cstdio>
#include <ostream>

#include "compat/gfx/names.h"
#include "compat/gfx/recording.h"

namespace compat::gfx {

namespace {

// Indexed by the numeric CallId, so the order of COMPAT_GFX_RECORDED_CALLS has to match the values
// of the enumerators.
constexpr const char* kCallNames[] = {
#define COMPAT_GFX_CALL_NAME(name) #name,
    COMPAT_GFX_RECORDED_CALLS(COMPAT_GFX_CALL_NAME)
#undef COMPAT_GFX_CALL_NAME
};

Arg Scalar(ArgKind kind, uint32_t bits) {
    return Arg{kind, 0, bits};
}

}  // namespace

const char* CallName(CallId id) {
    const size_t index = static_cast<size_t>(id);
    return index < std::size(kCallNames) ? kCallNames[index] : "?";
}

Call& Call::U32(uint32_t value) {
    args_.push_back(Scalar(ArgKind::U32, value));
    return *this;
}

Call& Call::I32(int32_t value) {
    // The detour through uint32_t keeps sign extension out of the stored value: -1 is held as
    // 4294967295, and I32At narrows and casts it back to -1.
    args_.push_back(Scalar(ArgKind::I32, static_cast<uint32_t>(value)));
    return *this;
}

Call& Call::F32(float value) {
    args_.push_back(Scalar(ArgKind::F32, std::bit_cast<uint32_t>(value)));
    return *this;
}

Call& Call::Object(const void* object) {
    if (object == nullptr) {
        args_.push_back(Arg{ArgKind::Null, 0, 0});
    } else {
        args_.push_back(Arg{ArgKind::Object, 0, reinterpret_cast<uintptr_t>(object)});
    }
    return *this;
}

Call& Call::Bytes(const void* data, size_t size) {
    if (data == nullptr) {
        args_.push_back(Arg{ArgKind::Null, 0, 0});
        return *this;
    }
    // The offset is read before the insert below, so it marks where this block begins: after a
    // first block of 16 bytes, a second of 12 gets offset 16 and data_ ends at 28. An offset stays
    // right when data_ grows and moves, which a pointer would not.
    args_.push_back(Arg{ArgKind::Bytes, size, data_.size()});
    const auto* bytes = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), bytes, bytes + size);
    return *this;
}

uint32_t Call::U32At(size_t i) const {
    return static_cast<uint32_t>(ArgAt(i).value);
}

int32_t Call::I32At(size_t i) const {
    return static_cast<int32_t>(static_cast<uint32_t>(ArgAt(i).value));
}

float Call::F32At(size_t i) const {
    return std::bit_cast<float>(static_cast<uint32_t>(ArgAt(i).value));
}

const void* Call::ObjectAt(size_t i) const {
    const Arg& arg = ArgAt(i);
    return arg.kind == ArgKind::Object ? reinterpret_cast<const void*>(static_cast<uintptr_t>(arg.value))
                                       : nullptr;
}

// The span points into data_, so it holds only until the call is destroyed or another Bytes()
// makes data_ grow. An argument of another kind, null included, gives an empty span.
std::span<const uint8_t> Call::BytesAt(size_t i) const {
    const Arg& arg = ArgAt(i);
    if (arg.kind != ArgKind::Bytes) return {};
    return {data_.data() + arg.value, arg.size};
}

bool Call::operator==(const Call& other) const {
    if (id_ != other.id_ || args_.size() != other.args_.size()) return false;
    for (size_t i = 0; i < args_.size(); ++i) {
        const Arg& a = args_[i];
        const Arg& b = other.args_[i];
        if (a.kind != b.kind) return false;
        // Blocks are compared by length and content, since their value is only an offset. The
        // other kinds compare raw bits, so 0.0f and -0.0f differ while two NaNs with the same bits
        // are equal.
        if (a.kind == ArgKind::Bytes) {
            std::span<const uint8_t> x = BytesAt(i);
            std::span<const uint8_t> y = other.BytesAt(i);
            if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
        } else if (a.value != b.value) {
            return false;
        }
    }
    return true;
}

std::string ToString(const Call& call) {
    std::string text = CallName(call.id());
    text += '(';
    char buffer[48];
    for (size_t i = 0; i < call.ArgCount(); ++i) {
        if (i != 0) text += ", ";
        const Arg& arg = call.ArgAt(i);
        switch (arg.kind) {
            case ArgKind::U32:
                std::snprintf(buffer, sizeof buffer, "%u", call.U32At(i));
                break;
            case ArgKind::I32:
                std::snprintf(buffer, sizeof buffer, "%d", call.I32At(i));
                break;
            case ArgKind::F32:
                std::snprintf(buffer, sizeof buffer, "%gf", static_cast<double>(call.F32At(i)));
                break;
            case ArgKind::Object:
                std::snprintf(buffer, sizeof buffer, "@%p", call.ObjectAt(i));
                break;
            case ArgKind::Null:
                std::snprintf(buffer, sizeof buffer, "null");
                break;
            case ArgKind::Bytes:
                std::snprintf(buffer, sizeof buffer, "[%llu bytes]",
                              static_cast<unsigned long long>(arg.size));
                break;
        }
        text += buffer;
    }
    text += ')';
    return text;
}

std::string Describe(const Call& call) {
    std::string text = ToString(call);
    // Which argument holds the number, and which table names it.
    size_t at = 0;
    const char* (*name)(uint32_t) = nullptr;
    // The position has to follow the order in which the arguments were recorded: for
    // SetSamplerState, argument 0 is the sampler and argument 1 the state.
    switch (call.id()) {
        case CallId::SetRenderState:
        case CallId::GetRenderState:
            name = RenderStateName;
            break;
        case CallId::SetSamplerState:
        case CallId::GetSamplerState:
            at = 1;
            name = SamplerStateName;
            break;
        case CallId::SetTextureStageState:
        case CallId::GetTextureStageState:
            at = 1;
            name = TextureStageStateName;
            break;
        case CallId::CreateCubeTexture:
            at = 3;
            name = FormatName;
            break;
        case CallId::CreateTexture:
            at = 4;
            name = FormatName;
            break;
        case CallId::CreateVolumeTexture:
            at = 5;
            name = FormatName;
            break;
        case CallId::CreateIndexBuffer:
        case CallId::CreateRenderTarget:
        case CallId::CreateDepthStencilSurface:
        case CallId::CreateOffscreenPlainSurface:
            at = 2;
            name = FormatName;
            break;
        default:
            return text;
    }
    // A call with fewer arguments, or with another kind in that place, keeps its plain text, as
    // does a number the table has no name for.
    if (at >= call.ArgCount() || call.ArgAt(at).kind != ArgKind::U32) return text;
    if (const char* named = name(call.U32At(at))) {
        text += "  # ";
        text += named;
    }
    return text;
}

void PrintTo(const Call& call, std::ostream* os) {
    *os << ToString(call);
}

size_t CallLog::Count(CallId id) const {
    return static_cast<size_t>(
        std::count_if(calls_.begin(), calls_.end(), [id](const Call& call) { return call.id() == id; }));
}

}  // namespace compat::gfx
