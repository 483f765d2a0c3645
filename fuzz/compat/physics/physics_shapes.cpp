// Fuzzes the physics kit's shape and body factories with the numbers physics data would hand them: any
// bytes read as a shape description (sizes, points, triangle indices, height samples, a mass and a
// transform), the body put on a ground in a world, stepped and hit by rays. Bad numbers must be refused
// by the factories, never reach the solver.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compat/physics/kit.h"

namespace {

// Input running out is not an error here. Every read past the end yields zero, so a short input
// still builds a shape and runs the whole sequence with zeros for the rest.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    float Float() {
        float f = 0;
        if (pos_ + 4 <= size_) std::memcpy(&f, data_ + pos_, 4);
        // The position moves on even when fewer than four bytes are left, so a partial tail is
        // dropped, not reread. With 6 bytes and pos_ at 4, this returns 0, pos_ becomes 8, and
        // later reads give 0 as well.
        pos_ += 4;
        return f;
    }
    uint32_t Word() {
        uint32_t w = 0;
        if (pos_ + 4 <= size_) std::memcpy(&w, data_ + pos_, 4);
        pos_ += 4;
        return w;
    }
    kit::Vector4 Vector() {
        // Declarators are evaluated in order, so x, y and z take successive words of the input.
        // The fourth component is always 0.
        const float x = Float(), y = Float(), z = Float();
        return {x, y, z, 0};
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Heights from the input itself.
class Samples : public kit::HeightFieldSampler {
  public:
    explicit Samples(std::vector<float> heights, int width) : heights_(std::move(heights)), width_(width) {}
    float GetHeight(int x, int z) const override {
        // Row by row: with width 3, x = 1 and z = 2 give index 7. An index beyond the samples
        // reads as height 0.
        const size_t i = static_cast<size_t>(z) * static_cast<size_t>(width_) + static_cast<size_t>(x);
        return i < heights_.size() ? heights_[i] : 0.0f;
    }

  private:
    std::vector<float> heights_;
    int width_;
};

// The first byte picks the kind. The result may be null; otherwise the caller holds a reference to
// release. sampler is set only for a height field, and the caller must delete it after everything
// that uses the shape.
kit::Shape* MakeShape(Reader& in, std::vector<float>& heights, Samples*& sampler) {
    switch (in.Byte() % 8) {
        case 0:
            return kit::CreateSphere(in.Float());
        case 1: {
            const kit::Vector4 a = in.Vector(), b = in.Vector();
            return kit::CreateCapsule(a, b, in.Float());
        }
        case 2: {
            const kit::Vector4 h = in.Vector();
            return kit::CreateBox(h, in.Float());
        }
        case 3: {
            const int count = in.Byte() % 16;
            std::vector<kit::Vector4> points;
            for (int i = 0; i < count; ++i)
                points.push_back(in.Vector());
            return kit::CreateConvexHull(points.data(), count, in.Float());
        }
        case 4: {
            const int vertices = in.Byte() % 12, triangles = in.Byte() % 8;
            std::vector<kit::Vector4> v;
            for (int i = 0; i < vertices; ++i)
                v.push_back(in.Vector());
            std::vector<uint32_t> idx;
            // Indices span 0 to 255 while there are at most 11 vertices, so out-of-range triangles
            // reach the factory, which has to refuse them.
            for (int i = 0; i < triangles * 3; ++i)
                idx.push_back(in.Byte());
            return kit::CreateMesh(v.data(), vertices, idx.data(), triangles);
        }
        case 5: {
            // Either side may be 0, which leaves no samples; the largest field is 8 by 8, or 64
            // heights.
            const int w = in.Byte() % 9, d = in.Byte() % 9;
            for (int i = 0; i < w * d; ++i)
                heights.push_back(in.Float());
            sampler = new Samples(heights, w);
            const float scale = in.Float(), lo = in.Float(), hi = in.Float();
            return kit::CreateHeightField(sampler, w, d, scale, lo, hi);
        }
        case 6: {
            // A convex list of a box and a placed copy, which the world takes as one convex piece.
            const kit::Vector4 h = in.Vector();
            kit::Shape* box = kit::CreateBox(h, in.Float());
            if (!box) return nullptr;
            kit::Shape* moved = kit::CreateConvexTransformShape(
                box, kit::Transform::Translation(in.Float(), in.Float(), in.Float()));
            // If the placed copy is refused, the box stands in for it and the list holds the same
            // child twice.
            kit::Shape* children[2] = {box, moved ? moved : box};
            kit::Shape* list = kit::CreateConvexList(children, nullptr, 2);
            if (moved) moved->RemoveReference();
            box->RemoveReference();
            return list;
        }
        default: {
            kit::Shape* child = kit::CreateSphere(0.5f);
            // A braced list is evaluated left to right, so the two words keep their input order.
            const uint32_t info[2] = {in.Word(), in.Word()};
            kit::Shape* children[2] = {child, child};
            kit::Shape* list = kit::CreateList(children, info, 1 + (in.Byte() & 1));
            child->RemoveReference();
            return list;
        }
    }
}

// Takes every convex list whole, so that its hull meets the ground.
class WholeLists : public kit::ConvexListFilter {
  public:
    kit::ConvexListCollisionType GetConvexListCollisionType(const kit::WorldObject&,
                                                            const kit::WorldObject&) const override {
        return kit::ConvexListCollisionType::kTreatAsNormal;
    }
};
// Static, because each world is given a pointer to it and must not outlive it.
const WholeLists s_wholeLists;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    kit::WorldInfo worldInfo;
    worldInfo.convexListFilter = &s_wholeLists;
    kit::World* world = kit::World::Create(worldInfo);
    kit::Shape* slab = kit::CreateBox({50, 1, 50, 0}, 0);
    kit::BodyInfo groundInfo;
    groundInfo.shape = slab;
    groundInfo.motionType = kit::kMotionFixed;
    groundInfo.mass = 0;
    groundInfo.transform = kit::Transform::Translation(0, -1, 0);
    kit::Body* ground = kit::Body::Create(groundInfo);
    world->AddBody(ground);
    ground->RemoveReference();
    slab->RemoveReference();
    std::vector<float> heights;
    Samples* sampler = nullptr;
    kit::Shape* shape = MakeShape(in, heights, sampler);
    if (shape) {
        kit::BodyInfo info;
        info.shape = shape;
        // Gives 1 to 8: a byte of 7 gives 8, and a byte of 8 wraps to 1.
        info.motionType = 1 + in.Byte() % 8;
        info.mass = in.Float();
        info.centerOfMass = in.Vector();
        info.inertia = in.Vector();
        info.transform = kit::Transform::Translation(in.Float(), in.Float(), in.Float());
        // A refused description gives null; the steps and the ray are then skipped, but the shape
        // and world are still released.
        if (kit::Body* body = kit::Body::Create(info)) {
            world->AddBody(body);
            body->SetLinearVelocity(in.Vector());
            for (int i = 0; i < 4; ++i)
                world->Step(1.0f / 60.0f);
            kit::RayInput ray;
            ray.from = {0, 50, 0, 1};
            ray.to = {0, -50, 0, 1};
            kit::AllRayCollector hits;
            world->CastRay(ray, hits);
            body->RemoveReference();
        }
        shape->RemoveReference();
    }
    // The world goes before the sampler, since a height field in it may still point to the
    // sampler. For other shapes sampler is null and the delete does nothing.
    world->RemoveReference();
    delete sampler;
    return 0;
}
