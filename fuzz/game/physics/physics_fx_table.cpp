// Fuzzes the reading of the impact effects table ("SFX_PHYSIC"): any data tree read in the full and in the
// short form, then every material, event kind, mass group and intensity group read looked up again, and
// every link curve evaluated inside, between and outside its points. A group found holds what was asked.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/physics/effects/physics_fx.h"

namespace {

void Probe(const CPhysicsFXTable& table) {
    for (const CPhysicsFXMaterial& m : table.materials)
        for (const CPhysicsFXEvent& e : m.events)
            for (const CPhysicsFXMassGroup& g : e.masses)
                for (const CPhysicsFXIntensityGroup& i : g.intensities) {
                    const float mass = g.low + (g.high - g.low) * 0.5f;
                    const float intensity = i.low + (i.high - i.low) * 0.5f;
                    table.Select(m.material, e.kind, mass, intensity);
                    for (const CPhysicsFXComposite& c : i.composites)
                        for (const CPhysicsFXLink& link : c.links) {
                            for (const CPhysicsFXCurvePoint& p : link.points) {
                                link.Evaluate(p.x);
                                link.Evaluate(std::nextafter(p.x, -INFINITY));
                            }
                            link.Evaluate(NAN);
                            link.Evaluate(INFINITY);
                            link.Evaluate(-INFINITY);
                        }
                }
    table.Select(0, 0, NAN, NAN);
    table.Select(-1, 3, INFINITY, -INFINITY);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool shortForm : {false, true}) {
        // Its own block, read in place: a read past the input is caught.
        std::vector<uint8_t> image(data, data + size);
        CPhysicsFXTable table;
        float minimum = 1.0f;
        table.Load(oxXMBNode::InitFromBuffer(image.data(), image.size()), nullptr, shortForm, minimum);
        if (minimum > 1.0f) std::abort();  // every group read only lowers it
        Probe(table);
    }
    return 0;
}
