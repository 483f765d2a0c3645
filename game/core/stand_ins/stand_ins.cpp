/*
 * Records, as data, which behaviours of the game are still simplified or absent, and writes that
 * record to a log channel. One table holds the gaps, each with its text, the owner it waits for, a
 * code name and a flag; a second table explains those code names in plain words. The code name is
 * the only tie between the two, matched by spelling. The logging walks the first table alone and
 * changes nothing, so the tables can be read at any time after they are initialised. The frame
 * producer step at the end has an empty body, so calling it adds nothing to a frame.
 */
#include "game/core/stand_ins/stand_ins.h"

#include <cstdint>
#include <mutex>

#include "engine/platform/oxlib.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/light.h"
#include "game/core/bridges/flow/ui_bridge.h"
#include "game/core/bridges/libraries/anim_bridge.h"
#include "game/core/bridges/libraries/audio_bridge.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/bridges/render/scene_frame_bridge.h"
#include "game/core/bridges/world/banks_bridge.h"
#include "game/core/bridges/world/objects_bridge.h"
#include "game/core/startup/log_channels.h"

// The table. Entries are grouped by owner; the placeholders below them carry the entry's text.
const StandIn kStandIns[] = {
    // User interface.
    {"interface settings: \"FogPatchesSetup\" and \"LeavesSetup\" are kept unread", "world effects",
     "CFogPatchSetup", false},
    // The phone.
    {"phone: the spectrometer reads 0 and never rises, so no message arrives by its level", "spectrometer",
     "g_SpectroMeterValue", false},
    {"phone map: no vehicle joins the phone's vehicle list, so the maps show no vehicle marker", "vehicles",
     "CVehicle", false},
    {"phone map: the roots are the game data's map records (\"RootsInluenceZones\"), burned when the "
     "progress state's burned roots hold all of theirs, as no fire system keeps a root table",
     "fire", "g_FireRoots", false},
    // World, cameras, cinematics.
    {"chapter setups: a custom set-up of kind 2 to 4 (rope, actor position, vehicle) is read as its kind "
     "only",
     "NPCs", "CCustomSetupRope", false},
    {"cinematic configs: an entity's custom set-up (\"CustomSetup\") is read as its kind only, and no guard "
     "message reaches an NPC",
     "NPCs", "CCustomSetupGuard", false},
    // Render scenes and what hands its frame to the render thread.
    {"texture matrices: no material has an animated UV property, so \"g_mTextureMatrix0\" to "
     "\"g_mTextureMatrix3\" give the identity",
     "material UV animation", "oxGfxAnimatedUV", false},
    {"ShaderZ swarm: no hero is examined as its target, and no hero's lamp lights it", "hero", "VoskarEntity",
     true},
    {"fire pipeline: no flame map is built, so a burning brush shows its embers and no flame meshes",
     "fire rendering", "oxGfxFlameMesh", false},
    {"fire pipeline: no glass primitive is drawn into the heat map", "fire rendering",
     "oxGfxPipelineFire::oxGfxGlassPrimitive", false},
    {"options: effects quality leaves the fire mode as it is", "fire", "CFireSystem", false},
    {"render frame time: written every frame for the flame meshes, which nothing draws yet", "fire",
     "oxGfxFlameMesh", false},
    {"fire step: the FireProcess jobs cut no burning grid into zones, and the brush handlers group their "
     "burning elements in process (only the fire hearts' clusters post FireCluster jobs)",
     "fire", "CFireClusterTask", false},
    {"fire decal flames: the decal handler's effect groups have no sprite emitters, so a burning decal's "
     "flames are counted and not drawn",
     "fire", "CFireFxInstance::PlaceSpriteZone", false},
    {"hero fire reaction: no fire brush answers, so no fire is found ahead of the hero", "fire",
     "CFireClusterTask", false},
    {"gas jets: no gas sphere asks a HumanZ for the body fissure it touches, so no gas hit is sent",
     "HumanZ and Fissure creatures", "CHumanZ::FindTouchedBodyFissure", false},
    {"HumanZ fissures: they ask no fire brush about their own boxes, so only fire hits on the body, fire "
     "bullets and explosions ignite them",
     "HumanZ and Fissure creatures", "CHumanZFissurePosition", false},
    {"HumanZ hits: no buckler exists, so no fissure is shielded", "Ratz, VampireZ and MonsterZ",
     "CMonsterZBuckler", false},
    // What the scene manager builds for subsystems that are not there yet: empty objects in their place.
    {"scene manager: \"g_CarColors\" writes nothing", "vehicles", "CarColorsParam", false},
    // Engine libraries still to come.
    {"scenario triggers: a use trigger's primitive ids reach no physics controller (entities select no "
     "primitive id of their physics)",
     "physics", "CEntity::SetPrimitiveId", false},
    {"explosions: no fissure trail answers a blast or a cook-off bullet", "creatures",
     "CFissureTrail::DistanceTo", false},
    {"liquid surface entities: pools float bodies and draw their surfaces but make no splash",
     "level props, puzzles and explosions", "CLiquidSurfaceEntity", false},
    {"fissures: no instance carries fissure values, so \"g_mFissureTrailProperties\" and "
     "\"g_mHumanZFissureProperties\" write nothing",
     "creatures", "CFissureTrail::AttachShaderRecord", false},
    {"hero interaction shape query: breakable pieces hand their shape to nothing", "hero hand behaviours",
     "HeroInteractionShapeQuery", false},
    {"camera settings of a situation: no vehicle seat carries them, so no situation switches the hero's "
     "cameras or gives them back",
     "vehicles", "CSeatAnimSet", false},
    {"game and first-person cameras: the entity start-up rule does not set option bit 0x10 again after the "
     "camera's Init",
     "object model", "CEntity::ApplyStartupOptions", false},
    {"cheats: the hero has no look-at, items or cloth for them; none for the hit pipeline or the movement "
     "stick",
     "hero", "CHeroLookAt", false},
    {"container hand: the bottle hand (\"HLBO\") empties, throws and refills, but applies no emptying camera "
     "(\"CameraConfigWhenEmptying\"), no container wishes to be discarded, no wick keeps a burn value and "
     "the stick inside links no records",
     "hero hand behaviours", "CHeroLaunchBehavior", false},
    {"lamp colour filters: no symbol object (\"ALSY\") carries a filter colour, so the lamp hand's filter "
     "state never starts and the lamp's light keeps its own colour",
     "inventory", "CSymbolObject", false},
    {"aim layer: no stick acceleration record, so aim speeds take the stick's own value (factor 1)",
     "world effects", "CStickAcceleration", false},
    {"hero rope: the second hold, the grip's offset on the gripping limb and the pelvis offset are not "
     "built; the held link follows the anchor bone and the climb moves the grip along the rope",
     "ropes", "CHeroRope::UpdateGripLinkOffset", false},
    {"resuscitation: no companion plays \"NSRE\"; its messages reach the companion's script only",
     "NPC behaviours", "CNpcResuscitationBehavior", false},
    {"puzzle walk-to: no \"CHSM\" step move, so the hero works a keypad or wire panel from where he stands",
     "hero hand behaviours", "CCharStepMoveBehavior", false},
    {"hero: states 31, 32 (fire near him) never active", "fire", "CFireClusterTask", false},
    {"play-anim crossings: an AI demo walker has no skeleton or scripted action, so it hops from the "
     "link's start to its end in 1 s instead of playing its category's animation",
     "NPC behaviours", "CNpcBehavior::UpdateScriptedAction", false},
    {"script nest life: no creature nest exists, so GetNestLife answers nil", "creatures", "CNest", false},
    {"behaviour values: NPC driving behaviours do not exist, so their script methods answer false or nothing",
     "NPC behaviours", "CNpcVehicleDriving", false},
    {"NPC teams: no VampireZ exists, so clouds order nobody", "Ratz, VampireZ and MonsterZ", "CVampireZCloud",
     false},
    // The Ratz.
    {"Ratz on ropes: \"OnRope\" is read, and nothing holds a Ratz on its rope", "Ratz, VampireZ and MonsterZ",
     "CRatzRopeAttack", false},
    {"Ratz on walls: \"OnWall\" is read, and nothing holds a Ratz on its wall", "Ratz, VampireZ and MonsterZ",
     "CRatzWallAttack", false},
    {"NPC modules: no NPC has an attack set, so the module behaviours' frame updates none", "NPC teams",
     "CNpcAttackSet", false},
    {"entity methods of Fissures: no Fissure answers the burning question or raises its appearance flag",
     "HumanZ and Fissure creatures", "CFissure::FissureIsBurning", false},
    {"character seats: no vehicle offers a hold-position set, so seat searches find none", "vehicles",
     "CVehicle", false},
    {"character climb: 'CCCL' holds its levels and plays no climb", "characters in vehicles",
     "CClimbBehavior::CanUse", false},
    {"characters: \"VampireZInteraction\" is kept unread", "Ratz, VampireZ and MonsterZ",
     "CVampireZInteraction", false},
    {"water impulses: broken water containers queue impulses no water surface reads", "level props",
     "CLiquidSurfaceEntity", false},
    {"emergency sticks: a burning smoke stick's smoke requests spawn no smoke", "world effects",
     "CDecalManager::RequestSmoke", false},
    {"inventory objects: no explosion breaks or blows an object (\"CompControlledDeformation\" is read, "
     "never "
     "triggered)",
     "explosions", "CExplosion", true},
    {"entity methods of the lamp and its symbol: no lamp is combined with a symbol, the hero's cable query "
     "answers false and the inventory names no current reference light",
     "inventory", "CSymbolObject", false},
    {"NPC behaviour states 21 to 23 (the scripted action) and 28 (relocation) have no routines: entering "
     "one returns to the entry state",
     "NPC behaviours", "CNpcBehavior::UpdateScriptedAction", false},
    {"NPC modules: the look-around block is read but turns no NPC (his look follows his facing); the door, "
     "obstacle, dodge and generic acting blocks keep only their state",
     "NPC behaviours", "CNpcDodgeModule", false},
    {"NPC reaction states: no module behaviour 'NPVC', so the state of an NPC caught by a VampireZ ends at "
     "once",
     "Ratz, VampireZ and MonsterZ", "CVampireZInteraction", false},
    {"hide and flee: the module 'NPHF' keeps away from the threat but searches no spot among the hot points, "
     "so it never runs to one, plays no defensive, taunt or melee act and speaks no voice line; its block's "
     "combo list and surprised animations are not loaded",
     "NPC behaviours", "CAiManager::ReservePoint", false},
    {"NPC movement: an attack and an investigation walk the NPC straight at its move order's destination, "
     "not along his AI path, and mark the order reached and the facing done themselves",
     "NPC behaviours", "CNpcAttackBehavior::GetApproachPoint", false},
    {"ranged attack: no creature class launches a projectile, so a ranged NPC's shot is his blow's damage, "
     "sent to the target once its flight time is over if he still stands at the aim",
     "HumanZ and Fissure creatures", "CClawProjectile", false},
    {"attack orders: an NPC without a \"TargetSelection\" block chooses no target, so one that sees the hero "
     "is given him through FindAttackBehavior",
     "NPC behaviours", "CNpcTargetSelectionModule::ChooseTarget", false},
    {"NPC frame: the team-zone and dodge-learning steps do nothing", "NPC base", "CNpc::UpdateTeamZone",
     false},
    {"NPC reactions: no actor animation table links an entity to what carries it, so the rows 512, 1002 and "
     "1003 of an NPC behaviour's animation tie the NPC to nothing",
     "actor animation", "CActorEntity::ComputeLinkedTransformForEntity", false},
    {"entity methods of NPC driving: no driving behaviour stops", "NPC behaviours", "CNpcVehicleDriving",
     false},
    {"entity methods of vehicles: neutral answers", "vehicles", "CVehicle", false},
    {"ladders: no hero ladder behaviour, so \"LADD\" starts no climb", "hero", "CHeroLadderBehavior", false},
    {"entity methods of bleeding: nothing bleeds", "character animation and body", "CBleedingComponent",
     false},
    {"hero inventory: no pocket model is shown, so no empty-pocket part is hidden and no event effect plays",
     "inventory", "CHeroInventory::RefreshPocketParts", true},
    {"inventory: no vehicle heading turns the pockets", "vehicles", "CVehicle", false},
    {"placement queries: a seat's link start test has no link point to place the character by, so "
     "MoveBodyTo, PlaceSafely and the overlap query are reached by no frame",
     "characters in vehicles", "CCharacterInVehicleBehavior", false},

    // Fissure catch.
    {"fissure catch: no Fissure catches anyone, so \"HFCA\" and \"NPFC\" start only by switches",
     "HumanZ and Fissure creatures", "CFissureRideBehavior", false},
    // Fissure ride.
    {"fissure ride: no Fissure rides, so \"HMFI\" entered by a switch takes its security exit",
     "HumanZ and Fissure creatures", "CFissureRideBehavior", false},
    // Fissure-ride attack.
    {"fissure-ride attack: no Fissure runs 'FRID', so 'NPAF' takes no target", "HumanZ and Fissure creatures",
     "CFissureRideBehavior", false},

    {"effect renderers: no NPC draws a crossed-plane core", "NPC base", "CNpcDrop", false},
    // Tools and weapons.
    {"firearm hits: no Fissure takes blasts", "HumanZ and Fissure creatures", "CFissureTrail::OnMsgHit",
     false},
    {"visible shots: no arc renderer draws a shot's core and smoke or its camera-facing sprites; its ribbon "
     "trail is drawn",
     "effect renderers", "CArcRenderer::DrawArc", false},
    // Electric arcs.

    // Spectral view and spectral roots.

    // Gameplay tips and the HUD helpers.
    {"tips and helpers: no object shows its properties, and no inventory menu lock keeps the popup from its "
     "buttons",
     "inventory", "CInventoryObject::propertyFlags", false},
    {"tips: the hero's spectrometer, handled object and selected inventory object are not read, so custom "
     "actions 1, 2, 4 and 18 hold only when a system signals them",
     "spectrometer", "g_SpectroMeterValue", false},
    {"tip popup: no tips camera, so pad animations play nowhere and the clip \"lure\" keeps its own picture",
     "user interface", "g_TipsCamera", false},

    // Carry.
    {"carry hand link: HLHH and HLHF objects are held by a stand-in link at the carry bone",
     "hero hand behaviours", "CHeroHandledBody", false},
    {"handled objects: no inventory object class, so a held object gets no thrower reference or linked hero",
     "inventory", "CInventoryObject::SetThrower", false},
    {"handled blows: no hand layer plays a blow animation, so the held object swings ahead of the hand along "
     "the hero's forward axis by the blow's clock",
     "animation graph", "CAnimCmdTransition::Execute", false},
    {"rope pull: the hand clips 1700 to 1704 carry no \"ROPE_release_hand_LEFT\" or \"RIGHT\" events, so "
     "the hands slide along the rope at 0.6 m/s while the stick pulls or pushes",
     "animation tracks", "CHeroRopePullClipEvents", false},
    {"rope carry: the rope links do not serve the carry yet, so \"HHMR\" attaches no rope", "ropes",
     "CRopeCarryLinks", false},
    {"rope swing: the hero's ragdoll keeps no physical pose slots, so his body stays animated through the "
     "swing (no keyed hand, no released arms and head, no joint drives)",
     "character body", "CCharacterRagDoll::TakePhysicalPoseSlot", false},
    {"hero rope floor: no climb test result is usable, so \"HRPH\" climbs onto no ledge", "vehicles",
     "CClimbTestResult::IsUsable", false},
    {"rope wall move: no second hold of the rope by his other hand: the stamps, the walk along the wall and "
     "the push-off keep the one hand's grip",
     "ropes", "CHeroRope::UpdateGripLinkOffset", false},
    {"rope catch: no step move \"CHSM\", so the catch's step-up path (entry 26) waits where it starts",
     "ropes", "CCharStepMoveBehavior", false},
    {"rope moves: the rope keeps no feed value for its links, so the moves' pushes down the rope read a link "
     "that does not feed",
     "ropes", "CRopeLink::GetFeedValue", false},
    {"doors and cupboards: no storage furniture owns a holder: a cupboard is a door entity whose leaf is an "
     "entity of its own, the door entity keeps its in-use mark, and no cupboard view switches",
     "level props", "CStorageFurniture", false},
    {"driving: no character enters a vehicle, so no vehicle binds its driver into \"CHDV\" and no "
     "driver's hands hold a wheel; the vehicles give their wheel's hand points, steering and speed to one",
     "vehicles", "CVehicle", false},
    {"kick: the hero has no look-at hit-zone component, so his kick arms no hit zone; its hit record is "
     "a box round his left foot",
     "hero", "CHeroLookAt", false},
    {"vehicle glass: no vehicle glass owns a body, so impulses and splits break no window", "vehicles",
     "CVehicleGlass", false},
    {"vehicle damage: impacts reach no part or engine handler", "vehicles", "CCarDeformAttachment", false},
    {"vehicle driving filter: the driver's commands reach the controller unfiltered", "vehicles",
     "CVehicleEntity::PostEngineStimulus", false},
    {"car sound reverb: a car's reverb weight and its dry and wet gains are worked out each step, but no "
     "reverb unit takes them",
     "audio", "CAudioReverb", false},
    {"NPC class codes: the team behaviours 'ATBC', 'ATCA', 'ATRC' and 'ATVC' are registered without a class, "
     "so nothing is made of them",
     "NPC teams", "CBhvTeamCrowd", false},
    {"NPC class codes: the NPC modules 'NPAA', 'NPBO' and 'NPDO' are registered without a class, so nothing "
     "is made of them",
     "NPCs", "CNpcAttackActingBehavior", false},
    {"path block: no animator plays a block's animations, so blocks stand as they are and a wave never "
     "finishes; its sound effect, low-resolution blocks and character blocks' ragdolls are not driven",
     "actor animation", "CPathBlockActorAnimator", false},
    {"NPC vehicles: no in-vehicle module 'NPIN', so followers and escorts find no seat and never board",
     "characters in vehicles", "CCharacterInVehicleBehavior", false},
    {"Fissure trail mesh: the level's trail pieces have no crack mesh and no behaviour 'FTMO' to play its "
     "opening clips, so a Fissure's lent pieces are drawn as flat glowing bands in its \"TrailMaterial\"",
     "HumanZ and Fissure creatures", "CFissureTrailBehavior", false},
    {"HumanZ claws: no claw projectile exists, so a claw the claws attack launches is an entity of its pool "
     "placed at the hand's claw bone and pointed at the target, which neither flies nor hits",
     "HumanZ and Fissure creatures", "CClawProjectile", false},

    // Owners that exist and are not called by the game yet.
};
// The count is worked out by the compiler from the table itself, so adding or removing an entry
// needs no other edit: three entries would give 3 * sizeof(StandIn) / sizeof(StandIn) = 3. It has
// to stay below the table in this file, where the initialiser has fixed the array's length; sizeof
// cannot be applied where only a declaration without a length is seen. Being a constant
// expression, it is ready before any code runs at start-up.
const size_t kStandInCount = sizeof(kStandIns) / sizeof(kStandIns[0]);

// Each code name in the third field of a kStandIns entry has one row here, and each row is named
// by at least one entry. Several entries may share a row: "CVehicle" serves the phone map's
// markers, the character seats and the pockets' heading, among others. So a row can go only when
// the last entry naming it has gone, and a new name in an entry needs a row spelled the same,
// scope included. "CFissureTrail::DistanceTo" and "CFissureTrail::OnMsgHit" are separate rows
// because different gaps wait for them. Neighbouring literals join into one string, so a comma
// lost between two fields merges them.
const StandInEndSymbol kStandInEndSymbols[] = {
    {"CVehicleGlass", "the vehicle glass"},
    {"CCarDeformAttachment", "the car deformation attachment"},
    {"CVehicleEntity::PostEngineStimulus", "the vehicle's driving filter and engine stimulus"},
    {"CAudioReverb", "the audio system's reverb control"},
    {"CCharacterRagDoll::TakePhysicalPoseSlot", "the ragdoll's physical pose slots"},
    {"CClimbTestResult::IsUsable", "the climb test result's usability test"},
    {"CRopeLink::GetFeedValue", "the feed value a rope keeps for a link"},
    {"CHeroRopePullClipEvents", "the hand release events of the rope pull's clips"},
    {"g_SpectroMeterValue", "the spectrometer's value"},
    {"CFireClusterTask", "the fire step's per-element work (burning, spreading, impulses, probes)"},
    {"CFireFxInstance::PlaceSpriteZone", "the fire effects' sprite emitters"},
    {"oxGfxPipelineFire::oxGfxGlassPrimitive", "the fire pipeline's glass primitives"},
    {"CFireSystem", "the fire system object"},
    {"oxGfxFlameMesh", "the flame mesh of a burning brush"},
    {"CarColorsParam", "the vehicles' paint colour shader parameter"},
    {"CNpcDrop", "the object an NPC drops"},
    {"CActorEntity::ComputeLinkedTransformForEntity",
     "the actor animation's link of an entity to the body or bone that carries it"},
    {"CRatzRopeAttack", "the Ratz rope behaviours that hold a Ratz on its rope"},
    {"CRatzWallAttack", "the Ratz wall behaviours that hold a Ratz on its wall"},
    {"CArcRenderer::DrawArc", "the arc renderer's draw of a shot's core and smoke"},
    {"oxGfxAnimatedUV", "the animated UV property of a material"},
    {"CFissureTrail::DistanceTo", "the fissure trail piece's distance to a point, which blasts ask"},
    {"CFissureTrail::AttachShaderRecord", "the fissure trail piece's 'PTIF' record on its instance"},
    {"CFissureTrail::OnMsgHit", "the fissure trail piece's hit handler"},
    {"CEntity::SetPrimitiveId", "the entity's selection of a named primitive id of its physics"},
    {"HeroInteractionShapeQuery",
     "the hero's interaction shape query, which breakable pieces hand their shape"},
    {"CNpc::UpdateTeamZone", "the NPC's upkeep of its team's zone"},
    {"CCustomSetupGuard", "the custom set-up that puts an NPC on guard"},
    {"CNpcAttackSet", "the NPC's attack set"},
    {"CNpcBehavior::UpdateScriptedAction", "the NPC behaviour's scripted-action step (state 22)"},
    {"CNpcDodgeModule", "the NPC's dodge module block"},
    {"CAiManager::ReservePoint",
     "the AI manager's reserved points, where the skirmish module's spot is kept"},
    {"CNpcTargetSelectionModule::ChooseTarget", "the NPC's target selection block choosing whom to attack"},
    {"CLiquidSurfaceEntity", "the level props' liquid surface entity with its splashes and sounds"},
    {"CSeatAnimSet", "a vehicle seat's animation set, whose records carry the seat's camera set-up"},
    {"VoskarEntity", "the hero entity (the one hero is g_HeroEntity)"},
    {"CSymbolObject", "the symbol object \"ALSY\" a lamp's light shines through (its filter colour)"},
    {"CVampireZInteraction", "a character's VampireZ catch data (\"VampireZInteraction\")"},
    {"CStickAcceleration", "the stick acceleration records that scale the aim speeds"},
    {"CHeroLookAt", "the hero's look-at component"},
    {"CInventoryObject::propertyFlags",
     "the inventory object's property flags word that the action helper shows, with the inventory's lock of "
     "the "
     "tip popup"},
    {"CHeroRope::UpdateGripLinkOffset",
     "the hero rope controller's grip offset, second hold and pelvis offset"},
    {"CFogPatchSetup", "a world-effect generation set-up (fog patches, leaves)"},
    {"CEntity::ApplyStartupOptions", "the entity start-up rule of option bit 0x10"},
    {"CDecalManager::RequestSmoke", "the decal and effect service's smoke at a burning smoke stick"},
    {"CExplosion", "an explosion of the level props, which breaks and blows bodies and objects"},
    {"CHeroInventory::RefreshPocketParts",
     "the hero inventory's show and hide of its pocket model's empty-pocket parts"},
    {"CHeroLaunchBehavior",
     "the hero's throwing hand behaviour \"HLLU\", whose lock search follows the ballistic path to a hot "
     "point"},
    {"CNest", "the creatures' nest"},
    {"CVampireZCloud", "the VampireZ cloud that a team behaviour sends against the hero"},
    {"CFissure::FissureIsBurning", "the Fissure's answer to the scripts' burning question (IScriptFissure)"},
    {"CHumanZ::FindTouchedBodyFissure", "the HumanZ's search for the body fissure a gas sphere touches"},
    {"CHumanZFissurePosition", "a HumanZ fissure's point with its fire box queries"},
    {"CMonsterZBuckler", "the MonsterZ boss's buckler that shields a fissure"},
    {"CNpcAttackBehavior::GetApproachPoint", "the attack's point the attacker walks to along his AI path"},
    {"CClawProjectile", "the HumanZ's thrown claw"},
    {"CNpcVehicleDriving", "the NPC vehicle driving behaviour"},
    {"CVehicle", "the vehicle"},
    {"CClimbBehavior::CanUse", "the climb behaviour's start test, which starts and plays a climb"},
    {"CHeroLadderBehavior", "the hero's ladder climb, which starts on a ladder's \"LADD\""},
    {"CCharStepMoveBehavior", "the characters' step move \"CHSM\", which walks the hero onto a point"},
    {"CRopeCarryLinks", "the rope links' side of the hero's rope carry (ICarryRopeLinks)"},
    {"CBleedingComponent", "an actor's bleeding component"},
    {"g_TipsCamera", "the tips camera entity that plays the pad animations"},
    {"CHeroHandledBody", "the hand behaviours that hold the dragged, heavy and rope-end objects"},
    {"CInventoryObject::SetThrower", "the inventory object's thrower reference"},
    {"CAnimCmdTransition::Execute",
     "the animation graph's evaluation of a variable list for a layer: whether it yields an animation, and "
     "that animation"},
    {"CNpcResuscitationBehavior", "the companion's resuscitation behaviour \"NSRE\""},
    {"g_FireRoots", "the fire system's root table that the phone's map reads"},
    {"CStorageFurniture", "the storage furniture whose cupboards the characters open"},
    {"CCustomSetupRope",
     "the custom set-ups that put an entity on a rope, at an actor's hold position or in a "
     "vehicle"},
    {"CBhvTeamCrowd", "the crowd team behaviours 'ATBC', 'ATCA', 'ATRC', 'ATVC'"},
    {"CNpcAttackActingBehavior", "the NPC modules 'NPAA', 'NPBO', 'NPDO'"},
    {"CPathBlockActorAnimator", "the actors' animator of path blocks"},
    {"CCharacterInVehicleBehavior", "the in-vehicle module 'NPIN' that seats a character in a vehicle"},
    {"CFissureRideBehavior", "the Fissure's ride behaviour 'FRID', which accepts \"EFRI\""},
    {"CFissureTrailBehavior", "the fissure trail piece's behaviour 'FTMO', which plays its opening clips"},
};
// Counts rows, that is distinct code names, and not gaps. It is smaller than kStandInCount because
// entries share names, so the two counts cannot stand in for each other and an index into one
// table means nothing in the other. To go from an entry to its row, search by name.
const size_t kStandInEndSymbolCount = sizeof(kStandInEndSymbols) / sizeof(kStandInEndSymbols[0]);

// Writes one message for each entry, in table order, so the log keeps the grouping by owner. The
// first entry ends in "(world effects not built yet)", as its flag is false. The ShaderZ swarm
// entry has the flag set and ends in "(hero not wired in yet)": the owner is there, but this
// behaviour does not use it. When an owner gets built while its gap remains, the flag is what must
// change; when the gap is closed, the entry goes and its message with it. The code name is not
// printed, so the log cannot be searched by it.
void LogStandIns(oxLogChannel& channel) {
    // The loop takes its bounds from the array and not from kStandInCount, and binds by reference,
    // so no entry is copied. The entry's texts go in as arguments and not as the format, so a
    // percent sign in one would be printed as it stands. Both texts must be non-null, as they are
    // printed with %s. The flag only picks the words between "not" and "yet", so owner names have
    // to read well before either ending, as "vehicles" does in "vehicles not built yet".
    for (const StandIn& entry : kStandIns)
        channel.Message("Stand-in: %s (%s not %s yet)\n", entry.what, entry.owner,
                        entry.ownerExists ? "wired in" : "built");
}

// ---- The placeholders behind the bridges (game/core/bridges) whose owners are not built yet.

// Render scenes and the renderers that hand their frame over.
void RunFrameProducers() {}
