#!/usr/bin/env python3
"""Checks that a header's thread rule is asserted in its sources.

A header under compat/, engine/, game/ or tools/ that states "Main thread only" or "Render thread only" (a
sentence of its comments) promises callers a check: its source (the header's stem .cpp, or a source of the
same folder whose name starts with the stem and "_") or the header itself must hold ZORVA_ASSERT_THREAD,
ZORVA_ASSERT_MAIN_THREAD or ZORVA_ASSERT_RENDER_THREAD (engine/platform/contract.h). The headers listed
in PENDING state their rule without the assertion yet; an entry that is asserted now, or states no rule
any more, fails too, so that the list only shrinks.

Usage: check_thread_rules.py [root]      ROOT's tree (default: the repository holding this script)
       check_thread_rules.py --self-test the check itself, on trees made for it
"""
import os
import re
import subprocess
import sys
import tempfile

ROOTS = ('compat', 'engine', 'game', 'tools')
RULE = re.compile(r'(?://\s*|[.;:]\s+)(Main|Render) thread only')
ASSERT = re.compile(r'\bZORVA_ASSERT_(THREAD\s*\(|MAIN_THREAD\s*\(|RENDER_THREAD\s*\()')
# The contract header defines the assertions and names the rules in its own comments.
DEFINES = 'engine/platform/contract.h'

# Headers whose rule is not asserted yet: each is a header of the game's libraries (reworked lane by lane),
# or one whose functions are all inline in a handle type that many callers copy.
PENDING = set('''
engine/fx/fx_handle.h
game/ai/ai_entity.h
game/audio/ambience/ambience.h
game/characters/actor/actor_idle_behavior.h
game/characters/actor/facial_fx.h
game/characters/actor/wait_anims.h
game/characters/animation/events/anim_event_handler.h
game/characters/body/cloth/head_jiggle.h
game/characters/body/fissure/fissure_catch.h
game/characters/body/fissure/fissure_ride.h
game/characters/body/life/actor_life.h
game/characters/body/ragdoll/character_ragdoll.h
game/characters/body/reactions/char_projection_behavior.h
game/characters/body/reactions/ragdoll_reactions.h
game/characters/character/character.h
game/core/frame/engine.h
game/core/frame/frame_timer.h
game/core/frame/game_flow.h
game/core/input/input_config.h
game/core/progress/options.h
game/core/progress/progress_state.h
game/effects/arcs/arc_curve.h
game/effects/arcs/arc_fx_set.h
game/effects/arcs/arc_light_pool.h
game/effects/arcs/electric_arc.h
game/effects/arcs/electric_spark.h
game/effects/boids/flock/boid_flock_entity.h
game/effects/decals/decal.h
game/effects/decals/decal_generator.h
game/effects/decals/decal_manager.h
game/effects/decals/decal_path.h
game/effects/decals/decal_store.h
game/effects/decals/skid_trail.h
game/effects/fx_instance_set.h
game/effects/gas/gas_generator.h
game/effects/lamps/lamp_entity.h
game/effects/ribbons/ribbons.h
game/effects/strips/strip_render.h
game/hero/actions/handling_methods.h
game/hero/actions/hero_action_desc.h
game/hero/base/fight_lock.h
game/hero/base/hero_behavior.h
game/hero/base/hero_digicode.h
game/hero/behaviors/hero_cheat_fly.h
game/hero/behaviors/hero_fissure_ride.h
game/hero/behaviors/hero_grip.h
game/hero/behaviors/hero_heal.h
game/hero/behaviors/hero_lock_on.h
game/hero/behaviors/hero_play_anim.h
game/hero/behaviors/hero_projection.h
game/hero/behaviors/hero_resuscitation.h
game/hero/behaviors/hero_wake_up.h
game/hero/entity/hero_services.h
game/hero/hands/hero_hand.h
game/hero/hands/hero_inventory_hand.h
game/hero/life/hero_life_system.h
game/hero/locomotion/hero_ledge_probe.h
game/hero/locomotion/hero_move.h
game/lighting/character_lights/character_lights.h
game/lighting/default_character_lights.h
game/lighting/gouraud/gouraud_sub_pipeline.h
game/lighting/groups/group_entity.h
game/lighting/lasers/shape_intersection.h
game/lighting/shaderz/shaderz_system.h
game/lighting/shadows/shadow_slots.h
game/lighting/shadows/shadow_stages.h
game/objects/actors/actor_entity.h
game/objects/actors/actor_material_modifiers.h
game/objects/actors/blood_fire/actor_burner.h
game/objects/behaviors/hero_action_offer.h
game/objects/carry/carry_links.h
game/objects/engine_id_slots.h
game/objects/entities/entity_links.h
game/objects/entities/entity_save.h
game/objects/entities/entity_script_views.h
game/objects/fx_slot_pool.h
game/objects/messages/hit_info.h
game/objects/pooled_list.h
game/objects/ref_list.h
game/objects/registry/manager.h
game/objects/registry/object_host.h
game/physics/effects/physics_fx.h
game/physics/entities/entity_body_parts.h
game/postfx/actors/modifier_actors.h
game/postfx/modifiers/material_modifier.h
game/postfx/modifiers/material_modifier_set.h
game/postfx/modifiers/material_transition_modifier.h
game/postfx/scenefx/scene_fx.h
game/postfx/setups/fx_entries.h
game/postfx/setups/fx_params.h
game/postfx/setups/video_setups.h
game/postfx/spectral/spectral_roots.h
game/postfx/spectral/spectral_view.h
game/resources/banks/ui_settings/bank_ui_settings.h
game/resources/ref_lists.h
game/script/debug/actor_gathering.h
game/script/debug/debug_functions.h
game/script/entity_script_object.h
game/script/proxies/color_proxy.h
game/script/script_args.h
game/script/script_classes.h
game/script/script_constants.h
game/script/script_messages.h
game/script/script_proxies.h
game/script/script_registry.h
game/script/script_saved_data.h
game/script/script_utils.h
game/script/world/actor_functions.h
game/script/world/behavior_proxy.h
game/script/world/camera_functions.h
game/script/world/entity/entity_device_methods.h
game/script/world/entity/entity_physics_methods.h
game/script/world/entity/entity_placement_methods.h
game/script/world/entity/entity_state_methods.h
game/script/world/feedback_functions.h
game/script/world/hero_functions.h
game/script/world/latent_waits.h
game/script/world/streaming_functions.h
game/script/world/video_setup_functions.h
game/script/world/video_setup_words.h
game/ui/flash/flash_manager.h
game/ui/flash/general/gauge.h
game/ui/flash/lists/scroll_list.h
game/ui/hud.h
game/ui/menus/chapter_screen.h
game/ui/menus/controls_list.h
game/ui/menus/loading_anim.h
game/ui/menus/options_menu.h
game/ui/menus/pause_manager.h
game/ui/menus/video_gallery.h
game/ui/movie_draw.h
game/ui/movie_host.h
game/ui/pad_keys/pad_key_source.h
game/ui/phone/cell_phone.h
game/ui/phone/mini_map.h
game/ui/phone/phone_data.h
game/ui/phone/phone_movie.h
game/ui/tips/helper_manager.h
game/ui/tips/tips_stack.h
game/ui/user_files/user_files.h
game/ui/user_files/user_sys_base.h
game/world/language/language_file.h
game/world/scenario/trigger_scenaric.h
game/world/scene/anim_path.h
game/world/scene/position.h
game/world/streaming/cluster_streaming.h
game/world/visibility/height_maps.h
game/world/visibility/vegetation.h
'''.split())


def headers(root):
    try:
        top = subprocess.run(['git', '-C', root, 'rev-parse', '--show-toplevel'], capture_output=True, text=True,
                             check=True).stdout.strip()
        if os.path.realpath(top) != os.path.realpath(root):
            raise FileNotFoundError
        files = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others', '--exclude-standard', '--',
                                *ROOTS], capture_output=True, text=True, check=True).stdout.split()
    except (subprocess.CalledProcessError, FileNotFoundError):
        files = []
        for base in ROOTS:
            for d, _, fs in os.walk(os.path.join(root, base)):
                files += [os.path.relpath(os.path.join(d, f), root) for f in fs]
    return sorted(f for f in files if f.endswith('.h') and os.path.isfile(os.path.join(root, f)))


def read(path):
    with open(path, encoding='utf-8', errors='replace') as fh:
        return fh.read()


def states_rule(text):
    return any(RULE.search(line) for line in text.split('\n') if line.lstrip().startswith('//'))


def sources_of(root, header):
    folder, name = os.path.split(header)
    stem = name[:-2]
    found = [header]
    try:
        entries = sorted(os.listdir(os.path.join(root, folder)))
    except FileNotFoundError:
        entries = []
    for entry in entries:
        if entry.endswith('.cpp') and (entry == stem + '.cpp' or entry.startswith(stem + '_')):
            found.append(os.path.join(folder, entry))
    return found


def check(root, pending=None):
    pending = PENDING if pending is None else pending
    problems = []
    stating = set()
    for header in headers(root):
        if header == DEFINES or not states_rule(read(os.path.join(root, header))):
            continue
        stating.add(header)
        asserted = any(ASSERT.search(read(os.path.join(root, s))) for s in sources_of(root, header))
        if not asserted and header not in pending:
            problems.append(f'{header}: states a thread rule, but neither it nor its sources'
                            f' ({", ".join(sources_of(root, header)[1:]) or "none"}) assert it:'
                            f' add ZORVA_ASSERT_MAIN_THREAD() or ZORVA_ASSERT_RENDER_THREAD() at its entry points')
        elif asserted and header in pending:
            problems.append(f'{header}: asserts its thread rule now: take it out of PENDING')
    for header in sorted(pending - stating):
        problems.append(f'{header}: listed in PENDING but states no thread rule: take it out')
    return problems


def self_test():
    failures = 0

    def expect(name, got, texts):
        nonlocal failures
        ok = len(got) == len(texts) and all(any(t in p for p in got) for t in texts)
        print(('ok   ' if ok else 'FAIL ') + name + ('' if ok else f': {got}'))
        failures += 0 if ok else 1

    with tempfile.TemporaryDirectory() as t:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(t, path)), exist_ok=True)
            with open(os.path.join(t, path), 'w') as fh:
                fh.write(text)

        write('engine/render/pipe.h', '// The pipeline.\n//\n// Render thread only.\nint Render();\n')
        write('engine/render/pipe.cpp', 'int Render() {\n    ZORVA_ASSERT_RENDER_THREAD();\n    return 0;\n}\n')
        write('engine/flash/player.h', '// A player. Main thread only; nothing is locked.\nvoid Update();\n')
        write('engine/flash/player_draw.cpp', 'void Update() {\n    ZORVA_ASSERT_MAIN_THREAD();\n}\n')
        write('engine/fx/told.h', '// The scene takes those from the render thread only.\nint x;\n')
        expect('asserted_rules_pass', check(t, set()), [])
        write('engine/render/pipe.cpp', 'int Render() {\n    return 0;\n}\n')
        expect('a_rule_whose_assertion_is_removed_fails', check(t, set()),
               ['engine/render/pipe.h: states a thread rule'])
        expect('a_pending_rule_passes', check(t, {'engine/render/pipe.h'}), [])
        write('engine/render/pipe.cpp', 'int Render() {\n    ZORVA_ASSERT_THREAD(owner, "the render thread");\n}\n')
        expect('a_pending_entry_asserted_now_fails', check(t, {'engine/render/pipe.h'}),
               ['engine/render/pipe.h: asserts its thread rule now'])
        expect('a_pending_entry_without_a_rule_fails', check(t, {'engine/fx/told.h'}),
               ['engine/fx/told.h: listed in PENDING but states no thread rule'])
    return 1 if failures else 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--self-test':
        return self_test()
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f'thread rules: every header that states one asserts it, but the {len(PENDING)} pending')
    return 0


if __name__ == '__main__':
    sys.exit(main())
