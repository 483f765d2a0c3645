// The demo scene makes the same device calls whichever backend draws it: the game runs once on the
// recording backend and once on OpenGL, each wrapped in the tracing device ("-gfx=trace:NAME"), and the two
// traces are compared call for call, every argument, object, data hash and result included.
//
// The two runs are the same game drawn at different speeds, so what depends on pace is set apart, each for
// its reason:
// - the banks load on other threads and the render thread makes its device objects as their parts arrive,
//   so how many frames go by between two creations, and so the order of the creations and the trace's
//   object numbers, follow the pace. Objects are therefore named by what made them: the creating call with
//   its arguments, data hashes and the names of the objects it was given, and its place among the objects
//   made by that same call (a texture's level by its texture and level, and so on). The creations are
//   compared as one sorted list, and the calls made on each object (its data writes and fetches) as a set,
//   each call once;
// - calls from other threads interleave with the device thread's as the threads happen to run: they are
//   compared as their own sequence;
// - how many frames are drawn while the bank loads and the scene fills depends on how fast frames go: the
//   frames before the first present are compared whole, and so is a stretch of frames once the scene is
//   complete: the OpenGL run's last frames that draw alike, found among the recording run's. Each render
//   frame draws one game frame (the two threads meet at the hand-shake), so the complete scene's frames,
//   its shadow map included, repeat alike in both runs, whatever their pace;
// - the quit leaves the level before the render thread stops: the frames drawn as the game shuts down (its
//   lights and their shadow gone) go on while the banks unload, as many as that takes. They are compared
//   after the stretch, a frame like the one before it counted once, without their creations (a variant
//   the shutdown frames use first may have been made earlier in the faster run), and only as many kinds
//   of them as the run that drew fewer drew (one whose banks unload at once draws only the first), and
//   without the skinned meshes' draws and the vertex constants (whether the quit's frame still poses the
//   actors follows where in the game frame the quit lands, and the constant ranges follow the draws);
// - values of shader constants that follow the game clock (the eye adaptation's blend over the frame time)
//   differ with the frame times: constant calls are compared by register and count, and most must still
//   agree in value too;
// - the demo's sparks number as many as the frames since their image was bound allow, which follows the
//   pace of the bank's loading: their strip's counts, and which of the display lists' two frame buffers
//   holds them, are set apart;
// - for the same reason, vertex data the game writes each frame (the sparks over the demo object)
//   differs: writes into discarded (dynamic) buffers are left out, and the data of a
//   buffer written in several frames is compared by its byte count in the object's calls and in the frames,
//   most writes agreeing in their bytes too; data written in one frame only (a loaded buffer) is compared
//   byte for byte (by its hash).
// - an actor whose mesh loses detail with distance draws through index buffers of its own (a dynamic pair
//   made as it is first drawn, filled at once from the mesh's indices). Some actors are drawn in a frame or
//   two only while the bank loads, and whether a run draws them follows its pace: those buffers are
//   compared as the set of distinct creations and calls, and how many each run made is bounded by the
//   pairs its progressive-mesh actors can make.
// Nothing the backend answers through pointers (capabilities, descriptions, pixels read back) is in a
// trace, so nothing below the interface needs setting apart. The comparison is checked against changed
// copies of the OpenGL trace: a dropped, reordered or changed call must be found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/game_run.h"
#include "support/outside_tools.h"

namespace zorva::test {
namespace {

constexpr uint32_t kTracePresents = 24;  // frames each run draws at least before it is told to stop
constexpr size_t kTraceStretch = 8;      // frames of the complete scene compared
constexpr uint32_t kTraceDiscard = 0x2000;

bool TraceIsPresent(const std::string& line) {
    return line.rfind("Present(", 0) == 0;
}

// The object a canonical line starts with ("{CreateTexture(...)/1}.GetSurfaceLevel(0) ...": the part in
// braces), empty for a device call.
std::string TraceObjectOf(const std::string& line) {
    if (line.empty() || line[0] != '{') return {};
    int depth = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        depth += line[i] == '{';
        depth -= line[i] == '}';
        if (depth == 0) return line.substr(0, i + 1);
    }
    return {};
}

// Names the trace's objects by what made them. The trace numbers an object by when it was first handed out;
// here it is named "{CALL/N}": the call that first handed it out (its arguments and the names of the objects
// in it, without its result) and N, its place among the objects handed out by that same call. Shaders and
// vertex declarations are named "{CALL}": those made from the same bytes are one and the same to a draw.
class TraceNames {
  public:
    // A call line without its thread mark, its objects named.
    std::string Rename(const std::string& call) {
        const size_t arrow = call.find(" -> #");
        if (arrow == std::string::npos) return Substitute(call);
        size_t end = arrow + 5;
        while (end < call.size() && std::isdigit(static_cast<unsigned char>(call[end])))
            ++end;
        const std::string made = Substitute(call.substr(0, arrow));
        const std::string number = call.substr(arrow + 5, end - (arrow + 5));
        auto named = names_.find(number);
        if (named == names_.end()) {
            // Shaders and declarations made from the same bytes are interchangeable, and which of them a
            // draw gets depends on the order the loads ran in: they share one name.
            const bool byContent = made.rfind("CreateVertexShader(", 0) == 0 ||
                                   made.rfind("CreatePixelShader(", 0) == 0 ||
                                   made.rfind("CreateVertexDeclaration(", 0) == 0;
            const std::string place = byContent ? "" : "/" + std::to_string(++made_[made]);
            named = names_.emplace(number, "{" + made + place + "}").first;
        }
        return made + " -> " + named->second + Substitute(call.substr(end));
    }

  private:
    std::string Substitute(const std::string& text) const {
        std::string out;
        for (size_t i = 0; i < text.size();) {
            size_t end = i + 1;
            while (text[i] == '#' && end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            if (end == i + 1) {
                out += text[i++];
                continue;
            }
            const auto named = names_.find(text.substr(i + 1, end - i - 1));
            out += named != names_.end() ? named->second : "{unnamed " + text.substr(i, end - i) + "}";
            i = end;
        }
        return out;
    }

    std::unordered_map<std::string, std::string> names_;  // trace number -> name
    std::unordered_map<std::string, uint32_t> made_;      // objects handed out so far by each call
};

struct TraceObjectCalls {
    std::set<std::string> calls;   // each distinct call made on the object, dynamic writes left out
    std::set<size_t> writeFrames;  // the frames in which its data was written
};

struct BackendTrace {
    std::vector<std::string> others;                  // other threads' calls, in their order
    std::vector<std::string> creations;               // every creation, sorted (the index copies apart)
    std::set<std::string> indexCopyCalls;             // the index copies' creations and calls, placeless
    size_t indexCopies = 0;                           // index copies made
    std::map<std::string, TraceObjectCalls> objects;  // by object
    std::vector<std::vector<std::string>> frames;     // the device thread's calls, up to each present
    std::vector<std::vector<size_t>> frameLines;      // where each frame's calls are in the trace's lines
};

std::vector<std::string> TraceLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(std::move(line));
    return lines;
}

// A lock with the discard flag: "{...}.Lock(0, 1008, 8192) = ok".
bool TraceIsDiscardLock(const std::string& line, size_t objectLength) {
    if (line.compare(objectLength, 6, ".Lock(") != 0) return false;
    unsigned offset = 0, size = 0, flags = 0;
    return std::sscanf(line.c_str() + objectLength, ".Lock(%u, %u, %u)", &offset, &size, &flags) == 3 &&
           (flags & kTraceDiscard) != 0;
}

bool TraceIsDataWrite(const std::string& line, size_t objectLength) {
    return line.compare(objectLength, 8, ".Unlock(") == 0 &&
           line.find("(data=", objectLength) != std::string::npos;
}

std::string TraceWithoutPlaces(const std::string& line);

// A progressive-mesh actor's index copy: a dynamic index buffer ("CreateIndexBuffer(12, 520, ...) -> #7")
// filled at once by a lock without flags ("#7.Lock(0, 12, 0) = ok") and its unlock with the bytes.
bool TraceIsIndexCopy(const std::vector<std::string>& lines, size_t n) {
    const std::string& line = lines[n];
    unsigned length = 0, usage = 0;
    const size_t arrow = line.find(" -> #");
    if (line.rfind("CreateIndexBuffer(", 0) != 0 || arrow == std::string::npos || n + 2 >= lines.size() ||
        std::sscanf(line.c_str(), "CreateIndexBuffer(%u, %u,", &length, &usage) != 2 || !(usage & 0x200))
        return false;
    const std::string object = line.substr(arrow + 4, line.find(' ', arrow + 4) - arrow - 4);
    return lines[n + 1] == object + ".Lock(0, " + std::to_string(length) + ", 0) = ok" &&
           lines[n + 2].rfind(object + ".Unlock(data=", 0) == 0;
}

BackendTrace TraceRead(const std::vector<std::string>& lines) {
    BackendTrace trace;
    TraceNames names;
    std::vector<std::string> frame;
    std::vector<size_t> frameLines;
    std::set<std::string> discarded;    // buffers locked with discard and not yet unlocked
    std::set<std::string> indexCopies;  // the index copies' names
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const bool other = !line.empty() && line[0] == '[';
        const size_t mark = other ? line.find("] ") : std::string::npos;
        const std::string call = names.Rename(mark != std::string::npos ? line.substr(mark + 2) : line);
        if (!other && TraceIsIndexCopy(lines, n)) {
            indexCopies.insert(call.substr(call.find(" -> ") + 4, call.rfind('}') - call.find(" -> ") - 3));
            trace.indexCopyCalls.insert(TraceWithoutPlaces(call));
            ++trace.indexCopies;
        } else if (call.rfind("Create", 0) == 0) {
            trace.creations.push_back(call);
        }
        if (const std::string object = TraceObjectOf(call); indexCopies.count(object) != 0) {
            trace.indexCopyCalls.insert(TraceWithoutPlaces(call));
        } else if (!object.empty()) {
            // A dynamic texture the processor fills (the water's heights) is written in the frames the
            // game's waves ran, which follow the pace each run reached: its locks are left out like the
            // discarding locks of the dynamic buffers.
            if (object.rfind("{CreateTexture(", 0) == 0 && object.find(", 512, ") != std::string::npos &&
                (call.compare(object.size(), 10, ".LockRect(") == 0 ||
                 call.compare(object.size(), 12, ".UnlockRect(") == 0))
                continue;
            if (TraceIsDiscardLock(call, object.size())) {
                discarded.insert(object);
                continue;
            }
            if (discarded.count(object) != 0 && call.compare(object.size(), 8, ".Unlock(") == 0) {
                discarded.erase(object);
                continue;
            }
            TraceObjectCalls& calls = trace.objects[object];
            calls.calls.insert(call);
            if (TraceIsDataWrite(call, object.size())) calls.writeFrames.insert(trace.frames.size());
        }
        if (other) {
            trace.others.push_back(call);
            continue;
        }
        frame.push_back(call);
        frameLines.push_back(n);
        if (TraceIsPresent(call)) {
            trace.frames.push_back(std::move(frame));
            trace.frameLines.push_back(std::move(frameLines));
            frame.clear();
            frameLines.clear();
        }
    }
    std::sort(trace.creations.begin(), trace.creations.end());
    return trace;
}

// A constant call, a scissor rectangle or a buffer (or dynamic texture) unlock with its values' hash masked:
// "SetPixelShaderConstantF(0, 16:*, 1) = ok", "SetScissorRect(16:*) = ok",
// "{CreateVertexBuffer(...)/1}.Unlock(data=864:*) = ok". A scissor rectangle bounds what moves (a particle
// system, a light's reach on screen), so like a constant it follows the game time each run reached.
// (Read by hand rather than with regular expressions: every line of both traces goes through here several
// times, and a regular expression costs many times more, most of all in a sanitized build.)
size_t TraceDigitsAt(const std::string& line, size_t at) {
    size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9')
        ++end;
    return end;
}

bool TraceIsHashDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string TraceMasked(const std::string& line) {
    size_t hash = std::string::npos;  // where the values' hash starts
    if (line.rfind("SetScissorRect(", 0) == 0) {
        const size_t at = std::string_view("SetScissorRect(").size();
        const size_t size = TraceDigitsAt(line, at);
        if (size > at && size < line.size() && line[size] == ':') hash = size + 1;
    } else if (line.rfind("Set", 0) == 0) {
        // SetVertexShaderConstantF(REGISTER, COUNT:HASH ... or the pixel shader's, of F, I or B.
        for (const std::string_view kind : {"SetVertexShaderConstant", "SetPixelShaderConstant"}) {
            if (line.rfind(kind, 0) != 0) continue;
            size_t at = kind.size();
            if (at + 1 >= line.size() || (line[at] != 'F' && line[at] != 'I' && line[at] != 'B') ||
                line[at + 1] != '(')
                break;
            const size_t reg = TraceDigitsAt(line, at + 2);
            if (reg == at + 2 || line.compare(reg, 2, ", ") != 0) break;
            const size_t count = TraceDigitsAt(line, reg + 2);
            if (count == reg + 2 || count >= line.size() || line[count] != ':') break;
            hash = count + 1;
        }
    } else if (line.rfind("{", 0) == 0) {
        // {OBJECT}.Unlock(data=SIZE:HASH: the last such place in the line that is followed by both. A
        // dynamic texture's level written by the processor (the water's heights, "{CreateTexture(W, H, 1,
        // 512, ...)}.UnlockRect(0, data=SIZE:HASH") follows the game time the same way.
        const bool dynamicTexture = line.rfind("{CreateTexture(", 0) == 0 &&
                                    line.find(", 512, ") != std::string::npos &&
                                    line.find("}.UnlockRect(0, data=") != std::string::npos;
        const std::string_view unlock = dynamicTexture ? "}.UnlockRect(0, data=" : "}.Unlock(data=";
        for (size_t at = line.rfind(unlock); at != std::string::npos && at > 0;
             at = line.rfind(unlock, at - 1)) {
            const size_t size = TraceDigitsAt(line, at + unlock.size());
            if (size > at + unlock.size() && size + 1 < line.size() && line[size] == ':' &&
                TraceIsHashDigit(line[size + 1])) {
                hash = size + 1;
                break;
            }
        }
    }
    if (hash == std::string::npos || hash >= line.size() || !TraceIsHashDigit(line[hash])) return line;
    size_t end = hash;
    while (end < line.size() && TraceIsHashDigit(line[end]))
        ++end;
    return line.substr(0, hash) + "*" + line.substr(end);
}

// Each "/N}" (an object's place among those its call made) as "/*}".
std::string TraceWithoutPlaces(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size();) {
        const size_t digits = line[i] == '/' ? TraceDigitsAt(line, i + 1) : i + 1;
        if (line[i] == '/' && digits > i + 1 && digits < line.size() && line[digits] == '}') {
            out += "/*}";
            i = digits + 1;
        } else {
            out += line[i++];
        }
    }
    return out;
}

// The demo's sparks: their number follows the game frames since their image was bound, and so the pace at
// which the bank loaded, and which of the display lists' two frame buffers a frame writes follows the frame
// count the same way. Their strip (4n vertices, 6n - 4 triangles) is compared without its counts, and a
// stream bound from one of the two buffers without the buffer's place.
bool TraceIsSparkStrip(const std::string& line) {
    unsigned vertices = 0, start = 0, triangles = 0;
    return std::sscanf(line.c_str(), "DrawIndexedPrimitive(5, 0, 0, %u, %u, %u)", &vertices, &start,
                       &triangles) == 3 &&
           vertices >= 8 && vertices % 4 == 0 && triangles == vertices / 4 * 6 - 4;
}

std::string TraceSparksMasked(const std::string& line) {
    if (TraceIsSparkStrip(line))
        return "DrawIndexedPrimitive(5, 0, 0, *, *, *)" + line.substr(line.find(')') + 1);
    // A strip drawn after the sparks in the frame's ring starts after them.
    unsigned vertices = 0, start = 0, triangles = 0;
    if (std::sscanf(line.c_str(), "DrawIndexedPrimitive(5, 0, 0, %u, %u, %u)", &vertices, &start,
                    &triangles) == 3)
        return "DrawIndexedPrimitive(5, 0, 0, " + std::to_string(vertices) + ", *, " +
               std::to_string(triangles) + ")" + line.substr(line.find(')') + 1);
    // The effects batch's triangle lists (the lasers) take their indices after the sparks' in the frame's
    // index ring: where they start follows the sparks' number. (A mesh's start is compared with its counts
    // and the buffers it is drawn from.)
    if (std::sscanf(line.c_str(), "DrawIndexedPrimitive(4, 0, 0, %u, %u, %u)", &vertices, &start,
                    &triangles) == 3)
        return "DrawIndexedPrimitive(4, 0, 0, " + std::to_string(vertices) + ", *, " +
               std::to_string(triangles) + ")" + line.substr(line.find(')') + 1);
    // The frame's ring of dynamic vertices: where a draw's vertices start in it follows how many sparks
    // were written before them, which follows when the demo effect started (as the bank's loading ended).
    if (line.rfind("SetStreamSource(0, {CreateVertexBuffer(2097152, 520, 0, 0, null)/", 0) == 0)
        return std::regex_replace(TraceWithoutPlaces(line), std::regex(R"(\}, \d+, )"), "}, *, ");
    // The water's two height textures take turns frame by frame: which one a frame samples follows the
    // count of frames the surface lived, without its place.
    if (line.rfind("SetTexture(", 0) == 0 && line.find("{CreateTexture(") != std::string::npos &&
        line.find(", 512, ") != std::string::npos)
        return TraceWithoutPlaces(line);
    // The display lists' two index buffers take turns frame by frame in the same way: which of them a
    // frame's triangle lists (the lasers' beams and combs) are drawn from follows the frame count.
    if (line.rfind("SetIndices({CreateIndexBuffer(524288, 520, 101, 0, null)/", 0) == 0)
        return TraceWithoutPlaces(line);
    return line;
}

// The first line where two frame sequences differ once constants are masked; empty when none does.
std::string TraceFirstDifference(const std::vector<std::vector<std::string>>& a,
                                 const std::vector<std::vector<std::string>>& b) {
    if (a.size() != b.size())
        return "frame counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t f = 0; f < a.size(); ++f) {
        for (size_t i = 0; i < std::max(a[f].size(), b[f].size()); ++i) {
            const std::string x = i < a[f].size() ? TraceSparksMasked(TraceMasked(a[f][i])) : "(none)";
            const std::string y = i < b[f].size() ? TraceSparksMasked(TraceMasked(b[f][i])) : "(none)";
            if (x != y)
                return "frame " + std::to_string(f) + " call " + std::to_string(i) + ": " + x + " | " + y;
        }
    }
    return {};
}

// The first difference between two sorted lists, or a line of one missing from the other.
std::string TraceListDifference(const char* what, const std::vector<std::string>& a,
                                const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(none)";
        const std::string y = i < b.size() ? b[i] : "(none)";
        if (x != y) return std::string(what) + " " + std::to_string(i) + ": " + x + " | " + y;
    }
    return {};
}

// Each object's calls, each once; the data of an object written in more than one frame masked.
std::vector<std::string> TraceObjectView(const BackendTrace& trace, const BackendTrace& other) {
    std::vector<std::string> view;
    for (const auto& [object, calls] : trace.objects) {
        const auto there = other.objects.find(object);
        const bool rewritten = calls.writeFrames.size() > 1 ||
                               (there != other.objects.end() && there->second.writeFrames.size() > 1);
        std::set<std::string> seen;
        for (const std::string& call : calls.calls)
            seen.insert(rewritten ? TraceMasked(call) : call);
        view.insert(view.end(), seen.begin(), seen.end());
    }
    return view;
}

size_t TraceDraws(const std::vector<std::string>& frame) {
    return size_t(std::count_if(frame.begin(), frame.end(), [](const std::string& line) {
        return line.rfind("DrawIndexedPrimitive(", 0) == 0 || line.rfind("DrawPrimitive(", 0) == 0;
    }));
}

// Where the last kTraceStretch frames that draw as many draws each end (one past the last of them): the
// complete scene, before the frames drawn as the game shuts down; 0 when no such frames are there.
size_t TraceStretchEnd(const BackendTrace& trace) {
    for (size_t end = trace.frames.size(); end >= kTraceStretch && end > 0; --end) {
        const size_t draws = TraceDraws(trace.frames[end - 1]);
        bool alike = draws > 0;
        for (size_t f = end - kTraceStretch; f < end && alike; ++f)
            alike = TraceDraws(trace.frames[f]) == draws;
        if (alike) return end;
    }
    return 0;
}

struct TraceComparison {
    std::string difference;   // the first difference found, empty when the traces agree
    size_t stretchStart = 0;  // where the OpenGL run's stretch is among the recording run's frames
    size_t draws = 0, constants = 0, sameValues = 0;
};

// Compares the OpenGL run's trace with the recording run's: creations, every object's calls, the other
// threads' calls, the first frame, a stretch of the complete scene and the frames drawn as the game shuts
// down. The first difference found, if any, is in the result.
// Drops the skinned meshes' draws from a frame drawn as the game shuts down: a group of calls from a
// shader change to the next render state that streams skinned vertices (52 bytes each). Whether the
// quit's frame still poses the animated actors follows where in the game frame the quit lands, so the
// first shutdown frame may draw all, some or none of them. The dropped calls are kept in `dropped`.
void TraceDropSkinnedGroups(std::vector<std::string>& frame, std::vector<std::string>& dropped) {
    std::vector<std::string> kept;
    size_t i = 0;
    while (i < frame.size()) {
        if (frame[i].rfind("SetVertexShader(", 0) != 0) {
            kept.push_back(frame[i++]);
            continue;
        }
        size_t end = i + 1;
        while (end < frame.size() && frame[end].rfind("SetRenderState(", 0) != 0 &&
               frame[end].rfind("SetVertexShader(", 0) != 0)
            ++end;
        const bool skinned = std::any_of(frame.begin() + i, frame.begin() + end, [](const std::string& line) {
            return line.rfind("SetStreamSource(0, ", 0) == 0 && line.find(", 52) = ok") != std::string::npos;
        });
        (skinned ? dropped : kept)
            .insert((skinned ? dropped : kept).end(), frame.begin() + i, frame.begin() + end);
        i = end;
    }
    // The device uploads vertex constants as ranges that follow what the previous draw left set, so
    // without those draws the next range may differ: the shutdown frames' vertex constants are not compared.
    const auto vertexConstant = [](const std::string& line) {
        return line.rfind("SetVertexShaderConstantF(", 0) == 0;
    };
    std::erase_if(kept, vertexConstant);
    std::erase_if(dropped, vertexConstant);
    frame = std::move(kept);
}

// A shutdown frame that drew other skinned meshes in one run than in the other is not the same frame: the
// device uploads only the pixel constants that changed, and the dropped draws leave theirs set (the
// skinned shader's block reaches registers the lights read later in the frame), so which registers a
// later draw uploads follows which of them drew. Such a pair is compared without its pixel constants.
void TraceDropPixelConstants(std::vector<std::string>& frame) {
    std::erase_if(frame,
                  [](const std::string& line) { return line.rfind("SetPixelShaderConstant", 0) == 0; });
}

// `indexCopyBound`: how many index copies a run may make (a pair for each progressive-mesh actor).
TraceComparison TraceCompare(const BackendTrace& recording, const BackendTrace& gl, size_t indexCopyBound) {
    TraceComparison result;
    auto fail = [&](std::string difference) {
        if (result.difference.empty()) result.difference = std::move(difference);
    };
    if (gl.frames.size() < kTraceStretch + 4 || recording.frames.size() < kTraceStretch + 4) {
        fail("too few frames: " + std::to_string(recording.frames.size()) + " and " +
             std::to_string(gl.frames.size()));
        return result;
    }
    if (gl.creations.empty()) fail("no creation in the OpenGL run");
    fail(TraceListDifference("creation", recording.creations, gl.creations));
    fail(TraceListDifference("index copy's creation or call",
                             {recording.indexCopyCalls.begin(), recording.indexCopyCalls.end()},
                             {gl.indexCopyCalls.begin(), gl.indexCopyCalls.end()}));
    for (const BackendTrace* trace : {&recording, &gl})
        if (trace->indexCopies % 2 != 0 || trace->indexCopies > indexCopyBound)
            fail(std::to_string(trace->indexCopies) + " index copies made, in pairs and at most " +
                 std::to_string(indexCopyBound));
    fail(TraceListDifference("object call", TraceObjectView(recording, gl), TraceObjectView(gl, recording)));
    fail(TraceListDifference("other thread's call", recording.others, gl.others));
    // The device's set-up and first frame.
    if (const std::string d = TraceFirstDifference({recording.frames[0]}, {gl.frames[0]}); !d.empty())
        fail("first frame: " + d);

    // The complete scene: the last frames of each run that draw alike. The OpenGL run's stretch of them is
    // found among the recording run's.
    const size_t end = TraceStretchEnd(gl);
    const size_t recordingEnd = TraceStretchEnd(recording);
    if (end == 0 || recordingEnd == 0) {
        fail("no " + std::to_string(kTraceStretch) + " frames that draw alike: at " +
             std::to_string(recordingEnd) + " and " + std::to_string(end));
        return result;
    }
    const std::vector<std::vector<std::string>> stretch(gl.frames.begin() + (end - kTraceStretch),
                                                        gl.frames.begin() + end);
    // The eye adaptation swaps its two targets each frame, and the runs need not stop on the same one of
    // them: in the stretch an object is told by the call that made it, not by its place among that call's.
    const auto placeless = [](std::vector<std::vector<std::string>> frames) {
        for (std::vector<std::string>& frame : frames)
            for (std::string& line : frame)
                line = TraceWithoutPlaces(line);
        return frames;
    };
    const std::vector<std::vector<std::string>> stretchPlaceless = placeless(stretch);
    size_t found = recordingEnd;
    for (size_t s = 0; s + kTraceStretch <= recordingEnd && found == recordingEnd; ++s) {
        const std::vector<std::vector<std::string>> candidate(recording.frames.begin() + s,
                                                              recording.frames.begin() + s + kTraceStretch);
        if (TraceFirstDifference(placeless(candidate), stretchPlaceless).empty()) found = s;
    }
    if (found == recordingEnd) {
        const size_t from = std::min(end, recordingEnd) - kTraceStretch;
        fail("the recording run never draws the OpenGL run's frames " + std::to_string(end - kTraceStretch) +
             "-" + std::to_string(end - 1) + "; against its frames from " + std::to_string(from) + ": " +
             TraceFirstDifference(placeless({recording.frames.begin() + from,
                                             recording.frames.begin() + from + kTraceStretch}),
                                  stretchPlaceless));
        return result;
    }
    // Then the frames drawn as the game shuts down, alike: the quit leaves the level, its lights and their
    // shadow go, and like frames follow while its banks unload, for as many frames as that takes (a frame
    // like the one before it is counted once). The two runs stop on either frame of the targets
    // the eye adaptation swaps each frame, so here an object is told only by the call that made it, not by
    // its place among the objects that call made.
    struct ClosingFrame {
        std::vector<std::string> calls;
        std::vector<std::string> skinned;  // the skinned meshes' calls, left out of `calls`
    };
    const auto closing = [](const std::vector<std::vector<std::string>>& frames, size_t from) {
        std::vector<ClosingFrame> out;
        for (size_t f = from; f < frames.size(); ++f) {
            std::vector<std::string> frame;
            for (const std::string& line : frames[f]) {
                // Which frame makes a shader variant the shutdown frames use first follows the pace too
                // (the creations themselves are compared as the sorted list).
                if (line.rfind("Create", 0) == 0) continue;
                frame.push_back(TraceWithoutPlaces(TraceMasked(line)));
            }
            std::vector<std::string> skinned;
            TraceDropSkinnedGroups(frame, skinned);
            if (out.empty() || out.back().calls != frame)
                out.push_back({std::move(frame), std::move(skinned)});
        }
        return out;
    };
    // The first of them is unlike the rest (the frame that leaves the level sets what the later ones keep);
    // a run whose banks unload within a frame draws only that one. So the run that drew fewer kinds of
    // them must have drawn the first of the other's, and at least one.
    const std::vector<ClosingFrame> closingRecordingDrawn = closing(recording.frames, recordingEnd);
    const std::vector<ClosingFrame> closingGlDrawn = closing(gl.frames, end);
    const size_t closingKinds = std::min(closingRecordingDrawn.size(), closingGlDrawn.size());
    std::vector<std::vector<std::string>> closingRecording, closingGl;
    for (size_t f = 0; f < closingKinds; ++f) {
        closingRecording.push_back(closingRecordingDrawn[f].calls);
        closingGl.push_back(closingGlDrawn[f].calls);
        if (closingRecordingDrawn[f].skinned != closingGlDrawn[f].skinned) {
            TraceDropPixelConstants(closingRecording.back());
            TraceDropPixelConstants(closingGl.back());
        }
    }
    // Both runs' counts when one drew none: the difference below names them.
    if (closingKinds == 0) {
        closingRecording.resize(closingRecordingDrawn.size());
        closingGl.resize(closingGlDrawn.size());
    }
    if (const std::string d = TraceFirstDifference(closingRecording, closingGl); !d.empty())
        fail("the frames drawn as the game shuts down: " + d);
    result.stretchStart = found;
    for (size_t f = 0; f < kTraceStretch; ++f) {
        result.draws += TraceDraws(stretch[f]);
        for (size_t i = 0; i < stretch[f].size(); ++i) {
            const std::string& line = stretch[f][i];
            if (TraceMasked(line) != line) {
                ++result.constants;
                result.sameValues += line == recording.frames[found + f][i];
            }
        }
    }
    return result;
}

// Runs the demo chapter on the tracing form of a backend until it has presented kTracePresents frames and
// its last frames draw alike (as many draws each: the scene is complete, however long that took).
GameRun TraceRunTraced(GameFolder& folder, const std::string& backend) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"trace:" + backend + "\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // The pool's waves follow the frames each run's physics stepped: at rest it is drawn the same way on
    // both.
    folder.SetIni("AtmoFXes", "WaterDyn", "0");
    // The chapter's fade-in darkens its first two seconds by the wall clock's time: the strip it blends
    // would differ with each run's pace, so the runs play without it.
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    // With the start zone off no camera of the chapter takes the view, which then stays where the chapter
    // starts it: the two runs draw the same scene however long each takes to reach it.
    std::string manifest =
        ReplaceOnce(GameFolder::DemoBankManifest(), R"({"name": "Props", "type": "UINT32", "value": 1})",
                    R"({"name": "Props", "type": "UINT32", "value": 0})");
    // The hero's idle takes turns with his standing clip, fading in and out over the frames compared: here
    // he keeps standing.
    manifest = ReplaceOnce(
        manifest,
        "{\"name\": \"WaitAnmList\", \"type\": \"WaitAnim\", \"array\": true, \"values\": [\n"
        "                              {\"children\": [{\"name\": \"RandomDurationToWaitMin\", \"type\": "
        "\"FLOAT\", \"value\": 3.0}, {\"name\": \"RandomDurationToWaitMax\", \"type\": \"FLOAT\", "
        "\"value\": 4.0}, {\"name\": \"IdAnim\", \"type\": \"SINT32\", \"value\": 1149}, {\"name\": "
        "\"RandomSpeedMin\", \"type\": \"FLOAT\", \"value\": 1.0}, {\"name\": \"RandomSpeedMax\", "
        "\"type\": \"FLOAT\", \"value\": 1.0}, {\"name\": \"NumberOfTimes\", \"type\": \"SINT32\", "
        "\"value\": 1}, {\"name\": \"RandomWeight\", \"type\": \"FLOAT\", \"value\": 1.0}]}]",
        "{\"name\": \"WaitAnmList\", \"type\": \"WaitAnim\", \"array\": true, \"values\": []");
    // The Cart turns a quarter round at the start of each lap of its loop, and the game camera that follows
    // it with it, so the frames of a turn would not repeat: here its loop keeps one orientation.
    manifest = ReplaceOnce(
        manifest,
        R"({"name": "QuatTimeArray_", "type": "FLOAT", "array": true, "values": [0.0, 1.0, 2.5, 3.5, 4.0, 12.0]},)",
        R"({"name": "QuatTimeArray_", "type": "FLOAT", "array": true, "values": [0.0, 12.0]},)");
    manifest = ReplaceOnce(
        manifest,
        R"("values": [0.0, 0.0, 0.0, 1.0, 0.0, 0.70710678, 0.0, 0.70710678, 0.0, 0.70710678, 0.0, 0.70710678, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]})",
        R"("values": [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]})");
    if (folder.BuildBank(manifest, "zorva.bnk") != 0)
        ADD_FAILURE() << "the demo bank could not be built with its start zone off";
    const std::filesystem::path path = folder / "trace.txt";
    RunOptions options;
    options.env = {{"ZORVA_GFX_TRACE", path.string()}};
    options.signal = SIGTERM;
    // Reads only what was added to the trace since the last look.
    struct Progress {
        std::ifstream reader;
        uint32_t draws = 0;              // in the frame being read
        bool sparks = false;             // the frame being read draws the demo's sparks
        std::vector<uint32_t> perFrame;  // draws of each presented frame
        std::vector<bool> sparksPerFrame;
    };
    auto progress = std::make_shared<Progress>();
    options.signalWhen = [path, progress] {
        Progress& p = *progress;
        if (!p.reader.is_open()) {
            p.reader.open(path);
            if (!p.reader.is_open()) return false;
        }
        std::string line;
        std::streampos good = p.reader.tellg();
        while (std::getline(p.reader, line)) {
            if (p.reader.eof()) break;  // a line still being written
            good = p.reader.tellg();
            p.draws += line.rfind("Draw", 0) == 0;
            p.sparks = p.sparks || TraceIsSparkStrip(line);
            if (TraceIsPresent(line)) {
                p.perFrame.push_back(p.draws);
                p.sparksPerFrame.push_back(p.sparks);
                p.draws = 0;
                p.sparks = false;
            }
        }
        p.reader.clear();
        p.reader.seekg(good);
        const size_t steady = kTraceStretch + 3;
        if (p.perFrame.size() < std::max<size_t>(kTracePresents, steady)) return false;
        // The scene is complete once its sparks are drawn too (their image binds with the bank's records).
        return std::all_of(p.perFrame.end() - steady, p.perFrame.end(),
                           [&](uint32_t draws) { return draws == p.perFrame.back(); }) &&
               std::all_of(p.sparksPerFrame.end() - steady, p.sparksPerFrame.end(), [](bool s) { return s; });
    };
    return folder.Run(options);
}

// The first line of the OpenGL trace in its frame `frame` that starts with `prefix` and is not the frame's
// first, as an index into its lines; the trace's size when there is none.
size_t TraceLineInFrame(const BackendTrace& trace, const std::vector<std::string>& lines, size_t frame,
                        const std::string& prefix) {
    for (size_t i = 1; i < trace.frameLines[frame].size(); ++i) {
        const size_t n = trace.frameLines[frame][i];
        if (lines[n].rfind(prefix, 0) == 0) return n;
    }
    return lines.size();
}

TEST(GameRunTrace, TheDemoSceneMakesTheSameDeviceCallsOnBothBackends) {
    GameFolder glFolder;
    const GameRun glRun = TraceRunTraced(glFolder, "gl");
    ZORVA_REQUIRE_OUTSIDE(glRun.RenderLogHas("CreateDevice() - gl device"),
                          "an OpenGL device (EGL on Mesa's surfaceless platform): " + glRun.Describe(),
                          "libegl-mesa0 and libgl1-mesa-dri");
    GameFolder recordingFolder;
    const GameRun recordingRun = TraceRunTraced(recordingFolder, "recording");
    for (const GameRun* run : {&glRun, &recordingRun}) {
        ASSERT_FALSE(run->timedOut) << run->Describe();
        EXPECT_EQ(run->exitCode, kNormal) << run->Describe();
    }
    const std::vector<std::string> glLines = TraceLines(glFolder / "trace.txt");
    const BackendTrace gl = TraceRead(glLines);
    const BackendTrace recording = TraceRead(TraceLines(recordingFolder / "trace.txt"));
    ASSERT_GE(gl.frames.size(), kTraceStretch + 4) << glRun.Describe();
    ASSERT_GE(recording.frames.size(), kTraceStretch + 4) << recordingRun.Describe();

    // Each progressive-mesh actor tells its detail's frames at the game's end.
    const size_t indexCopyBound =
        2 * std::max(glRun.LogLines("progressive-mesh detail driven on").size(),
                     recordingRun.LogLines("progressive-mesh detail driven on").size());
    ASSERT_GT(gl.indexCopies, 0u) << "the scene draws an actor through index copies";
    const TraceComparison same = TraceCompare(recording, gl, indexCopyBound);
    ASSERT_EQ(same.difference, "");
    // The stretch draws the scene, not an empty frame; most constants and buffer writes agree in value as
    // well.
    EXPECT_GE(same.draws, kTraceStretch * 10);
    EXPECT_GE(same.sameValues * 2, same.constants)
        << same.sameValues << " of " << same.constants << " constant calls and buffer writes agree";

    // What the comparison would find, were the OpenGL backend to drop, reorder or change a call: each case
    // changes a copy of its trace so, in a frame of the compared stretch or among the objects' calls.
    const size_t frame = TraceStretchEnd(gl) - kTraceStretch / 2;
    const size_t draw = TraceLineInFrame(gl, glLines, frame, "DrawIndexedPrimitive(");
    const size_t state = TraceLineInFrame(gl, glLines, frame, "SetRenderState(");
    const size_t target = TraceLineInFrame(gl, glLines, frame, "SetRenderTarget(");
    // The last frame of the complete scene and the first drawn as the game shuts down.
    ASSERT_LT(TraceStretchEnd(gl), gl.frames.size());
    const size_t lastDraw = TraceLineInFrame(gl, glLines, TraceStretchEnd(gl) - 1, "DrawIndexedPrimitive(");
    const size_t closingState = TraceLineInFrame(gl, glLines, TraceStretchEnd(gl), "SetRenderState(");
    ASSERT_LT(lastDraw, glLines.size());
    ASSERT_LT(closingState, glLines.size());
    ASSERT_LT(draw, glLines.size());
    ASSERT_LT(state, glLines.size());
    ASSERT_LT(target, glLines.size());
    // A buffer created after the first frame and filled at once as it is loaded (a lock without flags, then
    // the unlock with the bytes): changes to it are found by the creations and the objects' calls.
    size_t creation = glLines.size();
    for (size_t n = gl.frameLines[0].back() + 1; n + 2 < glLines.size() && creation == glLines.size(); ++n) {
        const size_t arrow = glLines[n].find(" -> #");
        if (glLines[n].rfind("CreateVertexBuffer(", 0) != 0 || arrow == std::string::npos) continue;
        const std::string object = glLines[n].substr(arrow + 4, glLines[n].find(' ', arrow + 4) - arrow - 4);
        if (glLines[n + 1].rfind(object + ".Lock(0, ", 0) == 0 &&
            glLines[n + 1].find(", 0) = ok") != std::string::npos &&
            glLines[n + 2].rfind(object + ".Unlock(data=", 0) == 0)
            creation = n;
    }
    const size_t fill = creation + 2;
    ASSERT_LT(creation, glLines.size());
    size_t copy = 0;
    while (copy < glLines.size() && !TraceIsIndexCopy(glLines, copy))
        ++copy;
    ASSERT_LT(copy, glLines.size());
    struct Change {
        const char* what;
        std::function<void(std::vector<std::string>&)> apply;
    };
    const Change changes[] = {
        {"a draw dropped", [&](std::vector<std::string>& l) { l.erase(l.begin() + std::ptrdiff_t(draw)); }},
        {"a draw of the scene's last frame dropped",
         [&](std::vector<std::string>& l) { l.erase(l.begin() + std::ptrdiff_t(lastDraw)); }},
        {"a render state changed as the game shuts down",
         [&](std::vector<std::string>& l) {
             l[closingState] = ReplaceOnce(l[closingState], ") = ok", "1) = ok");
         }},
        {"a draw and the state before it swapped",
         [&](std::vector<std::string>& l) { std::swap(l[draw], l[draw - 1]); }},
        {"a render state's value changed",
         [&](std::vector<std::string>& l) { l[state] = ReplaceOnce(l[state], ") = ok", "1) = ok"); }},
        {"a draw that failed",
         [&](std::vector<std::string>& l) { l[draw] = ReplaceOnce(l[draw], "= ok", "= 0x8876086c"); }},
        {"the render target bound changed",
         [&](std::vector<std::string>& l) {
             l[target] = std::regex_replace(l[target], std::regex(R"(#\d+\))"), "#1)");
         }},
        {"a created buffer's size changed",
         [&](std::vector<std::string>& l) {
             l[creation] = ReplaceOnce(l[creation], "CreateVertexBuffer(", "CreateVertexBuffer(1");
         }},
        {"a loaded buffer's bytes changed",
         [&](std::vector<std::string>& l) { l[fill] = ReplaceOnce(l[fill], ":", ":0"); }},
        {"an index copy's bytes changed",
         [&](std::vector<std::string>& l) { l[copy + 2] = ReplaceOnce(l[copy + 2], ":", ":0"); }},
        {"an index copy made again each frame",
         [&](std::vector<std::string>& l) {
             // A pair more in each frame, numbered past the trace's own objects; a short trace still
             // holds more than the run's bound, as any run of the game would.
             std::vector<std::string> made;
             const size_t pairs = std::max(gl.frames.size(), indexCopyBound / 2 + 1);
             for (size_t k = 0; k < 2 * pairs; ++k) {
                 const std::string object = "#" + std::to_string(900000 + k);
                 const std::string creation = l[copy].substr(0, l[copy].find(" -> #"));
                 const std::string length = creation.substr(18, creation.find(',') - 18);
                 made.push_back(creation + " -> " + object + " = ok");
                 made.push_back(object + ".Lock(0, " + length + ", 0) = ok");
                 made.push_back(object + l[copy + 2].substr(l[copy + 2].find(".Unlock(")));
             }
             l.insert(l.begin() + std::ptrdiff_t(copy), made.begin(), made.end());
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        std::vector<std::string> changed = glLines;
        change.apply(changed);
        EXPECT_NE(TraceCompare(recording, TraceRead(changed), indexCopyBound).difference, "");
    }
}

}  // namespace
}  // namespace zorva::test
