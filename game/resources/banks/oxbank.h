// The bank library's record. Its start-up is only the initialised mark.
#pragma once

#include "engine/platform/oxlib.h"

class oxBank : public oxLib {
  public:
    oxBank() : oxLib("oxBank", 0, 0, 5, "May  5 2008", "12:44:00") {}
    uint32_t Init() override;
    void Term() override;

    bool initialised = false;
};

extern oxBank g_oxBank;
