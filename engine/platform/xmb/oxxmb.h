// The data-tree library object. It keeps no state: data trees are read through oxXMBNode.
#pragma once

#include "engine/platform/oxlib.h"

class oxXMB : public oxLib {
  public:
    struct Config {};

    oxXMB();
    uint32_t Init() override { return 0; }
    void Term() override {}

    Config config;
};

class oxXMB_PC : public oxXMB {};

extern oxXMB_PC g_oxXMB;
