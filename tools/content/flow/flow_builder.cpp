// Runs the smoke solver on a described volume and quantises its steady field into a flow file.
#include "tools/content/flow/flow_builder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/effects/smoke/fluid_precalc.h"
#include "game/effects/smoke/fluid_solver.h"

namespace {

// Stores the message, if the caller wants one, and returns false, so that a check can report and
// fail in a single return statement.
bool FlowFail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Shifts the bytes out low end first, so the file is the same on hosts of either byte order:
// 0x01020304 is stored as 04 03 02 01.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Copies the float's bits instead of converting its value, then lets Put32 order the bytes: 1.0 is
// stored as 00 00 80 3F.
void PutF(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}

// Numbers of an array member into out (count of them); false when absent with `required`, or malformed.
bool Numbers(const JsonValue& object, const char* key, int count, double* out, bool required,
             std::string* error) {
    const JsonValue* v = object.Find(key);
    // An absent optional member succeeds and leaves out as it was, so callers put the defaults
    // there first.
    if (!v) return !required || FlowFail(error, std::string("\"") + key + "\" is missing");
    if (!v->Is(JsonValue::Kind::kArray) || static_cast<int>(v->items.size()) != count)
        return FlowFail(
            error, std::string("\"") + key + "\" must be an array of " + std::to_string(count) + " numbers");
    for (int i = 0; i < count; ++i) {
        if (!v->items[i].Is(JsonValue::Kind::kNumber))
            return FlowFail(error, std::string("\"") + key + "\" must hold numbers only");
        // The JSON value keeps a number as text. One too large for a double, such as 1e999,
        // becomes infinity here and is refused below before it can reach the solver.
        out[i] = std::strtod(v->items[i].text.c_str(), nullptr);
        if (!std::isfinite(out[i]))
            return FlowFail(error, std::string("\"") + key + "\" must hold finite numbers");
    }
    return true;
}

// The single-number counterpart of Numbers, for optional members. On failure *out may already hold
// a non-finite value, so a caller has to give up when this returns false.
bool Number(const JsonValue& object, const char* key, double* out, std::string* error) {
    const JsonValue* v = object.Find(key);
    if (!v) return true;  // the default stays
    if (!v->Is(JsonValue::Kind::kNumber))
        return FlowFail(error, std::string("\"") + key + "\" must be a number");
    *out = std::strtod(v->text.c_str(), nullptr);
    if (!std::isfinite(*out)) return FlowFail(error, std::string("\"") + key + "\" must be finite");
    return true;
}

// Reads the box of a jet or an opening into *p, which is written only once its members have
// parsed. Without them the box sits at the origin with extents of 1 and no turn. With `rotation`
// false a "rotation" member is not looked at and the identity stays.
bool Placement(const JsonValue& item, SFluidPlacement* p, bool rotation, std::string* error) {
    double pos[3] = {0, 0, 0}, ext[3] = {1, 1, 1}, rot[4] = {0, 0, 0, 1};
    if (!Numbers(item, "position", 3, pos, false, error) || !Numbers(item, "extents", 3, ext, false, error))
        return false;
    if (rotation && !Numbers(item, "rotation", 4, rot, false, error)) return false;
    p->position = {static_cast<float>(pos[0]), static_cast<float>(pos[1]), static_cast<float>(pos[2]), 1};
    p->extents = {static_cast<float>(ext[0]), static_cast<float>(ext[1]), static_cast<float>(ext[2]), 0};
    Quat q = {static_cast<float>(rot[0]), static_cast<float>(rot[1]), static_cast<float>(rot[2]),
              static_cast<float>(rot[3])};
    // The dot product is the squared length, so this refuses quaternions shorter than about 1e-6,
    // whose direction normalising could not recover. Other lengths are accepted and scaled to 1.
    if (QuatDot(q, q) < 1e-12f) return FlowFail(error, "a rotation must not be zero");
    p->rotation = QuatNormalizedCopy(q);
    return true;
}

// Rounds value / scale to the nearest step and clamps it to 0 ... top. A scale of 0, which a field
// of equal speeds gives, yields 0 instead of a division by zero. With top 255 and scale 2 / 255, a
// direction part of 0.5 arrives as 1.5, gives 191.25 and is stored as 191.
uint32_t Quantise(float value, float scale, uint32_t top) {
    if (!(scale > 0.0f)) return 0;
    const float q = std::nearbyint(value / scale);
    return q <= 0.0f ? 0u : (q >= static_cast<float>(top) ? top : static_cast<uint32_t>(q));
}

}  // namespace

// Works in stages: check the description, set up the solver, run it, measure the speed range,
// group the fluid cells into runs, write. *out is first touched after the last check that can
// fail, so a failed build leaves it unchanged.
bool BuildFlowFile(const JsonValue& d, std::vector<uint8_t>* out, std::string* error, int32_t* framesRun) {
    if (!d.Is(JsonValue::Kind::kObject)) return FlowFail(error, "the description must be an object");
    double cells[3], size[3] = {1, 1, 1}, position[3] = {0, 0, 0}, gravity[3] = {0, 0, 0};
    double diffusion = 0, vorticity = 0, stepTime = 1.0 / 30, maxFrames = 500;
    if (!Numbers(d, "cells", 3, cells, true, error) || !Numbers(d, "size", 3, size, false, error) ||
        !Numbers(d, "position", 3, position, false, error) ||
        !Numbers(d, "gravity", 3, gravity, false, error) || !Number(d, "diffusion", &diffusion, error) ||
        !Number(d, "vorticity", &vorticity, error) || !Number(d, "stepTime", &stepTime, error) ||
        !Number(d, "maxFrames", &maxFrames, error))
        return false;
    // The checks run on the doubles, before the casts to int32_t below, so those casts lose
    // nothing.
    for (double c : cells)
        if (c < 2 || c > kFluidMaxCells || c != std::floor(c))
            return FlowFail(error, "\"cells\" must be whole numbers of 2 or more");
    // A product of doubles cannot wrap round as a 32-bit one could, so an oversized grid is caught
    // here.
    if (cells[0] * cells[1] * cells[2] > kFluidMaxCells) return FlowFail(error, "too many cells");
    for (double s : size)
        if (!(s > 0)) return FlowFail(error, "\"size\" must be positive");
    if (maxFrames < 1 || maxFrames > 100000) return FlowFail(error, "\"maxFrames\" must lie in 1 ... 100000");
    const JsonValue* hq = d.Find("highQuality");
    if (hq && !hq->Is(JsonValue::Kind::kBool))
        return FlowFail(error, "\"highQuality\" must be true or false");
    const bool high = hq && hq->boolean;

    SFluidGridDesc desc;
    // Rows 0 to 2 scale by the volume's size and row 3 moves to its position. The check for
    // positive sizes keeps the matrix invertible.
    desc.worldMatrix.r[0] = {static_cast<float>(size[0]), 0, 0, 0};
    desc.worldMatrix.r[1] = {0, static_cast<float>(size[1]), 0, 0};
    desc.worldMatrix.r[2] = {0, 0, static_cast<float>(size[2]), 0};
    desc.worldMatrix.r[3] = {static_cast<float>(position[0]), static_cast<float>(position[1]),
                             static_cast<float>(position[2]), 1};
    desc.sizeX = static_cast<int32_t>(cells[0]);
    desc.sizeY = static_cast<int32_t>(cells[1]);
    desc.sizeZ = static_cast<int32_t>(cells[2]);
    desc.diffusion = static_cast<float>(diffusion);
    desc.vorticity = static_cast<float>(vorticity);
    desc.gravity = {static_cast<float>(gravity[0]), static_cast<float>(gravity[1]),
                    static_cast<float>(gravity[2]), 0};
    desc.stepTime = static_cast<float>(stepTime);
    // With 1, the frame loop below can count one Update as one whole cycle.
    desc.amortization = 1;
    auto solver = std::make_unique<CFluidSolver>();
    if (!solver->Init(desc)) return FlowFail(error, "the solver could not be made for these cells");

    if (const JsonValue* solid = d.Find("solid")) {
        if (!solid->Is(JsonValue::Kind::kArray)) return FlowFail(error, "\"solid\" must be an array");
        for (const JsonValue& cell : solid->items) {
            if (!cell.Is(JsonValue::Kind::kArray) || cell.items.size() != 3)
                return FlowFail(error, "a solid cell must be [x, y, z]");
            int32_t at[3];
            for (int i = 0; i < 3; ++i) {
                const double v = std::strtod(cell.items[i].text.c_str(), nullptr);
                // Compared with the counts as doubles: on a side of 8 cells 7 passes, while 8, -1
                // and 2.5 are refused. MarkSolid therefore gets whole indices inside the grid.
                if (!cell.items[i].Is(JsonValue::Kind::kNumber) || v < 0 || v >= cells[i] ||
                    v != std::floor(v))
                    return FlowFail(error, "a solid cell lies outside the grid");
                at[i] = static_cast<int32_t>(v);
            }
            solver->MarkSolid(at[0], at[1], at[2]);
        }
    }
    // The solver is handed plain pointers, so each emitter lives in its own allocation: the vector
    // may grow and move its unique_ptrs without moving the emitters. The openings below are held
    // the same way.
    std::vector<std::unique_ptr<CFluidJetEmitter>> jets;
    if (const JsonValue* list = d.Find("jets")) {
        if (!list->Is(JsonValue::Kind::kArray)) return FlowFail(error, "\"jets\" must be an array");
        for (const JsonValue& item : list->items) {
            if (!item.Is(JsonValue::Kind::kObject)) return FlowFail(error, "a jet must be an object");
            SFluidPlacement p;
            double strength = 1;
            if (!Placement(item, &p, true, error) || !Number(item, "strength", &strength, error))
                return false;
            jets.push_back(std::make_unique<CFluidJetEmitter>());
            jets.back()->strength = static_cast<float>(strength);
            jets.back()->SetTransform(p);
            solver->AddEmitter(jets.back().get());
        }
    }
    std::vector<std::unique_ptr<CFluidOpening>> openings;
    if (const JsonValue* list = d.Find("openings")) {
        if (!list->Is(JsonValue::Kind::kArray)) return FlowFail(error, "\"openings\" must be an array");
        for (const JsonValue& item : list->items) {
            if (!item.Is(JsonValue::Kind::kObject)) return FlowFail(error, "an opening must be an object");
            SFluidPlacement p;
            if (!Placement(item, &p, false, error)) return false;
            openings.push_back(std::make_unique<CFluidOpening>());
            openings.back()->SetTransform(p);
            solver->AddOpening(openings.back().get());
        }
    }

    const float minCos = std::cos(5.0f * kPi / 180.0f);
    int32_t frames = 0;
    // Two cycles first, so that the steadiness test compares two computed fields.
    while (frames < static_cast<int32_t>(maxFrames)) {
        solver->Update(0);
        ++frames;
        if (frames >= 2 && solver->IsSteady(minCos, 0.01f)) break;
    }
    if (framesRun) *framesRun = frames;

    const CFluidSolver& s = *solver;
    const uint32_t top = high ? 65535u : 255u;
    // `any` lets the first fluid cell set both ends of the range. Starting from 0 would hold lo at
    // 0 and spend steps on speeds that do not occur. If every cell is solid both ends stay 0 and
    // no runs follow.
    float lo = 0, hi = 0;
    bool any = false;
    for (int32_t i = 0; i < s.cellCount; ++i) {
        if (s.latest[i].flags & kFluidSolid) continue;
        const Vec4& v = s.latest[i].velocity;
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        lo = any ? std::fmin(lo, speed) : speed;
        hi = any ? std::fmax(hi, speed) : speed;
        any = true;
    }
    const float speedBias = lo;
    // Spreads the steps over the speeds that occur. With speeds from 0.5 to 3.05 and top 255 a
    // step is 0.01, so a speed of 1.5 is stored as 100.
    const float speedScale = (hi - lo) / static_cast<float>(top);
    // The parts of a unit vector span -1 to 1, a width of 2 whatever the field holds.
    const float directionScale = 2.0f / static_cast<float>(top);

    struct Run {
        uint32_t first, count;
    };
    std::vector<Run> runs;
    // Cells are visited in index order, so a cell either extends the last run or opens a new one.
    // In a grid of 8 cells with 3 and 4 solid, the runs are {0, 3} and {5, 3}.
    for (int32_t i = 0; i < s.cellCount; ++i) {
        if (s.latest[i].flags & kFluidSolid) continue;
        if (!runs.empty() && runs.back().first + runs.back().count == static_cast<uint32_t>(i))
            ++runs.back().count;
        else
            runs.push_back({static_cast<uint32_t>(i), 1});
    }
    std::vector<uint8_t>& b = *out;
    b.clear();
    // The header is twelve 32-bit words, 48 bytes. The block offsets below start from
    // kFluidFileHeaderSize, so a change to these writes has to keep the two equal.
    Put32(b, static_cast<uint32_t>(s.sizeX));
    Put32(b, static_cast<uint32_t>(s.sizeY));
    Put32(b, static_cast<uint32_t>(s.sizeZ));
    PutF(b, speedBias);
    PutF(b, speedScale);
    PutF(b, directionScale);
    Put32(b, high ? 1 : 0);
    Put32(b, static_cast<uint32_t>(runs.size()));
    for (int i = 0; i < 4; ++i)
        Put32(b, 0);  // table position (worked out by the reader) and reserved
    // File offset of the first run's records, just behind the table. It grows by each run's bytes:
    // after a run of 3 cells in 4-byte records the next offset is 12 higher.
    uint32_t at = kFluidFileHeaderSize + static_cast<uint32_t>(runs.size()) * kFluidFileBlockSize;
    const uint32_t record = high ? 8 : 4;
    for (const Run& r : runs) {
        Put32(b, r.first);
        Put32(b, r.count);
        Put32(b, at);
        Put32(b, 0);
        at += r.count * record;
    }
    // The records follow in the same order as the table, which is what makes the offsets written
    // above true.
    for (const Run& r : runs)
        for (uint32_t i = r.first; i < r.first + r.count; ++i) {
            const Vec4& v = s.latest[i].velocity;
            const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // A still cell has no direction. Zeros avoid dividing by its speed and land in the
            // middle of the range.
            const float d[3] = {speed > 0 ? v.x / speed : 0, speed > 0 ? v.y / speed : 0,
                                speed > 0 ? v.z / speed : 0};
            uint32_t q[4];
            for (int c = 0; c < 3; ++c)
                q[c] = Quantise(d[c] + 1.0f, directionScale, top);
            q[3] = Quantise(speed - speedBias, speedScale, top);
            // Three direction parts, then the speed, in one byte each or two with the low byte
            // first. This gives the 4 or 8 bytes counted in `record`.
            for (uint32_t value : q) {
                b.push_back(static_cast<uint8_t>(value));
                if (high) b.push_back(static_cast<uint8_t>(value >> 8));
            }
        }
    return true;
}
