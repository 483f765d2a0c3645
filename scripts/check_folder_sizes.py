#!/usr/bin/env python3
"""Checks that the libraries' folders and files stay small enough to read.

A folder under compat/, engine/, game/ or tools/ holds at most MAX_SOURCES sources directly (its
sub-folders count for themselves), and a source holds at most MAX_LINES lines, unless the table below
lists it with the reason it may be larger. A source is a C or C++ file or header. An entry of the table
that no longer needs to be there (the folder or file is small again, or gone) fails too, so the table
only ever holds real exceptions.

Usage: check_folder_sizes.py [root]      ROOT's tree (default: the repository holding this script)
       check_folder_sizes.py --self-test the check itself, on trees made for it
"""
import os
import subprocess
import sys
import tempfile

MAX_SOURCES = 25
MAX_LINES = 2000
ROOTS = ('compat', 'engine', 'game', 'tools')
SOURCE_ENDINGS = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inl')

# Folders allowed more than MAX_SOURCES sources, and files allowed more than MAX_LINES lines: path -> reason.
CROWDED_FOLDERS = {
}
LONG_FILES = {
}


def tree_sources(root):
    """The sources of ROOT under the library roots, as paths relative to ROOT (git's index when ROOT is a
    work tree's top, else the files on disk)."""
    files = None
    try:
        top = subprocess.run(['git', '-C', root, 'rev-parse', '--show-toplevel'], capture_output=True,
                             text=True, check=True).stdout.strip()
        if os.path.realpath(top) == os.path.realpath(root):
            files = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others', '--exclude-standard',
                                    '--', *ROOTS], capture_output=True, text=True, check=True).stdout.split('\n')
    except (subprocess.CalledProcessError, FileNotFoundError):
        files = None
    if files is None:
        files = []
        for base in ROOTS:
            for d, _, fs in os.walk(os.path.join(root, base)):
                files += [os.path.relpath(os.path.join(d, f), root) for f in fs]
    return sorted(f for f in files
                  if f.endswith(SOURCE_ENDINGS) and f.split('/')[0] in ROOTS and os.path.isfile(os.path.join(root, f)))


def check(root, crowded=None, long_files=None):
    """Problems found in ROOT's tree, one message each."""
    crowded = CROWDED_FOLDERS if crowded is None else crowded
    long_files = LONG_FILES if long_files is None else long_files
    problems = []
    counts = {}
    for f in tree_sources(root):
        folder = os.path.dirname(f)
        counts[folder] = counts.get(folder, 0) + 1
        with open(os.path.join(root, f), 'rb') as fh:
            lines = sum(1 for _ in fh)
        if lines > MAX_LINES and f not in long_files:
            problems.append(f'{f}: {lines} lines, more than {MAX_LINES}: split it by concern, or list it with'
                            f' a reason in LONG_FILES of scripts/check_folder_sizes.py')
        elif lines <= MAX_LINES and f in long_files:
            problems.append(f'{f}: {lines} lines, no longer over {MAX_LINES}: take it out of LONG_FILES')
    for folder, n in sorted(counts.items()):
        if n > MAX_SOURCES and folder not in crowded:
            problems.append(f'{folder}/: {n} sources directly, more than {MAX_SOURCES}: group them in'
                            f' sub-folders by concern, or list it with a reason in CROWDED_FOLDERS of'
                            f' scripts/check_folder_sizes.py')
        elif n <= MAX_SOURCES and folder in crowded:
            problems.append(f'{folder}/: {n} sources directly, no longer over {MAX_SOURCES}:'
                            f' take it out of CROWDED_FOLDERS')
    for path in sorted(set(crowded) | set(long_files)):
        if not (crowded.get(path) or long_files.get(path) or '').strip():
            problems.append(f'{path}: listed without a reason')
    for folder in sorted(crowded):
        if folder not in counts:
            problems.append(f'{folder}/: listed in CROWDED_FOLDERS but holds no sources: take it out')
    for f in sorted(long_files):
        if not os.path.isfile(os.path.join(root, f)):
            problems.append(f'{f}: listed in LONG_FILES but does not exist: take it out')
    return problems


def self_test():
    failures = 0

    def expect(name, problems, texts):
        nonlocal failures
        ok = (not texts and not problems) or (texts and all(any(t in p for p in problems) for t in texts)
                                               and len(problems) == len(texts))
        print(('ok   ' if ok else 'FAIL ') + name + ('' if ok else f': {problems}'))
        failures += 0 if ok else 1

    with tempfile.TemporaryDirectory() as work:
        def make(name, folders, long_file_lines=0):
            t = os.path.join(work, name)
            for folder, n in folders.items():
                os.makedirs(os.path.join(t, folder), exist_ok=True)
                for i in range(n):
                    with open(os.path.join(t, folder, f'part{i}.cpp'), 'w') as fh:
                        fh.write('// a source\n')
            if long_file_lines:
                os.makedirs(os.path.join(t, 'compat/sys'), exist_ok=True)
                with open(os.path.join(t, 'compat/sys/big.cpp'), 'w') as fh:
                    fh.write('int x;\n' * long_file_lines)
            # sources outside the library roots never count
            os.makedirs(os.path.join(t, 'tests/engine/physics'), exist_ok=True)
            for i in range(40):
                open(os.path.join(t, f'tests/engine/physics/t{i}_test.cpp'), 'w').close()
            return t

        # 25 directly and 20 more in a sub-folder: each folder counts its own.
        small = make('small', {'engine/physics': MAX_SOURCES, 'engine/physics/ragdolls': 20,
                               'tools/content': 3}, MAX_LINES)
        expect('folders_and_files_at_the_limit_pass', check(small, {}, {}), [])
        crowded = make('crowded', {'engine/physics': MAX_SOURCES, 'game/newfeature': MAX_SOURCES + 1})
        expect('a_new_crowded_folder_fails', check(crowded, {}, {}),
               [f'game/newfeature/: {MAX_SOURCES + 1} sources directly'])
        expect('a_listed_crowded_folder_passes', check(crowded, {'game/newfeature': 'split pending'}, {}), [])
        expect('a_listed_folder_without_a_reason_fails', check(crowded, {'game/newfeature': ' '}, {}),
               ['game/newfeature: listed without a reason'])
        expect('a_listed_folder_small_again_fails',
               check(crowded, {'game/newfeature': 'split pending', 'engine/physics': 'split pending'}, {}),
               ['engine/physics/: 25 sources directly, no longer over'])
        expect('a_listed_folder_that_is_gone_fails',
               check(crowded, {'game/newfeature': 'split pending', 'engine/gone': 'split pending'}, {}),
               ['engine/gone/: listed in CROWDED_FOLDERS but holds no sources'])
        long = make('long', {}, MAX_LINES + 1)
        expect('a_long_file_fails', check(long, {}, {}), [f'compat/sys/big.cpp: {MAX_LINES + 1} lines'])
        expect('a_listed_long_file_passes', check(long, {}, {'compat/sys/big.cpp': 'generated tables'}), [])
        expect('a_listed_file_short_again_fails', check(small, {}, {'compat/sys/big.cpp': 'split pending'}),
               ['compat/sys/big.cpp: 2000 lines, no longer over'])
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
    print(f'folder sizes: no folder over {MAX_SOURCES} sources and no file over {MAX_LINES} lines but the'
          f' {len(CROWDED_FOLDERS) + len(LONG_FILES)} listed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
