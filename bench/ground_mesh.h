// A level of 10 082 triangles for the benchmarks that cast into the world: a 72 x 72 vertex grid of 4 m
// cells (284 m a side, from the origin toward +x and +z) over a gently rolling ground of 10 cm bumps, so
// that rays and wheels meet real triangles' slopes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"

namespace bench {

struct GroundMesh {
    static constexpr int kGrid = 72;  // vertices a side: 71 x 71 quads
    static constexpr float kCell = 4.0f;

    static float Height(float x, float z) { return 0.1f * std::sin(x * 0.37f) * std::cos(z * 0.29f); }

    GroundMesh() {
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                const float x = static_cast<float>(i) * kCell, z = static_cast<float>(j) * kCell;
                vertices.push_back({x, Height(x, z), z, 0});
            }
        for (int j = 0; j + 1 < kGrid; ++j)
            for (int i = 0; i + 1 < kGrid; ++i) {
                const uint32_t a = static_cast<uint32_t>(j * kGrid + i), b = a + 1, c = a + kGrid, d = c + 1;
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
    }
    int Triangles() const { return static_cast<int>(indices.size() / 3); }
    std::vector<kit::Vector4> vertices;
    std::vector<uint32_t> indices;
};

inline const GroundMesh& Ground() {
    static const GroundMesh mesh;
    return mesh;
}

}  // namespace bench
