// Channel routers move the block of their first child into their parent's block through an 8 x 8 gain
// matrix; a channel adapter is a router whose matrix up- or down-mixes between two channel counts.
#pragma once

#include "engine/audio/module.h"

struct oxAudioChannelMap {
    int32_t inputCount = 0;
    int32_t outputCount = 0;
    float m[8][8] = {};  // m[output][input]
};

class oxAudioChannelRouter : public oxAudioModule {
  public:
    oxAudioChannelRouter(int32_t inputs, int32_t outputs);
    float* Process(oxAudioRenderContext& context) override;

    oxAudioChannelMap map;
};

class oxAudioChannelAdapter : public oxAudioChannelRouter {
  public:
    oxAudioChannelAdapter(int32_t inputs, int32_t outputs);
};
