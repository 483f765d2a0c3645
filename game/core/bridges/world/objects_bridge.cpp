#include "game/core/bridges/world/objects_bridge.h"

#include <algorithm>
#include <cstring>

#include "engine/ai/class_registry.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/registry/ai_classes.h"
#include "game/ai/traversals/ai_traversals.h"
#include "game/core/bridges/render/contents_effects_bridge.h"
#include "game/core/bridges/world/height_map_physics.h"
#include "game/objects/doors/phys_door.h"
#include "game/objects/doors/stimulus_fx.h"

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/xmb/xmb_readers.h"

#include "game/ai/demo/ai_demo_door.h"
#include "game/ai/demo/ai_demo_team.h"
#include "game/ai/demo/ai_demo_walker.h"
#include "game/audio/ambience/ambience.h"
#include "game/audio/ambience/ambience_manager.h"
#include "game/audio/audio_bank_types.h"
#include "game/audio/fire/audio_fire.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/music/mar_player_entity.h"
#include "game/audio/music/music_containers.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/camera/cinematic_camera.h"
#include "game/camera/game/game_camera.h"
#include "game/camera/game/subjective_camera.h"
#include "game/camera/level/level_cameras.h"
#include "game/characters/actor/actor_follow_path.h"
#include "game/characters/actor/actor_handover_behaviors.h"
#include "game/characters/actor/actor_idle_behavior.h"
#include "game/characters/actor/actor_ragdoll_tuning.h"
#include "game/characters/actor/character_behavior_classes.h"
#include "game/characters/actor/facial_fx.h"
#include "game/characters/animation/animation_manager.h"
#include "game/characters/animation/player/actor_player.h"
#include "game/characters/behaviors/drive/char_drive.h"
#include "game/characters/body/constraints/external_constraint.h"
#include "game/characters/body/fissure/fissure_catch.h"
#include "game/characters/body/reactions/ragdoll_reactions.h"
#include "game/characters/character/character.h"
#include "game/characters/character/climb/climb_behavior.h"
#include "game/characters/character/escort/escort.h"
#include "game/cinematic/cin_actor.h"
#include "game/cinematic/cinematic.h"
#include "game/cinematic/light_fire_actor.h"
#include "game/core/bridges/ai/ai_obstacles_bridge.h"
#include "game/core/bridges/flow/ai_path_data_bridge.h"
#include "game/core/bridges/flow/inventory_bridge.h"
#include "game/core/bridges/flow/menus_bridge.h"
#include "game/core/bridges/flow/movies_bridge.h"
#include "game/core/bridges/flow/phone_bridge.h"
#include "game/core/bridges/flow/tips_bridge.h"
#include "game/core/bridges/libraries/input_bridge.h"
#include "game/core/bridges/render/arc_bridge.h"
#include "game/core/bridges/render/scene_frame_bridge.h"
#include "game/core/bridges/world/actor_ragdoll.h"
#include "game/core/bridges/world/atmo_bridge.h"
#include "game/core/bridges/world/decal_bridge.h"
#include "game/core/bridges/world/gas_bridge.h"
#include "game/core/bridges/world/hero_bridge.h"
#include "game/core/bridges/world/light_bridge.h"
#include "game/core/bridges/world/rain_bridge.h"
#include "game/core/bridges/world/scenario_actions_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/frame/head_up_screen.h"
#include "game/core/frame/message_manager.h"
#include "game/core/frame/movie_player.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/cheats.h"
#include "game/core/progress/progress_state.h"
#include "game/core/render/render_scenes.h"
#include "game/core/startup/log_channels.h"
#include "game/core/statistics/game_statistics.h"
#include "game/creatures/fissure/fissure.h"
#include "game/creatures/fissure/fissure_draw.h"
#include "game/creatures/humanz/humanz.h"
#include "game/creatures/humanz/humanz_claws_attack.h"
#include "game/creatures/ratz/ratz.h"
#include "game/creatures/ratz/ratz_death.h"
#include "game/creatures/ratz/ratz_leap_bite.h"
#include "game/creatures/ratz/ratz_reactions.h"
#include "game/effects/arcs/electric_arc_entity.h"
#include "game/effects/atmo/atmo_fx.h"
#include "game/effects/atmo/general_settings.h"
#include "game/effects/boids/flock/boid_flock_entity.h"
#include "game/effects/decals/blood_decals.h"
#include "game/effects/decals/decal.h"
#include "game/effects/decals/decal_generator.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/fx_instance_set.h"
#include "game/effects/lamps/lamp_entity.h"
#include "game/effects/rain/rain_entity.h"
#include "game/effects/smoke/fluid_volume.h"
#include "game/fire/burnable_part.h"
#include "game/fire/decals/fire_decal_handler.h"
#include "game/fire/fire_brush_manager.h"
#include "game/fire/fire_fx_instance.h"
#include "game/fire/fire_object_handler.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/fire/grids/burning_grid.h"
#include "game/fire/grids/fire_mesh_handler.h"
#include "game/fire/impulse_queue.h"
#include "game/fire/lights/fire_lights.h"
#include "game/hero/actions/hero_action_desc.h"
#include "game/hero/base/hero_digicode.h"
#include "game/hero/behaviors/hero_cheat_fly.h"
#include "game/hero/behaviors/hero_fissure_catch.h"
#include "game/hero/behaviors/hero_fissure_ride.h"
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/behaviors/hero_heal.h"
#include "game/hero/behaviors/hero_lock_on.h"
#include "game/hero/behaviors/hero_open.h"
#include "game/hero/behaviors/hero_play_anim.h"
#include "game/hero/behaviors/hero_projection.h"
#include "game/hero/behaviors/hero_resuscitation.h"
#include "game/hero/behaviors/hero_wake_up.h"
#include "game/hero/carry/hero_carry.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_services.h"
#include "game/hero/handled/handled_object.h"
#include "game/hero/handled/heavy_object.h"
#include "game/hero/hands/aim_layer.h"
#include "game/hero/hands/hand_classes.h"
#include "game/hero/hands/healing_item_hand.h"
#include "game/hero/hands/hero_inventory_hand.h"
#include "game/hero/hands/launch/container_hand.h"
#include "game/hero/hands/launch/launch_hand.h"
#include "game/hero/hands/launch/spray_hand.h"
#include "game/hero/hands/launch/use_up_hands.h"
#include "game/hero/hands/light/igniter_behavior.h"
#include "game/hero/hands/light/lamp_behavior.h"
#include "game/hero/hands/weapons/pike_stab_behavior.h"
#include "game/hero/hands/weapons/weapon_behavior.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_behavior.h"
#include "game/hero/rope/hero_rope_moves.h"
#include "game/hero/rope/hero_rope_pull.h"
#include "game/hero/rope/hero_rope_wall_move.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/hero/inventory_classes.h"
#include "game/inventory/liquids/liquid_classes.h"
#include "game/inventory/menu/inventory_flash_manager.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/tools/ignition.h"
#include "game/inventory/tools/lamp_object.h"
#include "game/inventory/tools/tool_classes.h"
#include "game/lighting/character_lights/character_lights.h"
#include "game/lighting/fire_system/fire_system.h"
#include "game/lighting/groups/group_entity.h"
#include "game/lighting/lasers/shape_intersection.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/lighting/shaderz_element.h"
#include "game/lighting/shadows/shadow_slots.h"
#include "game/npc/base/npc_human.h"
#include "game/npc/base/npc_position_search.h"
#include "game/npc/base/seed_graph.h"
#include "game/npc/behaviors/attacks/npc_fissure_ride_attack.h"
#include "game/npc/behaviors/life/npc_die_behavior.h"
#include "game/npc/behaviors/npc_attack_behavior.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_blood_spray_attack.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/npc/behaviors/npc_melee_attack.h"
#include "game/npc/behaviors/npc_ranged_attack.h"
#include "game/npc/combat/fight_rules.h"
#include "game/npc/combat/fx_rules.h"
#include "game/npc/combat/melee_combo_data.h"
#include "game/npc/drops/npc_drops.h"
#include "game/npc/hotpoints/hot_point_searchers.h"
#include "game/npc/hotpoints/hot_points.h"
#include "game/npc/hotpoints/link_actions.h"
#include "game/npc/modules/npc_module_classes.h"
#include "game/npc/setup/npc_class_codes.h"
#include "game/npc/setup/path_block.h"
#include "game/npc/teams/team_guard.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/body_part_hashes.h"
#include "game/objects/doors/door_entity.h"
#include "game/objects/engine_id_slots.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"
#include "game/objects/rotor/rotor_craft.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/data/phys_desc.h"
#include "game/physics/effects/physics_fx.h"
#include "game/physics/entities/entity_body_parts.h"
#include "game/physics/entities/liquid_surface_entity.h"
#include "game/physics/entities/push_zone_controller.h"
#include "game/physics/entities/trigger_zones.h"
#include "game/physics/manager/physics_manager.h"
#include "game/postfx/actors/modifier_actors.h"
#include "game/postfx/modifiers/material_modifier_set.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/postfx/setups/video_setups.h"
#include "game/postfx/spectral/spectral_roots.h"
#include "game/props/doors/door_ai_link.h"
#include "game/props/doors/door_behavior.h"
#include "game/props/explosions/explosion_behavior.h"
#include "game/props/explosions/projectiles.h"
#include "game/props/glass/breakable_glass.h"
#include "game/props/interaction/ladder.h"
#include "game/props/interaction/light_switch.h"
#include "game/props/interaction/noise_generator.h"
#include "game/props/level/push_zone_entity.h"
#include "game/props/objects/object_classes.h"
#include "game/props/puzzles/digicode.h"
#include "game/props/puzzles/digicode_wires.h"
#include "game/props/puzzles/wires_user.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/decal_records.h"
#include "game/resources/effect_records.h"
#include "game/resources/global_game_data.h"
#include "game/ropes/phys_rope.h"
#include "game/script/debug/actor_gathering.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/menus/pause_manager.h"
#include "game/ui/movies/movie_manager.h"
#include "game/ui/phone/cell_phone.h"
#include "game/ui/tips/helper_manager.h"
#include "game/ui/tips/tips_stack.h"
#include "game/ui/user_files/user_files.h"
#include "game/vehicles/entity/vehicle_entity.h"
#include "game/vehicles/holdpositions/hold_position.h"
#include "game/world/chapters/chapter.h"
#include "game/world/chapters/chapter_setup.h"
#include "game/world/language/language_file.h"
#include "game/world/scenario/trigger_scenaric.h"
#include "game/world/scene/anim_path.h"
#include "game/world/scene/debug_text.h"
#include "game/world/scene/path_motion.h"
#include "game/world/scene/position.h"
#include "game/world/scene/scene_manager.h"
#include "game/world/spawners/actor_pool_spawner.h"
#include "game/world/spawners/bank_actor_pool.h"
#include "game/world/spawners/spawn_queries.h"
#include "game/world/streaming/cluster_streaming.h"
#include "game/world/visibility/height_maps.h"
#include "game/world/visibility/scenery_manager.h"
#include "game/world/visibility/vegetation.h"
#include "game/world/walls/ratz_wall.h"
#include "game/world/zones/interaction_helpers.h"
#include "game/world/zones/zone.h"

namespace {

// The glass panes' curves from the global game data; a curve it does not name is the straight line.
class CGameGlassCurves final : public IGlassCurves {
  public:
    bool Ready() const override { return g_GameData.IsReady(); }
    float FadeCurve(float x) const override { return Evaluate(g_GameData.glassFadeCurve, x); }
    float PushCurve(float x) const override { return Evaluate(g_GameData.glassPushCurve, x); }

  private:
    static float Evaluate(const CCurveKeys* curve, float x) { return curve ? curve->EvaluateAt(x) : x; }
};
CGameGlassCurves g_GameGlassCurves;

// A burning object's fire effect: a set of instances of its effect, one at each zone's centre.
bool CreateFireFx(CFireFxInstance& holder) {
    auto* set = static_cast<CFxInstanceSet*>(holder.instance);
    if (!set) {
        set = new (std::nothrow) CFxInstanceSet();
        if (!set) return false;
        set->Init();
        const Aabb bounds = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
        if (!set->Create(int32_t(holder.Capacity()), bounds, CFxInstanceSet::kKindInstanceCount, 1.0f,
                         false)) {
            delete set;
            return false;
        }
        holder.instance = set;
    }
    return set->Start(holder.effect);
}

bool UpdateFireFx(CFireFxInstance& holder, const Mat44& world) {
    auto* set = static_cast<CFxInstanceSet*>(holder.instance);
    if (!set || !set->IsRunning()) return false;
    const uint32_t n = holder.ZoneCount();
    for (uint32_t i = 0; i < n && int32_t(i) < set->Capacity(); ++i) {
        const CFireFxZone& zone = holder.Zone(i);
        const uint8_t alpha = uint8_t(float(zone.opacity) * holder.Opacity());
        set->Place(int32_t(i), MatrixTransformPoint(zone.centre, world), true, alpha);
    }
    set->SetUsed(int32_t(n));
    set->Update();
    return true;
}

void StopFireFx(CFireFxInstance& holder, bool fade) {
    auto* set = static_cast<CFxInstanceSet*>(holder.instance);
    if (!set) return;
    if (fade)
        set->StopEffect();
    else
        set->EndEffect();
}

void DestroyFireFx(CFireFxInstance& holder) {
    delete static_cast<CFxInstanceSet*>(holder.instance);
    holder.instance = nullptr;
}

void InstallBurnablePartBridge() {
    CBurnablePartHooks parts;
    parts.clock = [] { return g_FrameTimer.gameTime; };
    parts.frameStep = [] { return g_FrameTimer.gameFrameTime; };
    parts.spawnAsh = [](const Vec4& position) {
        DecalRayRequest request;
        request.origin = {position.x, position.y + 0.5f, position.z, 1.0f};
        request.direction = {0.0f, -1.0f, 0.0f, 0.0f};
        request.length = 2.0f;
        request.decalType = 7;
        g_DecalManager.AddDecalDelayed(request);
    };
    parts.log = [](const char* line) {
        if (std::strncmp(line, "ERROR ", 6) == 0)
            g_GameLogChannel.Error("%s", line + 6);
        else
            g_GameLogChannel.Message("%s", line);
    };
    parts.logBurners = [] { return g_GameConfig.Debug.LogBurners; };
    parts.reportFireSound = [](const Mat44& box, const CResource* preset) {
        g_AudioFireManager.ReportFire(box, static_cast<CAudioFirePreset*>(const_cast<CResource*>(preset)));
    };
    SetBurnablePartHooks(parts);
    CFireFxHooks fx;
    fx.create = &CreateFireFx;
    fx.update = &UpdateFireFx;
    fx.stop = &StopFireFx;
    fx.destroy = &DestroyFireFx;
    fx.camera = [](Vec4& position, float& fov) {
        const oxGfxCamera* camera = Game3DViewCamera();
        if (!camera) return false;
        position = camera->world.r[3];
        fov = camera->fieldOfView;
        return true;
    };
    SetFireFxHooks(fx);
    CFireObjectBrushHandler& handler = FireObjectBrushHandler();
    handler.renderingEnabled = [] { return g_GameConfig.FireSystem.EnableRendering; };
    handler.camera = [](Vec4& out) {
        const oxGfxCamera* camera = Game3DViewCamera();
        if (!camera) return false;
        out = camera->world.r[3];
        return true;
    };
}

}  // namespace

namespace {

// The hot points of kind 3 within the radius of the centre, each with its matrix, its kind-3 attribute's
// priority and its entity.
int32_t ScanAiHotPoints(const Vec4& centre, float radius, uint32_t options, CAiHotPointHit* hits,
                        int32_t capacity) {
    static CHotPointSphereSearch search;
    search.SetSphere(centre, radius);
    search.query.attributeMask = 0x8;
    g_CompEntHotPointManager.Query(options, search.query);
    int32_t n = 0;
    for (int32_t i = 0; i < search.query.results.count && n < capacity; ++i) {
        const CHotPointHandle& handle = search.query.results.data[i];
        CAiHotPointHit& hit = hits[n++];
        hit.hasMatrix = CHotPointHandle::GetPosition(handle, hit.matrix);
        const CHotPointAttribute* attribute = CHotPoint::LookupAttribute(handle, 3);
        hit.attribute3 = attribute ? attribute->Priority : 0.0f;
        hit.owner = handle.Entity();
    }
    for (int32_t i = 0; i < search.query.results.count; ++i)
        search.query.results.data[i].Release();
    search.query.results.count = 0;
    return n;
}

constexpr uint32_t kCharacterLayer = 5;

// The hero's rope body and a Ratz body collide, or not.
void SetRatzRopeCollision(oxPhysController& ratzBody, bool enabled) {
    CHeroRope* rope = TheHeroRope();
    if (!rope || !g_Hero || !g_Hero->body) return;
    g_PhysicsManager.SetPairCollision(rope->body, ratzBody, enabled);
}

// The lights an entity carries (its carried entities of the light class), first to last, while `visit`
// answers true.
template <typename Visit>
void ForEachCarriedLight(CEntity& owner, Visit visit) {
    for (auto* link = owner.carriedEntityLinks.head; link; link = link->next) {
        auto* carried = static_cast<CEntity*>(link->carried.value);
        if (carried && carried->IsKindOf(CLightEntity::s_ClassDesc.code) &&
            !visit(*static_cast<CLightEntity*>(carried)))
            return;
    }
}

// A dying Ratz's glow: the intensity of the first light it carries (0 and false without one).
bool RatzCarriedLightIntensity(CEntity& owner, float& intensity) {
    bool found = false;
    intensity = 0.0f;
    ForEachCarriedLight(owner, [&](CLightEntity& light) {
        intensity = light.params ? light.params->intensity : 0.0f;
        found = true;
        return false;
    });
    return found;
}

// The first carried light (or every one) takes the intensity, shown at once when it is on.
void SetRatzCarriedLightIntensity(CEntity& owner, float intensity, bool allLights) {
    ForEachCarriedLight(owner, [&](CLightEntity& light) {
        light.SetIntensity(intensity);
        return allLights;
    });
}

// A projection ending on the hero raises his hit peaks to at least entry 4 of the global settings table;
// without that entry the candidates are -1, which raise nothing.
void RaiseHeroHitPeaksAfterProjection(CEntity& entity) {
    auto* hero = dynamic_cast<VoskarEntity*>(&entity);
    if (!hero) return;
    const bool has = g_GlobalSettingsTable.Has(4);
    hero->hitPeakA = std::max(hero->hitPeakA, has ? g_GlobalSettingsTable.First(4) : -1.0f);
    hero->hitPeakB = std::max(hero->hitPeakB, has ? g_GlobalSettingsTable.Second(4) : -1.0f);
}

// What the actors reach of the world: a "TriggerMsg" they receive goes on to the active scenario triggers,
// and their scenery instances come from the portal world's pool and are registered in its cells.
class CGameActorWorld final : public CActorWorld {
  public:
    // A walking character's controller: a caching phantom of its primitive on the characters' layer at the
    // actor's matrix, created with the descriptor's values, registered with the physics manager, which
    // puts it into the world and brings the actor up to date after every step.
    oxPhysController* CreateBody(CActorEntity& actor, int32_t kind) override {
        if (kind == kPhysKindRagdoll) return CreateActorRagDoll(actor, FindSkeleton(actor));
        if (kind != kPhysKindCharacter) return nullptr;
        if (!actor.characterDesc) return nullptr;
        const CPhysCharacterDesc& desc = *actor.characterDesc;
        oxPhysPrimitive* primitive = SelectCharacterPrimitive(desc, nullptr);
        if (!primitive || (!primitive->shape && !primitive->CreateShape()) || !primitive->shape) {
            g_oxPhys.Error("Character %s: no primitive for its controller\n", actor.name);
            return nullptr;
        }
        CCharacterCreateInfo info = CharacterCreateInfoFromDesc(desc);
        info.transform = actor.worldMatrix;
        kit::Phantom* phantom =
            kit::Phantom::CreateShape(primitive->shape, PhysToKit(actor.worldMatrix), kCharacterLayer);
        phantom->SetProperty(kPhysPropertyController, 0);
        // The actor's own controller class first (the hero's lets his body through what his left hand holds).
        oxPhysController* own = actor.CreatePhysicsController(kPhysKindCharacter);
        auto* controller = dynamic_cast<CCharacterPhysController*>(own);
        if (!controller) {
            delete own;
            controller = new CCharacterPhysController;
        }
        const bool created = controller->CreateFromDescriptor(phantom, info);
        phantom->RemoveReference();  // the proxy holds it
        if (!created) {
            delete controller;
            return nullptr;
        }
        controller->ownerEntity = &actor;
        controller->reportName = actor.name;
        g_PhysicsManager.RegisterObject(*controller);
        controller->managerFlags |= kPhysStateSyncOwner;
        return controller;
    }
    void ReleaseBody(CActorEntity&, oxPhysController& body) override {
        g_PhysicsManager.UnregisterObject(body);
        body.Detach();
        delete &body;
    }
    Mat44* TakeFrameMatrices(uint32_t count) override { return g_AnimationManager.TakeMatrices(count); }
    // Animated actors own a player, pose-only ones a pose, both in the animation manager's frame memory.
    oxAnimComponent* CreateAnimComponent(CActorEntity& actor, uint32_t kind) override {
        return CreateActorAnimComponent(actor, kind);
    }
    // The scenario music's kind-4 triggers take the number too.
    void OfferScenarioTrigger(int32_t trigger) override { g_MAR_Manager.SendTriggerMessage(trigger); }
    void ForwardTriggerMessage(CMsgEntCustom& message) override {
        g_TriggerScenaricManager.BroadcastCustomMessage(message);
    }
    CActorGasComponent* CreateGasGenerator(CActorEntity& actor, CResourceBank* bank,
                                           const oxXMBNode& item) override {
        return MakeActorGasGenerator(actor, bank, item);
    }
    void DestroyGasGenerator(CActorGasComponent* gas) override { FreeActorGasGenerator(gas); }
    // ---- Facial animation
    CActorFacialComponent* CreateFacialFx(CActorEntity& actor, CResourceBank* bank,
                                          const oxXMBNode& item) override {
        return MakeFacialFx(actor, bank, item);
    }
    void DestroyFacialFx(CActorFacialComponent* facial) override { FreeFacialFx(facial); }
    // ---- end of facial animation
    // ---- Material modifiers
    CMaterialModifierSet* CreateMaterialModifiers(const char* ownerName, CResourceBank* bank,
                                                  const oxXMBNode& array) override {
        return MakeMaterialModifierList(ownerName, bank, array);
    }
    void DestroyMaterialModifiers(CMaterialModifierSet* set) override { FreeMaterialModifierList(set); }
    void SetInstanceEmissive(oxGfxInstance& instance, const float rgba[4]) override {
        SetInstanceEmissiveColour(instance, rgba);
    }
    // ---- end of material modifiers
    bool CameraPosition(Vec4& position) override {
        const oxGfxCamera* camera = Game3DViewCamera();
        if (!camera) return false;
        position = camera->world.r[3];
        return true;
    }
    // An actor's constraint cell: the portal cell of its bank (or an ancestor) of that id.
    // The last rules of the loaded banks for the actor's name, with the bank that holds them.
    CFightRulesRef FindFightRules(uint64_t actorNameHash) override {
        CFightRulesRef found;
        if (!actorNameHash) return found;
        constexpr size_t kTable = static_cast<size_t>(TypeTableIndex("FightRules"));
        for (int32_t b = 0; b < g_ClusterBankManager.ActiveCount(); ++b) {
            CResourceBank* bank = g_ClusterBankManager.ActiveBank(b);
            if (!bank || bank->state < kBankTablesInit || bank->state > kBankTablesDeinit) continue;
            const CResourceTypeTable& table = bank->Table(kTable);
            for (int32_t i = 0; i < table.Count(); ++i)
                if (auto* rules = static_cast<FightRules*>(table.Objects()[i]);
                    rules && rules->forActorHash == actorNameHash)
                    found = {rules, bank};
        }
        return found;
    }
    // The rule for the hitter's hit, its result written over the hit.
    CFightAnswer FindFightAnswer(CActorEntity& actor, CEntity& sender, CDamageDesc& hit,
                                 const void* rules) override {
        CFightAnswer answer;
        answer.original = hit;
        if (!rules) return answer;
        const auto& hitter = static_cast<const CActorEntity&>(sender);
        const CFightHit question = BuildFightHit(actor.GetActorNameHash(), hitter.GetActorNameHash(), 0, hit);
        CFightResult result;
        const CFightDamageRule* rule =
            FightRules::FindRule(question, *static_cast<const FightRules*>(rules), result);
        WriteFightResult(result, hit);
        answer.record = rule;
        answer.reaction = rule ? rule->LyingDuration : -1.0f;
        return answer;
    }
    void ApplyGuardBreak(CDamageDesc& hit, const CFightAnswer& answer) override {
        if (!answer.record) return;
        CFightResult result;
        FightRules::ApplyShieldOff(result, BuildFightHit(0, 0, 0, answer.original),
                                   *static_cast<const CFightDamageRule*>(answer.record));
        WriteFightResult(result, hit);
    }
    void ApplyLethal(CDamageDesc& hit, const CFightAnswer& answer) override {
        if (!answer.record) return;
        CFightResult result;
        FightRules::ApplyNoMoreLife(result, BuildFightHit(0, 0, 0, answer.original),
                                    *static_cast<const CFightDamageRule*>(answer.record));
        WriteFightResult(result, hit);
    }
    void* FindPortalCell(CActorEntity& actor, uint64_t id) override {
        return FindBankPortalCell(actor.bank, id);
    }
    CSceneryInstance* TakeSceneryInstance() override {
        return PortalWorld().Allocate(nullptr, 0, 1, nullptr);
    }
    void ReleaseSceneryInstance(CSceneryInstance* instance) override {
        if (!instance) return;
        PortalWorld().Release(*instance);
        PortalWorld().Free(instance);
    }
    // An actor moves: its instances re-register when their place changes. It is never global.
    void SetupSceneryInstance(CSceneryInstance& instance, void* owner, oxGfxDisplayInstance* display,
                              uint32_t displayProps, oxGfxNode* node) override {
        instance.owner = owner;
        instance.displayObject = display;
        instance.node = node;
        instance.displayFlags = (displayProps & ~uint32_t(kSceneryGlobal)) | kSceneryMovable;
        instance.viewMask = uint8_t(
            1u | ((displayProps & kSceneryLightView) ? ((displayProps & kSceneryViewOne) ? 2u : 4u) : 0u));
    }
    void PlaceSceneryInstance(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box,
                              const Vec4& reference, oxGfxNode* node) override {
        PortalWorld().SetBounds(instance, sphere, box, node, &reference);
    }
    void RegisterInCell(CSceneryInstance& instance, void* cell, const Sphere& sphere,
                        const Aabb& box) override {
        PortalWorld().Place(instance, sphere, box, static_cast<CPortalCell*>(cell));
    }
};

CGameActorWorld s_gameActorWorld;

// What cluster streaming reads of the running game: the game flow, the frame timer, the cameras and the
// engine's freeze mask, problem level and suspended requests.
class CGameStreamingHost final : public CStreamingHost {
  public:
    bool IsWorldRunning() const override { return g_GameFlow.IsRunning(); }
    bool IsGameTimeFrozen() const override { return g_FrameTimer.frozen; }
    float FrameTime() const override { return g_FrameTimer.realFrameTime; }
    bool HasMainCamera() const override { return g_CameraManager.CurrentCamera() != nullptr; }
    // While no hero is the streaming reference (none exists yet, or he is gone) the current camera stands
    // in.
    CEntity* StandInReference() override { return g_CameraManager.CurrentCamera(); }
    bool RequestsSuspended() const override { return g_Engine.requestsSuspended != 0; }
    void SetTimeFreezeBits(uint32_t bits, bool set) override { g_Engine.SetTimeFreezeBits(bits, set); }
    uint32_t TimeFreezeMask() const override { return g_Engine.timeFreezeMask; }
    int32_t ProblemLevel() const override { return int32_t(g_Engine.problemLevel); }
    void SetProblemLevel(int32_t level) override { g_Engine.problemLevel = uint32_t(level); }
};

CGameStreamingHost s_gameStreamingHost;

// A spawner's push phantom: a push zone registered with the physics manager that pushes the bodies on a
// spot away from the spot's vertical axis, as big as the actor's box there.
class CGameSpawnPhantom final : public CSpawnPhantom {
  public:
    explicit CGameSpawnPhantom(CEntity& owner) {
        zone_.Activate();
        zone_.ownerEntity = &owner;
        // Without a direction of its own a zone pushes only radially.
        zone_.radial = true;
        g_PhysicsManager.RegisterObject(zone_);
        zone_.flags |= kPhysRegistered;
    }
    ~CGameSpawnPhantom() override {
        Disable();
        g_PhysicsManager.UnregisterObject(zone_);
    }
    void Enable(uint32_t layer, const Vec4& halfExtents, const Mat44& placement, float force) override {
        zone_.SetCollisionLayer(layer);
        // An actor without a box still gets a box as big as the zone's rounding.
        const float least = CPushZoneController::kConvexRadius;
        zone_.SetHalfExtents({std::max(halfExtents.x, least) * 2.0f, std::max(halfExtents.y, least) * 2.0f,
                              std::max(halfExtents.z, least) * 2.0f, 0});
        zone_.SetTransform(placement);
        zone_.force = force;
        zone_.AddToWorld(g_PhysicsManager.world);
    }
    void Disable() override { zone_.RemoveFromWorld(g_PhysicsManager.world); }
    int32_t OverlapCount() const override { return zone_.OverlapCount(); }

  private:
    CPushZoneController zone_;
};

// What the spawners read of the running game: the hero's position (none without a hero, so no spawn), the
// spot and ground queries of the physics world, and a push zone as a spawner's phantom.
class CGameSpawnerWorld final : public CSpawnerWorld {
  public:
    bool HeroPosition(Vec4& out) override {
        const VoskarEntity* hero = BridgedHero();
        if (!hero) return false;
        out = hero->worldMatrix.r[3];
        out.w = 1.0f;
        return true;
    }
    float GameTime() override { return g_FrameTimer.gameTime; }
    float FrameTime() override { return g_FrameTimer.gameFrameTime; }
    bool IsBoxInView(const Aabb& box) override {
        const ConvexVolume& view = g_CameraManager.Frustum();
        return view.planeCount > 0 && AabbIntersectsConvex(view, box);
    }
    // The box of the cluster record that holds the bank.
    bool ClusterBankBox(const CResourceBank* bank, Aabb& out) override {
        if (!bank || !bank->owner) return false;
        auto* cluster = dynamic_cast<CClusterEntity*>(bank->owner);
        if (!cluster) return false;
        const int32_t index = cluster->FindClusterIndex(bank->id);
        if (index < 0) return false;
        out = {cluster->records[index].boxMin, cluster->records[index].boxMax};
        return true;
    }
    void QuerySpot(CEntity& actor, const Vec4& centre, float radius, uint32_t layer,
                   std::vector<CSpawnSpotHit>& hits, bool& staticHit) override {
        QuerySpawnSpot(actor, centre, radius, layer, hits, staticHit);
    }
    bool HitsGroundBelow(CEntity& actor, const Vec4& centre, float radius, float depth,
                         const CResourceBank* ignored) override {
        return SpawnGroundBelow(&actor, centre, radius, depth, ActorLayer(actor), ignored);
    }
    CSpawnPhantom* CreatePhantom(CEntity& owner) override { return new CGameSpawnPhantom(owner); }
    void DestroyPhantom(CSpawnPhantom* phantom) override { delete phantom; }
    void LockActors() override { FireSchedulingLock().Enter(); }
    void UnlockActors() override { FireSchedulingLock().Leave(); }
    // The flags of the running behaviour's current state (0 without one).
    uint32_t ActorStateFlags(CEntity& actor) override {
        const CBehavior* running = actor.runningBehavior;
        const CBehaviorStateRecord* record =
            running && running->classDesc ? running->classDesc->GetStateRecord(running->state) : nullptr;
        return record ? static_cast<uint32_t>(record->flags) : 0;
    }
};

// Whether a sphere lies in the current camera's view, for the goto's unseen teleport.
bool NpcGotoSphereInView(const Vec4& centre, float radius) {
    return g_CameraManager.IsSphereInCameraView(centre, radius, nullptr, -1.0f);
}

// Where the camera stands and looks, for the NPCs' shared position search.
bool NpcSearchCameraView(Vec4& position, Vec4& view) {
    position = g_CameraManager.view.r[3];
    view = g_CameraManager.view.r[2];
    return true;
}

// The ground below an NPC: a ray from just above its feet straight down through the physics world.
bool NpcGroundCast(const CNpc& npc, float maxDistance, bool, float& fraction, uint64_t& cluster) {
    constexpr float kAboveFeet = 0.05f;
    CPhysicsRay ray;
    ray.origin = npc.worldMatrix.r[3];
    ray.origin.y += kAboveFeet;
    ray.origin.w = 1.0f;
    ray.direction = {0, -1, 0, 0};
    ray.length = maxDistance + kAboveFeet;
    CQueryResult hit;
    if (!ray.Cast(&hit, nullptr) || hit.value >= 1.0f) return false;
    fraction = (hit.value * ray.length - kAboveFeet) / maxDistance;
    cluster = 0;  // no hit object tells its streaming cluster yet
    return true;
}

CGameSpawnerWorld s_gameSpawnerWorld;

}  // namespace

namespace {

// What cinematics read of the running game: the frame timer's clocks and time scale, the pause request
// word, the skip input and the scene's full-screen overlay.
class CGameCinematicHost final : public CCinematicHost {
  public:
    float UnscaledClock() const override { return g_FrameTimer.realTime; }
    float UnscaledFrameTime() const override { return g_FrameTimer.realFrameTime; }
    float GameFrameTime() const override { return g_FrameTimer.gameFrameTime; }
    uint32_t PauseFlags() const override { return g_PauseRequest & 0xF; }
    bool SkipPressed() const override {
        const CInputConfig* config = GetActiveInputConfig();
        if (config && config->IsActionPressed(PL_ACTION_SKIP_CINE)) return true;
        for (const char* key : {"ESC", "SPACE", "ENTER"})
            if (ReadKeyboardChannel(key).pressed) return true;
        return false;
    }
    void SetTimeScale(float speed, float duration) override { g_FrameTimer.SetTimeScale(speed, duration); }
    void RestoreTimeScale(float duration) override { g_FrameTimer.ResetTimeScale(duration); }
    void ShowOverlay(uint32_t argb) override {
        g_SceneManager.SetOverlayColour(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                                        static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24));
    }
    float CheckpointFadeDuration() const override { return g_GameConfig.Flash.CheckpointFadeDuration; }
    CEntity* StreamingReference() const override { return g_ClusterManager.GetStreamingReference(); }
    void SetStreamingReference(CEntity* entity) override { g_ClusterManager.SetStreamingReference(entity); }
    void SetHeroSubjectiveView(const CSubjectiveViewParams* params) override {
        if (VoskarEntity* hero = HeroEntity()) hero->ApplySubjectiveViewContext(params);
    }
    void RequestRestart(float duration) override { g_GameFlow.RequestRestart(duration); }
    void RequestChapter(CEntity& entity, bool firstFlag) override {
        if (!entity.IsKindOf(CChapter::s_ClassDesc.code)) {
            g_GameLogChannel.Error("Cinematic: the chapter to start at its end, %s, is no chapter\n",
                                   entity.name);
            return;
        }
        auto& chapter = static_cast<CChapter&>(entity);
        Progress::RequestCheckpoint(&chapter, firstFlag,
                                    !(chapter.chapterOptions & CChapter::kTriggerWithoutReport));
    }
};
CGameCinematicHost s_gameCinematicHost;

// The cameras' video setups: the current camera's setup is the manager's camera source, and a camera aims
// its setup's depth of field and radial blur at an entity through their targets.
class CGameCameraVideoSetups final : public CCameraVideoSetups {
  public:
    const void* Active() const override { return static_cast<CResource*>(g_VideoSetupManager.CameraSetup()); }
    void SetActive(const void* setup, float blend) override {
        g_VideoSetupManager.SetCameraSetup(AsVideoSetup(setup), blend);
    }
    void SetEntitySlots(const void* setup, CEntity* entity) override {
        CVideoSetup* video = AsVideoSetup(setup);
        if (!video) return;
        for (EVideoEffectType type : {EVideoEffectType::DOF, EVideoEffectType::RadialBlur}) {
            CFxEntry* entry = video->Entry(static_cast<int32_t>(type));
            if (!entry) continue;
            for (CFxParams* record : {entry->live, entry->stored}) {
                CWeakRef& target = static_cast<CFxTargetedParams*>(record)->target;
                if (entity)
                    target.Set(entity->bank, entity);
                else
                    target.Reset();
            }
        }
    }

  private:
    static CVideoSetup* AsVideoSetup(const void* setup) {
        return setup ? static_cast<CVideoSetup*>(static_cast<CResource*>(const_cast<void*>(setup))) : nullptr;
    }
};
CGameCameraVideoSetups s_cameraVideoSetups;

// The characters and the vehicles whose bounding spheres come near the grass's centre, as the grass reads
// them: where each stands and which way it faces. Nothing yet gives a character's speed or a vehicle's
// kind, so both stay 0.
void GatherGrassActors(const Vec4& centre, float radius, std::vector<CGrassActor>& characters,
                       std::vector<CGrassActor>& vehicles) {
    const Sphere sphere = {centre, radius};
    const struct {
        uint32_t code;
        std::vector<CGrassActor>* out;
    } kinds[] = {{MakeClassCode("ACHR"), &characters}, {MakeClassCode("AVHC"), &vehicles}};
    for (const auto& kind : kinds) {
        ScriptEntityList list;
        GatherActorsInSphere(sphere, kind.code, list);
        for (const ScriptEntityNode* node = list.first; node; node = node->next) {
            CGrassActor actor;
            actor.position = node->entity->worldMatrix.r[3];
            actor.position.w = 1.0f;
            actor.forward = node->entity->worldMatrix.r[2];
            actor.forward.w = 0.0f;
            kind.out->push_back(actor);
        }
        ReleaseScriptEntityList(list);
    }
}

}  // namespace

void StopPlayingCinematics() {
    g_CinematicManager.StopAll();
}

void InstallGameManagers() {
    // The AI middleware's classes and the game's, before the engine starts and the AI manager makes its
    // world from them.
    Kaim::InitClassRegistries();
    RegisterGameAiClasses();
    // The crowd traversal keeps a node only inside its zone, when it has one.
    CHierarchicalCrowdTraversal::SetZoneTest([](const CZone* zone, const float point[4]) -> bool {
        return zone->ContainsPoint(Vec4{point[0], point[1], point[2], point[3]}) != nullptr;
    });
    // The scene manager ages the ribbons by the in-game step of the frame.
    g_SceneManager.inGameTimeStep = [] { return g_FrameTimer.gameFrameTime; };
    // They enter the table when they are constructed; naming them here also keeps them in the program.
    for (CManagerInterface* manager : {static_cast<CManagerInterface*>(&g_MessageManager),
                                       static_cast<CManagerInterface*>(&g_FlashManager),
                                       static_cast<CManagerInterface*>(&g_UserSysInterface),
                                       static_cast<CManagerInterface*>(&g_PauseManager),
                                       static_cast<CManagerInterface*>(&g_MovieManager),
                                       static_cast<CManagerInterface*>(&g_CheatManager),
                                       static_cast<CManagerInterface*>(&g_AudioManager),
                                       static_cast<CManagerInterface*>(&g_VegetationManager),
                                       static_cast<CManagerInterface*>(&g_CameraManager),
                                       static_cast<CManagerInterface*>(&g_ZoneManager),
                                       static_cast<CManagerInterface*>(&g_PhysicsManager),
                                       static_cast<CManagerInterface*>(&g_PhysicsFXManager),
                                       static_cast<CManagerInterface*>(&g_FireBrushManager),
                                       static_cast<CManagerInterface*>(&g_FireHeartManager),
                                       static_cast<CManagerInterface*>(&g_LanguageFileManager),
                                       static_cast<CManagerInterface*>(&g_TriggerScenaricManager),
                                       static_cast<CManagerInterface*>(&g_PortalManager),
                                       static_cast<CManagerInterface*>(&g_SceneryManager),
                                       static_cast<CManagerInterface*>(&g_SceneManager),
                                       static_cast<CManagerInterface*>(&g_SceneFXManager),
                                       static_cast<CManagerInterface*>(&g_VideoSetupManager),
                                       static_cast<CManagerInterface*>(&g_HeightMapManager),
                                       static_cast<CManagerInterface*>(&g_ClusterManager),
                                       static_cast<CManagerInterface*>(&g_EntityPoolManager),
                                       static_cast<CManagerInterface*>(&g_DebugPrint3DManager),
                                       static_cast<CManagerInterface*>(&g_CinematicManager),
                                       static_cast<CManagerInterface*>(&g_ChapterManager),
                                       static_cast<CManagerInterface*>(&g_AnimationManager),
                                       static_cast<CManagerInterface*>(&g_AudioAmbienceManager),
                                       static_cast<CManagerInterface*>(&g_AudioFireManager),
                                       static_cast<CManagerInterface*>(&g_AtmoFxManager),
                                       static_cast<CManagerInterface*>(&g_DecalManager),
                                       static_cast<CManagerInterface*>(&g_GroupManager),
                                       static_cast<CManagerInterface*>(&g_LightManager),
                                       static_cast<CManagerInterface*>(&g_ShadowManager),
                                       static_cast<CManagerInterface*>(&g_ShaderZSystemManager),
                                       static_cast<CManagerInterface*>(&g_GlobalCharacterLightManager),
                                       static_cast<CManagerInterface*>(&g_TipsStackManager),
                                       static_cast<CManagerInterface*>(&g_HelperManager),
                                       static_cast<CManagerInterface*>(&g_InventoryFlashManager),
                                       static_cast<CManagerInterface*>(&g_CellPhoneManager),
                                       static_cast<CManagerInterface*>(&g_MAR_Manager),
                                       static_cast<CManagerInterface*>(&g_AiManager),
                                       static_cast<CManagerInterface*>(&g_ProjectileManager)})
        if (g_ManagerTable[manager->Id()] != manager)
            g_GameLogChannel.Error("%s is not in its manager slot %u\n", manager->Name(), manager->Id());
    // The fire brush manager hands out every creator's brushes and reads the flow, the pause, the camera
    // and the frame step of the running game.
    SetFireBrushHost(&g_FireBrushManager);
    // The lighter's and the fire bullets' ignition boxes heat the brushes they touch.
    SetIgnitionSink([](const CIgnitionRequest& request) {
        QueueFireImpulse(Aabb{request.low, request.high}, request.centre, request.power);
    });
    g_FireBrushManager.hooks.flowState = [] { return uint32_t(g_GameFlow.state); };
    g_FireBrushManager.hooks.paused = [] { return g_FrameTimer.paused; };
    g_FireBrushManager.hooks.camera = [](Vec4& out) {
        const oxGfxCamera* camera = Game3DViewCamera();
        if (!camera) return false;
        out = camera->world.r[3];
        return true;
    };
    g_FireBrushManager.hooks.frameStep = [] { return g_FrameTimer.gameFrameTime; };
    // The fire hearts light the burning objects in their zones with the camera's frame and the options.
    SetFireHeartLink(&g_FireHeartManager);
    g_FireHeartManager.hooks.camera = g_FireBrushManager.hooks.camera;
    g_FireHeartManager.hooks.renderCamera = [](Mat44& world, float& fov) {
        const oxGfxCamera* camera = Game3DViewCamera();
        if (!camera) return false;
        world = camera->world;
        fov = camera->fieldOfView;
        return true;
    };
    g_FireHeartManager.hooks.lightingEnabled = [] { return g_GameConfig.FireSystem.EnableLighting; };
    g_FireHeartManager.hooks.logLights = [] { return g_GameConfig.Debug.LogFireLights; };
    // The burning grids: their brushes' handler, the log, the frame's clock and the fire lights' cells.
    CFireGridHooks grids;
    grids.log = [](const char* line) {
        if (std::strncmp(line, "ERROR ", 6) == 0)
            g_GameLogChannel.Error("%s", line + 6);
        else
            g_GameLogChannel.Message("%s", line);
    };
    grids.logGrids = [] { return g_GameConfig.Debug.LogFireGrids; };
    grids.frameStep = [] { return g_FrameTimer.gameFrameTime; };
    grids.clock = [] { return g_FrameTimer.gameTime; };
    grids.paused = [] { return g_FrameTimer.paused; };
    grids.addPoolCells = [](CEntity* pool, int32_t cells) { CFireHeartManager::AddPoolCells(pool, cells); };
    grids.removePoolGrid = [](CEntity* pool) { CFireHeartManager::RemovePoolGrid(pool); };
    grids.fireGlobals = [](float* burnSpeedCoef, float* maxEmberTime) {
        *burnSpeedCoef = g_GameData.fire.burnSpeedCoef;
        *maxEmberTime = g_GameData.fire.maxEmberTime;
    };
    grids.burningBrush = &CallFireBurningBrush;
    SetFireGridHooks(grids);
    g_FireBrushManager.InstallHandler(4, &FireMeshBrushHandler());
    // The burning decals: their fire blocks' brushes, the decal tables of the game data and the flame
    // capacity of the decal pools. Their effect groups have no sprite emitters yet, so a flame is counted
    // and not drawn.
    CFireDecalHooks decals;
    decals.describe = [](const CFireBrushState& brush, CFireDecalOwner& out) {
        const auto* block = static_cast<const CDecalFireBlock*>(brush.owner);
        const CDecal* decal = block ? block->decal : nullptr;
        if (!decal) return false;
        out.decalType = decal->GetType();
        const int32_t type = int32_t(decal->GetDecalType());
        if (out.decalType == 3) {
            const SkidDecalConfig* config = FindDecalConfigByType(type);
            out.preset = config ? &config->effects : nullptr;
        } else if (out.decalType == 6) {
            const SplashDecalConfig* config = FindDecalTypeDescByType(type);
            out.preset = config ? &config->effects : nullptr;
        } else {
            return false;
        }
        out.group = type;
        out.ownBrush = block->brush;
        return true;
    };
    decals.renderingEnabled = [] { return g_GameConfig.FireSystem.EnableRendering != 0; };
    decals.flameCapacity = [] {
        return g_GameConfig.System.MaxDecalSplashFire + g_GameConfig.System.MaxDecalSkidFire;
    };
    decals.isSettingsBank = [](const CResourceBank* bank) { return bank && bank == g_GameData.bank; };
    decals.extents = [](int32_t table, int32_t type, float& first, float& second) {
        if (table == 0) {
            const SkidDecalConfig* config = FindDecalConfigByType(type);
            if (!config) return false;
            for (int32_t i = 0; i < config->contacts.count; ++i) {
                first = std::max(first, config->contacts.elements[i].sizeMax);
                second = std::max(second, config->contacts.elements[i].length);
            }
            return true;
        }
        const SplashDecalConfig* config = FindDecalTypeDescByType(type);
        if (!config) return false;
        for (int32_t i = 0; i < config->contacts.count; ++i)
            for (int32_t m = 0; m < config->contacts.elements[i].materials.count; ++m) {
                first = std::max(first, config->contacts.elements[i].materials.elements[m].width);
                second = std::max(second, config->contacts.elements[i].materials.elements[m].length);
            }
        return true;
    };
    decals.presetHasEffect = [](const void* preset) {
        const auto* effects = static_cast<const DecalEffects*>(preset);
        return effects->fxBurning.object || effects->fxIncrease.object || effects->fxDecrease.object;
    };
    SetFireDecalHooks(decals);
    g_FireBrushManager.InstallHandler(5, &FireDecalBrushHandler());
    g_FireHeartManager.hooks.heroPosition = [](Vec4& out) {
        const VoskarEntity* hero = HeroEntity();
        if (!hero) return false;
        out = hero->worldMatrix.r[3];
        return true;
    };
    g_FireBrushManager.hooks.logSteps = [] { return g_GameConfig.Debug.LogFireSteps; };
    g_FireBrushManager.hooks.log = [](const char* line) {
        if (std::strncmp(line, "ERROR ", 6) == 0)
            g_GameLogChannel.Error("%s", line + 6);
        else
            g_GameLogChannel.Message("%s", line);
    };
    // The AI thread registers with the physics layer's per-thread memory, with the AI lock it holds.
    g_AiManager.physics.attachThread = [](CAcquireRelease* lock) {
        return g_PhysicsManager.AttachThread(lock);
    };
    g_AiManager.physics.detachThread = [] { g_PhysicsManager.DetachThread(); };
    // The dynamic obstacles come from the physics manager's bodies; the queries cast into its world.
    InstallAiObstacleBridge();
    // The hot-point scan centres on the camera; the probe's query is the hero's.
    g_AiManager.cameraPosition = [](Vec4& out) {
        const oxGfxCamera* camera = Game3DViewCamera();
        if (!camera) return false;
        out = camera->world.r[3];
        return true;
    };
    // The AI's scan of kind-3 hot points: a sphere search of the manager's list.
    g_AiManager.hotPointQuery = &ScanAiHotPoints;
    // The link actions tell the hero when a link shuts his aiming down and restarts it.
    CLinkAction::s_Hero = []() -> CEntity* { return HeroEntity(); };
    // Seated at a hold position the hero stays in his locomotion's interaction with the holder: still, not
    // falling; out of the seat he stands again. The seat's view is the game camera's: a seat changes it only
    // through its own camera and first-person parameters. The interaction's first-person view would look
    // along his head bone, which plays no seated pose: a view at a standing man's height that rolls with
    // his idle's head, and whose camera starts from its own target's place. So it is let go at once.
    CHoldPositionSet::s_HeroHooks.hold = [](CEntity* hero, CEntity* holder) {
        auto* voskar = dynamic_cast<VoskarEntity*>(hero);
        auto* move = voskar ? dynamic_cast<CHeroMoveBehavior*>(voskar->runningBehavior) : nullptr;
        if (!move || move->state == CHeroMoveBehavior::kEntityInteraction) return;
        move->StartEntityInteraction(holder, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
        voskar->LeaveSubjectiveView(-1.0f);
        if (CSubjectiveCamera* camera = SubjectiveCamera(); camera && g_CameraManager.IsCameraActive(camera))
            g_CameraManager.DeactivateCamera(camera, -1.0f);
    };
    CHoldPositionSet::s_HeroHooks.release = [](CEntity* hero) {
        auto* voskar = dynamic_cast<VoskarEntity*>(hero);
        auto* move = voskar ? dynamic_cast<CHeroMoveBehavior*>(voskar->runningBehavior) : nullptr;
        if (!move || move->state != CHeroMoveBehavior::kEntityInteraction) return;
        voskar->LeaveSubjectiveView(-1.0f);
        move->SetState(CHeroMoveBehavior::kStand);
    };
    g_AiManager.probeUser = []() -> CAiEntity* {
        VoskarEntity* hero = HeroEntity();
        return hero ? hero->GetAiProxy(0) : nullptr;
    };
    // On the stepped clock the AI steps' work budgets count no time, as the frames count game time only.
    g_AiManager.steppedClock = [] { return g_FrameTimer.Stepped(); };
    // The screens' hooks into the Flash manager.
    InstallHeadUpScreen();
    InstallMenus();
    InstallMovies();
    InstallLoadingTips();
    InstallTipsAndHelpers();
    // The phone: its movie, its calls and the scripts' way to them.
    InstallCellPhone();
    // The user files report refused files in the game's log; a restart quits the game.
    g_UserSysInterface.log = &g_GameLogChannel;
    g_UserSysInterface.hooks.requestQuit = [] { g_GameFlow.RequestQuit(); };
    // The screen-state word the game flow shares with the menus is the interface's state: the flow's
    // loading, in-game and end-of-episode states reach the machine.
    g_UserSysInterface.BindStateWord(&g_InterfaceWords.screenState, &g_InterfaceWords.previousScreenState);
    // The audio manager reads the frame's pause reasons and times, and its listener follows the camera
    // manager's view of the frame (rows side, up, front, position), the one the 3-D scene takes at the
    // frame's hand-over.
    g_AudioManager.frameState = [] {
        CAudioFrameState frame;
        frame.pauseWord = g_PauseRequest;
        frame.frameTime = g_FrameTimer.realFrameTime;
        frame.timeScale = g_FrameTimer.scale * g_FrameTimer.gameSpeed;
        frame.gameFrameTime = g_FrameTimer.gameFrameTime;
        return frame;
    };
    g_AudioManager.cameraView = [](CAudioCameraView& view) {
        // Until the manager's update has made a camera current and viewed through it (its queue holds the
        // cameras it blends), the view is nobody's: the listener keeps its place.
        if (!g_CameraManager.CurrentCamera() || !g_CameraManager.QueueHead()) return false;
        const Mat44& frame = g_CameraManager.view;
        const Vec4& p = frame.r[3];
        const Vec4& up = frame.r[1];
        const Vec4& front = frame.r[2];
        const Vec4& v = g_CameraManager.velocity;
        view.position = {p.x, p.y, p.z, 0.0f};
        view.front = {front.x, front.y, front.z, 0.0f};
        view.up = {up.x, up.y, up.z, 0.0f};
        view.velocity = {v.x, v.y, v.z, v.w};
        view.fallbackVelocity = {};
        return true;
    };
    // Audio triggers set reverb units and mix presets through the audio manager.
    InstallScenarioActions();
    // The world steps by the game's frame time: none while the game is paused.
    g_PhysicsManager.SetFrameTimeSource([] { return g_FrameTimer.gameFrameTime; });
    SetActorWorld(&s_gameActorWorld);
    // A hit's impulse pushes the struck entity's body through the rigid-body kit.
    InstallPhysicsEntityParts();
    // The height maps choose their levels for the 3-D scene's camera and are shown in that scene.
    g_HeightMapManager.sceneCamera = Game3DViewCamera;
    g_HeightMapManager.display = &g_SceneryManager;
    InstallHeightMapPhysics();
    // The AI's raw path data comes from the loaded banks' path-data blocks.
    InstallAiPathDataBanks();
    // Entities' physics descriptors find their primitives in the physics packages of their bank chain.
    InstallPhysPrimitiveFinder();
    // The grass culls against the same camera, sways by game time and bends for the characters and
    // vehicles near it.
    g_VegetationManager.sceneCamera = Game3DViewCamera;
    g_VegetationManager.gameFrameTime = [] { return g_FrameTimer.gameFrameTime; };
    g_VegetationManager.playing = [] { return g_GameFlow.state == CGameFlow::kGamePlay; };
    g_VegetationManager.gatherActors = GatherGrassActors;
    g_ClusterManager.SetHost(&s_gameStreamingHost);
    SetSpawnerWorld(&s_gameSpawnerWorld);
    SetCinematicHost(&s_gameCinematicHost);
    // The video setups blend by the game's frame time; the pause menus' bits hold the pause setup in the
    // top layer, and the game settings name the default setup.
    g_VideoSetupManager.frameTime = [] { return g_FrameTimer.gameFrameTime; };
    SetCameraVideoSetups(&s_cameraVideoSetups);
    g_VideoSetupManager.pauseWord = [] { return g_PauseRequest; };
    g_VideoSetupManager.pauseSetup = [] { return static_cast<CVideoSetup*>(g_GameData.pauseVideoSetup); };
    g_VideoSetupManager.pauseFadeOut = [] { return g_GameData.pauseVideoSetupFadeOut; };
    GameData::onVideoSetupsBound = [](CResource* defaultSetup) {
        g_pDefaultVideoSetup = static_cast<CVideoSetup*>(defaultSetup);
    };
    // The post-effect passes hear when the game's settings are in.
    GameData::onSettingsLoaded = [] { g_SceneFXManager.NotifySettingsLoaded(); };
    InstallLightWorld();
    // Fog patches and leaves spawn around the camera on the physics world's ground, outside portal cells.
    InstallAtmoFxWorld();
    InstallHeroBridge();
    // Decals are cast on the physics world, kept by their banks and drawn in the 3-D scene's decal batch.
    InstallDecalWorld();
    // Actors' blood leaves its hit and bleeding decals through the decal manager.
    InstallBloodDecals();
    // The rain reads the current camera, its cluster's area and its lights' render lights.
    InstallRainWorld();
    // Electric arcs are culled in the portal cells, look along physics rays and draw into the effects batch.
    InstallArcWorld();
    // Actors' gas jets measure their reach on the physics world.
    InstallGasWorld();
    // Material modifiers address the 3-D scene, where the actors' instances are drawn.
    SetMaterialModifierScene(&Game3DScene);
}

void BuildCameraClassRegistry() {
    // The camera classes join the registries built just before: the entity and behaviour arrays are
    // built again with them.
    RegisterCameraClasses();
    RegisterLevelCameraClasses();
    RegisterCinematicCameraClasses();
    RegisterGameCameraClasses();
    RegisterCinematicClasses();
    RegisterChapterClasses();
    RegisterLightClasses();
    RegisterGroupClasses();
    RegisterShaderZClasses();
    RegisterFireSystemClasses();
    RegisterFireLightClasses();
    RegisterDecalGeneratorClass();
    RegisterLightFireActorClass();
    RegisterModifierActorClasses();
    RegisterSpectralMaterialClasses();
    RegisterTriggerClasses();
    RegisterClusterClasses();
    RegisterSpawnerClasses();
    RegisterActorPoolClass();
    RegisterCharacterClasses();
    InitFightInfoPool(g_GameConfig.System.MaxFightInfoNode);
    // NPCs: their entity classes, the actor manager's knowledge side and the stimulus memory's pool.
    RegisterNpcClasses(g_GameConfig.System.MaxStimuluMemoryNode);
    // The HumanZ ('ANHZ'), on the human NPC.
    RegisterHumanZClasses();
    // The drops that NPCs shed come from one pool made at each start.
    CreateNpcDropPool(g_GameConfig.System.MaxBloodTrailNode);
    SetNpcDropLogging(g_GameConfig.Debug.LogNpcDrops);
    // Their behaviours: '_NPC', 'NPCB', the locomotion module 'NPSD', and the services' locomotion side;
    // then the classes built on 'NPCB' (goto 'NPCG', guard 'NPGD').
    RegisterNpcBaseBehaviorClasses();
    RegisterNpcBehaviorClasses();
    // A dying human is heard: the die behaviour asks each NPC its kind.
    CNpcDieBehavior::s_NpcKind = &NpcKindOf;
    // The module behaviours that carry out its reaction states: fall 'NPFA', knock-out 'NPKO'.
    RegisterNpcModuleClasses();
    SetNpcMoveLogging(g_GameConfig.Debug.LogNpcMoves);
    CNpcGotoBehavior::s_SphereInView = &NpcGotoSphereInView;
    // The Ratz ('ARTZ') and its ground module 'RTSD'; a Ratz on a rope does not collide with the hero's rope
    // body.
    RegisterRatzClasses(true);
    SetRatzLogging(g_GameConfig.Debug.LogRatz);
    CRatz::s_SetRopeCollision = &SetRatzRopeCollision;
    RegisterNpcAttackBehaviorClass();
    RegisterNpcMeleeAttackClass();
    RegisterNpcBloodSprayAttackClass();
    RegisterNpcFissureRideAttackClass();
    RegisterNpcRangedAttackClass();
    // The Ratz's leap-and-bite attack, on the ranged attack.
    RegisterRatzLeapBiteClass();
    // The HumanZ's claws attack, on the ranged attack.
    RegisterHumanZClawsAttackClass();
    // The Fissure ('AFIS'), on the NPC; its body is drawn with the scene's effects.
    RegisterFissureClasses();
    g_SceneManager.drawCreatureBodies = &DrawFissureBodies;
    // NPC teams: 'ATEA', the team messages, the team behaviours and the attackers' group pool.
    RegisterNpcTeamClasses();
    // The NPC classes not built yet, under their codes (no factory), and two messages of their tables.
    RegisterNpcSetupClasses();
    // The path block effect 'ETCB'.
    RegisterPathBlockClass();
    SetTeamTargetGroupCapacity(g_GameConfig.System.MaxZorvaTeamAttackInfoNodes);
    // Hot points: the entities' "CompHotPoint" components and g_CompEntHotPointManager's node pool.
    InstallHotPoints();
    // Seed graphs and play-anim paths give the AI world its passages; "POCS" switches their edges.
    RegisterSeedGraphClasses();
    CNpcPositionSearch::s_CameraView = &NpcSearchCameraView;
    CNpc::s_GroundCast = &NpcGroundCast;
    RegisterHeroClasses();
    RegisterHeroGripBehavior();
    RegisterHeroMoveBehavior();
    RegisterActorIdleBehaviorClass();
    // Actors, props and the light-fire actor offer the hero actions through descriptors the hero side makes.
    RegisterHeroActionDescriptors();
    // Actors carried along paths, handed to cinematics and root motion, and ragdolls tuned on animations.
    RegisterActorFollowPathBehaviorClass();
    RegisterActorHandoverBehaviorClasses();
    RegisterActorRagdollTuningBehaviorClass();
    // The characters' reactions: thrown, lying, getting up, collapsing and drifting; the hero's end of a
    // projection raises his hit peaks.
    RegisterCharProjectionBehaviorClass();
    RegisterRagdollReactionClasses();
    SetProjectionHeroFinish(&RaiseHeroHitPeaksAfterProjection);
    // The Ratz's projection and stand-up, on the NPCs' projection and the characters' get-up; a kicked
    // Ratz counts in the statistics, whose record the options stream keeps.
    RegisterRatzReactionClasses();
    SetRatzReactionLogging(g_GameConfig.Debug.LogRatz);
    // The Ratz's death, on the NPCs' die behaviour; it fades the light the Ratz carries.
    RegisterRatzDeathClass();
    CRatzDeath::s_CarriedLightIntensity = &RatzCarriedLightIntensity;
    CRatzDeath::s_SetCarriedLightIntensity = &SetRatzCarriedLightIntensity;
    CGameStatistics::Instance().Reset();
    SetStatisticsRecordWriter(&StoreOptionsInStream);
    RegisterHeroDigicodeBehaviorClass();
    RegisterFissureCatchClasses();
    RegisterHeroFissureCatchClass();
    RegisterHeroCheatFlyBehavior();
    RegisterHeroPlayAnimBehavior();
    RegisterHeroProjectionBehaviors();
    RegisterHeroWakeUpBehaviors();
    // The fissure ride, which a fissure's catch or a script switches the hero into.
    RegisterHeroFissureRideBehavior();
    // The resuscitation the companion asks for.
    RegisterHeroResuscitationBehavior();
    // The healing the player starts on his feet with the healing key.
    RegisterHeroHealBehavior();
    // The first blink of the scenes writes the options stream.
    SetHeroBlinkRecordWriter(&StoreOptionsInStream);
    // The lock-on the carry behaviours run in their locked-on state.
    RegisterHeroLockOnBehavior();
    // The carry behaviours that take over the main layer while the hands hold a handled object.
    RegisterHeroCarryBehaviors();
    // The hand layers: the plain "_HLA" that only takes and puts away, the same class under "HLKY" and
    // "HLSY", and the inventory layer "HLIN".
    RegisterHeroHandBehaviorClasses();
    RegisterHeroPlainHandBehaviorClasses();
    // The right hand that holds a handled object, under "HHDL" and the codes of the object kinds it
    // holds; the carries take it as their hand link.
    RegisterHeroHandledObjectBehaviors();
    RegisterHeroHeavyObjectBehaviors();
    RegisterHeroInventoryHandBehavior();
    RegisterHeroAimLayer();
    // The right hand holding a firearm: "HLWP", "HLDE" and the automatic "HLUZ".
    RegisterHeroWeaponBehaviors();
    // The left hand holding a lamp: "HLLA".
    RegisterHeroLampBehavior();
    // The hand holding a lighter: "HLLI".
    RegisterHeroIgniterBehavior();
    // The hand holding a pointed tool: "HLPI" and the striking "HSCR".
    RegisterHeroPikeStabBehavior();
    // The hand holding a bandage: "HLBD".
    RegisterHeroHealingItemHandBehavior();
    // The launch hand's variants: the munition box "HLAB", the blood pack "HLBP" and the emergency stick
    // "HLES".
    RegisterHeroLaunchHandVariants();
    RegisterHeroUseUpHandBehaviors();
    // The hand holding a spray can: "HLSP".
    RegisterHeroSprayBehavior();
    // The hand holding a bottle or a fire bottle: "HLBO".
    RegisterHeroContainerHandBehavior();
    // The objects the hero picks up, carries in his pockets and holds in his hands, the hero inventory and
    // their behaviours.
    RegisterInventoryClasses();
    // Each start counts its own takes and handlings.
    ResetObjectTypeCounters();
    // The liquid springs, the game data's explosive containers and the world the liquids splash on.
    RegisterLiquidClasses();
    // The contents' flow and break effects, played by the effect manager on their owners' entities.
    InstallContentsEffects();
    InstallHeroInventory();
    // The hand lamp and the firearms, and the pool of their visible shots.
    RegisterInventoryToolClasses(g_GameConfig.System.MaxBulletProxies);
    SetInfiniteBatteriesSource([] { return g_GameConfig.Cheat.InfiniteBatteries; });
    // Physical ropes: their chains hang and lie in the physics step.
    RegisterPhysRopeClasses();
    // Vehicles ("AVHC"): their chassis drive on the physics kit's vehicle toolkit.
    RegisterVehicleClasses();
    SetVehicleLogging(g_GameConfig.Debug.LogVehicles);
    // The hero's rope moves: their common base, the catch, the wall hang and climb, and the hang that stands
    // in for the swing.
    RegisterHeroRopeClasses();
    RegisterHeroRopeMoves();
    // The rope hand layer "HLHR": the hero works a rope hand over hand.
    RegisterHeroRopePullBehavior();
    RegisterHeroRopeWallMove();
    RegisterCharacterBehaviorClasses();
    // The characters' climb behaviour, which holds their climb levels; the climb probe knows a table (an
    // inventory object of type 9) by the entity its body belongs to.
    RegisterClimbBehaviorClass();
    CClimbCastFilter::s_IsTable = [](const CPhysicsHitOwner& owner) {
        const CPhysicsQueryHooks& hooks = PhysQueryHooks();
        const auto* entity = owner.controller && hooks.entityOf
                                 ? static_cast<const CEntity*>(hooks.entityOf(owner.controller))
                                 : nullptr;
        const auto* object = dynamic_cast<const CInventoryObject*>(entity);
        return object && object->objectType == kClimbTableObjectType;
    };
    // The escort formations' places are the banks' position resources.
    EscortHooks().findPosition = [](CResourceBank* bank, uint64_t id) -> const void* {
        return FindPositionResource(bank, id);
    };
    EscortHooks().positionMatrix = [](const void* position, Mat44& out) {
        static_cast<const CPositionResource*>(position)->WriteTransform(out);
        return true;
    };
    RegisterLiquidSurfaceClasses();
    RegisterRainClass();
    RegisterElectricArcClasses();
    // Lamps switch the lights tied to them as they are managed or not.
    RegisterLampClasses();
    // Boid flocks ride the ShaderZ swarms' surfaces, steered along paths.
    RegisterBoidFlockClasses();
    // Rotor craft spin their rotors and fly onto their paths and along them.
    RegisterRotorCraftClasses();
    // The demo's AI walkers follow the hero or walk to a point as their brains move them.
    RegisterAiDemoWalkerClasses();
    RegisterAiDemoDoorClasses();
    // The demo team sends its own walkers to free spots around the hero.
    RegisterAiDemoTeamClasses();
    // Smoke volumes: their entity and stabilising behaviour, the helpers that place their sources, the
    // live grids' step from [Video] MinFPS, and the particle lighting mode their effects are shaded by.
    RegisterSmokeVolumeClasses();
    InstallEffectorHelperBankType();
    // Weapons and hitting objects look up the effects of their blows in their rules.
    InstallFxRulesBankType();
    // Receivers rewrite the hits they take by their rules; melee attacks play their combos' blows.
    InstallFightRulesBankType();
    InstallMeleeComboBankTypes();
    SetSmokeMinFpsSource([] { return g_GameConfig.Video.MinFPS; });
    InstallSmokeParticleShading();
    // Bank zones named "Trigger..." get trigger volumes as their banks come in.
    InstallTriggerZones();
    RegisterDebugTextClass();
    // The entity that plays a scenario music graph.
    RegisterMARPlayerClass();
    // The door entities and the hero's opening of their leaves, which his door actions start.
    RegisterDoorEntityClass();
    RegisterDoorBehaviorClasses();
    // A door with seed edges owns a door path object of the AI world.
    RegisterDoorAiLink();
    RegisterHeroOpenBehavior();
    // The level props the hero and scripts work: light switches, noise makers and ladders.
    RegisterLightSwitchClasses();
    RegisterNoiseGeneratorClasses();
    RegisterLadderClasses();
    // Code keypads: the hero's keypad use types their code; a biting Ratz exposes their wires.
    RegisterDigicodeClasses();
    CRatz::s_KeypadBitten = [](CEntity& keypad, CRatz&) {
        if (auto* digicode = dynamic_cast<CDigicode*>(&keypad)) digicode->ExposeWires();
    };
    // Wiring panels: the hero pushes two cables together, the right pair switches what the panel drives.
    RegisterWiresUserClasses();
    RegisterDigicodeWiresClasses();
    // Level physics props: push zones that blow the free bodies in their zones out.
    RegisterPushZoneClasses();
    // Small object classes: the cell phone that becomes the manager's phone, halo-map, plain, sprite-light
    // and sparkler objects; the ringing phone lights its glow through the phone prop.
    RegisterSmallInventoryObjectClasses();
    InstallPhoneProp();
    SetSparklerCinematicTest([] {
        const VoskarEntity* hero = HeroEntity();
        return hero && hero->IsMainViewCinematicActive();
    });
    // Glass panes crack under hits and shatter into debris; their fade and push follow the game data's
    // curves.
    RegisterBreakableGlassClass();
    SetGlassCurves(&g_GameGlassCurves);
    // The noises doors and phones carry are heard by the AI.
    CStimulusFx::SetPoster([](const AiStimulusRecord& record) { return g_AiManager.PostStimulus(record); });
    // An actor's doors pass their physics effects on to the game's, all but their broken latches'.
    COpenableFxListener::SetEffectListener(&g_PhysicsFXListener);
    // A character's hands on a vehicle's wheel while it drives.
    RegisterCharDriveBehavior();
    // The cupboard's exit button hides while a menu, the inventory or the phone is up.
    SetCupboardExitHiddenBy([] {
        const CHeroInventory* inventory = TheHeroInventory();
        return g_PauseManager.openMask != 0 || (inventory && inventory->IsOpen()) ||
               g_CellPhoneManager.phoneOpen;
    });
    BuildEntityClassRegistry();
    BuildBehaviorClassRegistry();
    // Messages registered with the classes above (the team messages among them) join the message array.
    BuildMsgClassRegistry();
    // Every NPC class code is found by its registry.
    CheckNpcClassCodes();
    // The hand and interaction classes are checked against the rows they should have.
    CheckHandClassTable();
    InstallZoneBankType();
    InstallCellPhoneBankTypes();
    InstallPositionBankType();
    InstallChapterSetupBankType();
    InstallCinActorBankType();
    // A setup registering with the current chapter re-activates its entities as the switch asked.
    SetChapterSwitchFirstFlag([] { return g_ProgressState.restarting; });
    InstallPathBankTypes();
    // The path-following behaviour reads its motion through the path code.
    SetPathMotionReader(ReadFollowedPathMotion);
    // The explosion behaviour reads its descriptor and explosion through the explosion code.
    InstallExplosionReader();
    // Targets that name an engine entity stand for the entity its engine-id row points at.
    SetEngineSlotResolver(&ResolveEngineIdTarget);
    InstallVisibilityBankTypes();
    InstallWallBankType();
    // Joints between actors attach as their banks' entities are enabled.
    InstallExternalConstraintBankType();
    InstallShaderZElementBankType();
    InstallBurnableParts();
    InstallBurningGridBankType();
    InstallBurnablePartBridge();
    // The lasers' table, the scenario's answers about them and the scene manager's calls into them.
    InstallShapeIntersectionBankType();
    // The character lights' sets, blended by the game's frame time.
    InstallCharacterLightBankType([] { return g_FrameTimer.gameFrameTime; });
    InstallGeneralSettingsBankType();
    InstallVideoSetupBankType();
    BuildBodyZoneWeights();
    HumanZBodyPartHashes();
    // The data-record bank types go in with the class registries, before the bank manager builds its banks.
    InstallGameDataBankType();
    InstallEffectBankTypes();
    InstallPhysicsFXBankType();
    InstallAudioRecordBankTypes();
    InstallAudioAmbienceBankType();
    // The scenario music's containers, links and raw waves.
    InstallScenarioMusicBankTypes();
}

void ReleaseEngineBuffers() {
    GameData::onSettingsLoaded = nullptr;
    GameData::onVideoSetupsBound = nullptr;
    SetCameraVideoSetups(nullptr);
    g_pDefaultVideoSetup = nullptr;
    RemoveLightWorld();
    RemoveArcWorld();
    RemoveAtmoFxWorld();
    RemoveGasWorld();
    RemoveContentsEffects();
    SetActorWorld(nullptr);
    RemovePhysicsEntityParts();
    RemoveHeightMapPhysics();
    SetPhysPrimitiveFinder(nullptr);
    g_ClusterManager.SetHost(nullptr);
    SetSpawnerWorld(nullptr);
    RemoveTriggerZones();
    RemoveZoneBankType();
    RemoveEffectorHelperBankType();
    RemoveFxRulesBankType();
    RemoveFightRulesBankType();
    RemoveMeleeComboBankTypes();
    RemoveShapeIntersectionBankType();
    RemoveCharacterLightBankType();
    RemovePositionBankType();
    RemoveChapterSetupBankType();
    RemoveCinActorBankType();
    SetChapterSwitchFirstFlag(nullptr);
    RemovePathBankTypes();
    SetPathMotionReader(nullptr);
    RemoveExplosionReader();
    SetEngineSlotResolver(nullptr);
    RemoveVisibilityBankTypes();
    RemoveWallBankType();
    RemoveExternalConstraintBankType();
    RemoveShaderZElementBankType();
    RemoveBurnableParts();
    RemoveGeneralSettingsBankType();
    RemoveVideoSetupBankType();
    RemoveAudioRecordBankTypes();
    RemoveAudioAmbienceBankType();
    RemoveScenarioMusicBankTypes();
    RemovePhysicsFXBankType();
    FreeClassRegistries();
}

void CreateCameraPools() {
    g_CameraManager.CreatePools();
}

void DestroyCameraPools() {
    g_CameraManager.DestroyPools();
}
