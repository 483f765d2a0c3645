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

# Headers whose rule is not asserted in their own sources: interfaces without a source of their own (their
# implementations live in other folders' files), and one whose functions are all inline in a handle type that
# many callers copy.
PENDING = set('''
engine/fx/fx_handle.h
game/characters/body/fissure/fissure_ride.h
game/objects/actors/actor_material_modifiers.h
game/objects/entities/entity_links.h
game/objects/entities/entity_script_views.h
game/ui/phone/phone_movie.h
game/world/streaming/cluster_streaming.h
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


def comment_blocks(text):
    """Each run of comment lines as one line, so that a rule broken across two lines still reads whole."""
    blocks, run = [], []
    for line in text.split('\n') + ['']:
        stripped = line.strip()
        if stripped.startswith('//'):
            run.append(stripped[2:].strip())
        elif run:
            blocks.append('// ' + ' '.join(run))
            run = []
    return blocks


def states_rule(text):
    return any(RULE.search(block) for block in comment_blocks(text))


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
        write('engine/fx/wrapped.h', '// A pool that the frame fills. Main\n// thread only.\nvoid Fill();\n')
        expect('a_rule_broken_across_two_lines_is_read', check(t, set()),
               ['engine/fx/wrapped.h: states a thread rule'])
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
