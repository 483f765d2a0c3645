// Positional sound. A spatial source turns its position, velocity and cone, seen from the listener, into a
// gain factor (distance law and cone) and a pitch factor (Doppler), and mutes itself when that is not heard.
// A spatializer is a router of one input onto the five main speakers whose matrix column the game fills
// from directions; a cluster is a spatializer with a mono buffer of its own, under which the sources of one
// place are mixed and panned together.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/audio/router.h"
#include "engine/audio/source.h"

// The world point of a vector given in the listener's space.
oxAudioVector ListenerToWorld(const oxAudioListener& listener, const oxAudioVector& v);
// The listener made from a front and an up direction: right = front x up.
void SetListenerFrame(oxAudioListener& listener, const oxAudioVector& front, const oxAudioVector& up);

struct oxAudioSetupSpatial {
    float gain = 1.0f;
    float pitch = 1.0f;
    oxAudioListener listener;
    oxAudioVector position;
    uint8_t listenerRelative = 0;  // the position is already in the listener's space
    oxAudioVector velocity;
    float minimumDistance = 10.0f;
    float secondDistance = 500.0f;
    float maximumDistance = 500.0f;
    float gainAtMaximum = 0.0f;
    oxAudioVector coneDirection{0.0f, 0.0f, -1.0f, 0.0f};  // in the listener's space
    float innerConeAngle = 360.0f;                         // degrees, full angle
    float outerConeAngle = 360.0f;
    float outerConeGain = 0.0f;
    float dopplerFactor = 1.0f;
    float distanceCurve = 0.0f;  // 0 inverse distance, towards 1 a straight fall
};

// The listener-space position of a setup.
oxAudioVector RelativePosition(const oxAudioSetupSpatial& setup);
// The distance-and-cone gain and the Doppler pitch factor of a listener-space position.
float SpatialGain(const oxAudioVector& relative, const oxAudioSetupSpatial& setup);
float DopplerFactor(const oxAudioVector& relative, const oxAudioSetupSpatial& setup);

class oxAudioSourceBase : public oxAudioPipeEntry {
  public:
    // Game thread: takes the game setup into the mixing setup, updates it and sets the module's gain and
    // pitch from it.
    virtual void ApplySetup() {}
    // Set by the game when it gives the source up; the pipeline that holds the source frees it while mixing.
    std::atomic<uint8_t> release{0};
};

template <typename Setup>
class oxAudioSource : public oxAudioSourceBase {
  public:
    void ApplySetup() override {
        std::lock_guard<oxAudioMutexPC> guard(lock);
        mixingSetup = *gameSetupPointer;
        UpdateSetup(mixingSetup);
        gain = mixingSetup.gain;
        pitch = mixingSetup.pitch;
    }
    virtual bool UpdateSetup(Setup& /*setup*/) { return true; }

    Setup* gameSetupPointer = &gameSetup;
    Setup mixingSetup;
    Setup gameSetup;
};

class oxAudioSourceSpatial : public oxAudioSource<oxAudioSetupSpatial> {
  public:
    // Distance, cone and Doppler into the setup's gain and pitch; mutes the source when it is not heard.
    // False (nothing changed) while the source is stopped or paused.
    bool UpdateSetup(oxAudioSetupSpatial& setup) override;
    oxAudioVector relativePosition;
};

class oxAudioSpatializer : public oxAudioChannelRouter {
  public:
    oxAudioSpatializer();
};

class oxAudioCluster : public oxAudioSpatializer {
  public:
    oxAudioCluster();
    ~oxAudioCluster() override;
    oxAudioBuffer buffer{1};
    oxAudioVector position;
};

// Under the router's lock: every entry below the output and input counts becomes 0.
void ClearMatrix(oxAudioChannelRouter* router);
// Pans a direction (in the listener's space) into column `column`: each speaker keeps the larger of its
// entry and ((speaker . n - 1) x spread' + 1) x gain; a zero direction sounds on every speaker.
void AddDirection(oxAudioChannelRouter* router, const oxAudioVector& direction, float gain, float spread,
                  int32_t column = 0);
