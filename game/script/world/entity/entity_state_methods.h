// The state methods of entity values: burning and burnt questions, life and fight, liquid flows and gas
// generators, cluster banks, entity groups, lights (switching, colours, intensity, distance and angle
// ranges kept ordered, and the light's influence on an entity with its occlusion ray) and actor
// materials. Each method first tests the entity's kind (class flags, class chain, and the interface the
// kind implements) and answers its neutral result, changing nothing, when the test fails. Main thread only.
#pragma once

// Hands the methods to the entity values' method table (start-up, before the script classes register).
void InstallStateEntityMethods();
