// Particle images for the tests, written by the content tool's builder from their JSON form, and an
// instance with its own copy and particle buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/fx/particles/prt_effect.h"
#include "engine/fx/particles/prt_kernels.h"
#include "engine/fx/particles/prt_manager.h"
#include "engine/platform/jobs/framework.h"
#include "engine/platform/jobs/task.h"
#include "tools/content/graphics/particle_image.h"
#include "tools/content/json.h"

namespace zorva::test {

// An image on an 8-byte boundary.
struct PrtImage {
    std::vector<uint64_t> words;
    size_t size = 0;
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    void Assign(const std::vector<uint8_t>& bytes) {
        size = bytes.size();
        words.assign(size / 8 + 2, 0);
        std::memcpy(words.data(), bytes.data(), size);
    }
};

inline PrtImage MakePrtImage(const std::string& json) {
    JsonValue source;
    std::string error;
    EXPECT_TRUE(ParseJson(json, &source, &error)) << error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(BuildParticleImage(source, &bytes, &error)) << error;
    PrtImage image;
    image.Assign(bytes);
    return image;
}

// One system of one emitter, one modifier and one renderer; `emitter`, `modifier`, `renderer` and
// `system` are spliced into their records.
inline std::string PrtJson(const std::string& system, const std::string& emitter,
                           const std::string& modifier = "",
                           const std::string& renderer = "\"mode\": 1, \"material\": 0, \"stretch\": 1") {
    return std::string("{\"capacity\": 64, \"materials\": [\"0x4D415400000000D1\"], \"systems\": [{") +
           system + (system.empty() ? "" : ", ") +
           "\"emitters\": [0], \"modifiers\": [0], \"renderers\": [0]}], \"emitters\": [{" + emitter +
           "}], \"modifiers\": [{" + modifier + "}], \"renderers\": [{" + renderer + "}]}";
}

// The demo's sparks, as the demo bank has them.
inline const char* DemoSparksJson() {
    return R"({"capacity": 64, "materials": ["0x4D415400000000D1"],
      "systems": [{"gravity": [0, -0.5, 0], "seed": 1234, "physics": 1, "timeScale": 1,
                   "emitters": [0], "modifiers": [0], "renderers": [0]}],
      "emitters": [{"matrix": [0.3, 0, 0, 0, 0, 0.3, 0, 0, 0, 0, 0.3, 0, 0.45, 0.95, 0.35, 1],
                    "worldSpace": 1, "shape": 2, "modeByte": 32, "rate": 20,
                    "speed": [0.4, 0.1], "spreadAngle": [0.5, 0.3], "lifetime": [1.5, 0.3],
                    "colour": [255, 230, 40, 255], "size": 0.3, "sizeSpread": 0.03, "mass": 1}],
      "modifiers": [{"operations": 96, "dragCoefficient": 0.5, "curves": [
          {"field": "alpha", "from": 255, "to": 0}, {"field": "green", "from": 230, "to": 150},
          {"field": "width", "from": 64, "to": 255}, {"field": "height", "from": 64, "to": 255}]}],
      "renderers": [{"mode": 1, "material": 0, "stretch": 1}]})";
}

// Every emitter shape family, a trigger that starts a second emitter on the first one's new particles,
// forces, emitter drag, renderer follow, curves on every input, a texture sheet, sorting and rotation.
inline const char* RichJson() {
    return R"({"capacity": 200, "materials": ["0x4D415400000000D1", "0x1"],
 "systems": [{"gravity": [0, -1, 0], "seed": 7, "emitters": [0, 1], "modifiers": [0, 1], "triggers": [0],
              "renderers": [0, 1]}],
 "emitters": [{"shape": 1, "modeByte": 49, "rate": 30, "speed": [1, 0.5], "lifetime": [1, 0.5],
               "lifetimeDistribution": 3, "speedDistribution": 2, "spreadAngle": [0.4, 0.1], "recycle": 1},
              {"shape": 9, "modeByte": 17, "rate": 60, "speed": [0.5, 0.1], "lifetime": [0.5, 0.1],
               "followMode": 2, "spreadAlongMove": 1}],
 "modifiers": [{"operations": 1577, "dragCoefficient": 0.3, "swirl": [0, 1, 0], "acceleration": [0.5, 0, 0],
                "dragLimits": 1, "dragStrength": 0.5, "dragAgeLimit": 1, "followDuration": 0.5,
                "curves": [{"field": "size", "input": "distance", "divisor": 2, "from": 0.1, "to": 1},
                           {"field": "red", "input": "distanceXZ", "from": 255, "to": 0}]},
               {"operations": 64, "curves": [{"field": "alpha", "from": 255, "to": 0}]}],
 "triggers": [{"targetKind": 1, "event": 1, "countdown": 2, "reload": 3, "duration": 0.5, "targets": [1]}],
 "renderers": [{"mode": 3, "material": 0, "blendFlags": 2, "sheet": [4, 4], "firstFrame": [1, 3],
                "frameCount": [4, 2], "frameRate": [8, 0], "pingPong": 1, "direction": 2,
                "rotationMode": 2, "angle": [0.1, 0.5], "spin": [1, 2], "geometryFlags": 19, "stretch": 1.5},
               {"mode": 1, "material": 1, "blendFlags": 1, "rotationMode": 0, "spin": [1, 1]}]})";
}

// A bound instance of an image: its own copy and a particle buffer of `capacity` slots.
struct PrtInstance {
    PrtImage copy;
    std::vector<oxPrtParticle> particles;
    oxPrtEffect effect;

    bool Bind(PrtImage& image, int32_t capacity = 64) {
        copy.words = image.words;
        copy.size = image.size;
        if (!effect.Bind(copy.Bytes(), copy.size, image.Bytes())) return false;
        particles.assign(size_t(capacity) * 2, oxPrtParticle{});
        effect.SetParticleBuffer(particles.data(), capacity);
        return true;
    }
    void Update(float dt) {
        oxPrtEffect::SetCurrent(&effect);
        effect.Update(dt);
        oxPrtEffect::SetCurrent(nullptr);
    }
    oxPrtSystem& System() { return effect.System(0); }
    oxPrtEmitter& Emitter() { return effect.Emitter(0); }
};

// The framework with its workers and the particle manager's eight jobs, for the tests that split work.
class PrtJobs {
  public:
    PrtJobs() {
        static oxBuiltInTask& task = oxParticlesManager::BuiltInTask();
        RegisterBuiltInTask(&task);
        framework_ = std::make_unique<oxFwPCXenonFrameworkLib>();
        framework_->processAffinityMask = 0xF;
        framework_->SetProcessorFilter(0xF);
        static_cast<void>(framework_->Init());
        ready_ = oxParticlesManager::CreateJobs();
    }
    ~PrtJobs() {
        oxParticlesManager::DestroyJobs();
        framework_->Term();
    }
    bool Ready() const { return ready_; }

  private:
    std::unique_ptr<oxFwPCXenonFrameworkLib> framework_;
    bool ready_ = false;
};

}  // namespace zorva::test
