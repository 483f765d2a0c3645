// The physics, rope and carrying methods of entity values: breaking, restoring and welding the links of
// an entity's breakable structure, its break and motion modes, the flags characters read (pushing,
// carrying and its damping), velocities and impulses on its bodies, pair collisions and collision
// systems, questions about its breakage, and entities carrying entities. Each method that needs the
// entity's physics controller first tests the controller's kind (and, before reading a class's own
// fields, its class), and answers its neutral result when the test fails. Main thread only.
#pragma once

// Hands the methods to the entity values' method table (start-up, before the script classes register).
void InstallPhysicsEntityMethods();
