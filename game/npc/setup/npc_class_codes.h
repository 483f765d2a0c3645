// The class codes of the NPC entities, behaviours and messages. Every code is looked up in the built class
// registries after start-up; a code not found is named as an error, so a class that loses its explicit
// registration is seen at once. Classes of the tables that are not built yet are registered here as
// descriptors without a factory: their code is found, nothing is made of it.
// Main thread only.
#pragma once

#include <cstdint>

struct CNpcClassCodeCheck {
    int32_t entityClasses = 0;        // codes found in the entity class registry
    int32_t behaviorClasses = 0;      // ... in the behaviour class registry
    int32_t messageClasses = 0;       // ... in the message class registry
    int32_t missing = 0;              // codes of the tables found in none
    int32_t abstractWithFactory = 0;  // abstract families that could make an object
};

// The not-yet-built classes' descriptors, the 'TREV' and 'TSEV' messages and the script handler name
// "OnMsgTriggerScenaricEvent". Called once from start-up, before the registries are built.
void RegisterNpcSetupClasses();

// Looks every code up (after the registries are built), logs "NPC class codes: %d entity, %d behaviour,
// %d message classes" and an error for each code not found or each abstract family with a factory.
CNpcClassCodeCheck CheckNpcClassCodes();
