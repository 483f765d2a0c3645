#!/usr/bin/env python3
"""Fails on a test case that skipped in every build of a CI run that ran it.

A case that skips where its condition does not hold (no display, another processor, a sanitizer's build)
runs in another of the run's builds; one that skips in all of them tests nothing, yet counted as passed.
Each argument is a folder of one build's GoogleTest XML reports (found at any depth). A case counts by
its suite and name; a case no build ran is listed with the builds that skipped it.

Usage: check_skips.py FOLDER...   the reports of each build of the run
       check_skips.py --self-test the check itself, on reports made for it
"""
import os
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def cases(folder):
    """{(suite, name): 'ran' | 'skipped'} of the reports below FOLDER (a case ran in any report counts as ran)."""
    found = {}
    for d, _, files in os.walk(folder):
        for f in sorted(files):
            if not f.endswith('.xml'):
                continue
            try:
                tree = ElementTree.parse(os.path.join(d, f))
            except ElementTree.ParseError:
                continue  # a process that crashed: CTest counts it as failed
            for case in tree.iter('testcase'):
                result = case.get('result', 'completed')
                if result == 'suppressed' or case.get('status') == 'notrun':
                    continue  # disabled: GoogleTest reports those on their own
                key = (case.get('classname', ''), case.get('name', ''))
                skipped = result == 'skipped' or case.find('skipped') is not None
                if found.get(key) != 'ran':
                    found[key] = 'skipped' if skipped else 'ran'
    return found


def always_skipped(folders):
    """The cases that no build ran and at least one skipped, sorted."""
    state = {}
    for folder in folders:
        for key, result in cases(folder).items():
            if state.get(key) != 'ran':
                state[key] = result
    return sorted(key for key, result in state.items() if result == 'skipped')


def self_test():
    failures = 0

    def report(path, entries):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        rows = ''.join(f'<testcase name="{n}" classname="{s}" result="{r}">'
                       + ('<skipped message="why"/>' if r == 'skipped' else '') + '</testcase>'
                       for s, n, r in entries)
        with open(path, 'w') as fh:
            fh.write(f'<?xml version="1.0"?><testsuites><testsuite name="S">{rows}</testsuite></testsuites>')

    def expect(name, got, want):
        nonlocal failures
        ok = got == want
        print(('ok   ' if ok else 'FAIL ') + name + ('' if ok else f': {got}'))
        failures += 0 if ok else 1

    with tempfile.TemporaryDirectory() as t:
        normal, asan = os.path.join(t, 'default'), os.path.join(t, 'asan')
        report(os.path.join(normal, 'test_a/shard-1.xml'),
               [('Paths', 'Runs', 'completed'), ('Paths', 'SkipsEverywhere', 'skipped'),
                ('Cpu', 'SkipsUnderSanitizers', 'completed')])
        report(os.path.join(asan, 'test_a/shard-1.xml'),
               [('Paths', 'Runs', 'completed'), ('Paths', 'SkipsEverywhere', 'skipped'),
                ('Cpu', 'SkipsUnderSanitizers', 'skipped'), ('Gl', 'OnlyHere', 'skipped')])
        expect('a_case_skipped_in_every_build_fails', always_skipped([normal, asan]),
               [('Gl', 'OnlyHere'), ('Paths', 'SkipsEverywhere')])
        expect('a_case_another_build_ran_passes', ('Cpu', 'SkipsUnderSanitizers') in always_skipped([normal, asan]),
               False)
        clean = os.path.join(t, 'clean')
        report(os.path.join(clean, 'test_b/x.xml'), [('Paths', 'Runs', 'completed')])
        expect('no_skips_pass', always_skipped([clean]), [])
        # A shard that crashed left half a report: it is not read, and the run fails elsewhere.
        with open(os.path.join(clean, 'test_b/broken.xml'), 'w') as fh:
            fh.write('<testsuites><testsuite')
        expect('a_broken_report_is_left_to_ctest', always_skipped([clean]), [])
    return 1 if failures else 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--self-test':
        return self_test()
    folders = [f for f in sys.argv[1:] if os.path.isdir(f)]
    if not folders:
        print('check_skips: no report folders given')
        return 1
    skipped = always_skipped(folders)
    for suite, name in skipped:
        print(f'{suite}.{name}: skipped in every build that ran it: make it run, or remove it with its reason')
    if skipped:
        return 1
    print(f'skips: no test case skipped in all of the {len(folders)} builds')
    return 0


if __name__ == '__main__':
    sys.exit(main())
