#!/usr/bin/env python3
"""Checks that each library includes only headers of the libraries it declares.

A library is a folder whose CMakeLists.txt calls zorva_library; its sources are the files of that folder
and of its sub-folders without a CMakeLists.txt of their own, and its tests those of the same folders
under tests/. A source may include headers of its own library and of the libraries its DEPS name, and
of theirs in turn (CMake hands DEPS on to whatever links the library); a test may also include those of
TEST_DEPS. Headers of folders that are no library (interfaces only) and headers outside the source tree
are not checked. Prints each undeclared include and exits 1 when there is one.

An include is resolved as the compiler finds it, however it is written: a quoted one first beside the
including file ("../audio/codec.h", "codec.h"), then from the root of the tree ("engine/audio/codec.h"); an
angle-bracket one from the root (<engine/audio/codec.h>). Layers point one way, compat/ <- engine/ <-
game/: an include that resolves to a header of a higher layer fails, whichever library declares what.

Usage: check_includes.py [root]   (default: the repository holding this script)
"""
import os
import re
import subprocess
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
os.chdir(root)
if os.path.isdir('.git') or os.path.isfile('.git'):
    files = subprocess.run(['git', 'ls-files', '--cached', '--others', '--exclude-standard'],
                           capture_output=True, text=True, check=True).stdout.split('\n')
else:
    files = [os.path.relpath(os.path.join(d, f)) for d, _, fs in os.walk('.') for f in fs]
files = sorted(f for f in files if f and os.path.isfile(f) and not f.startswith('build/'))
fileset = set(files)
layers = ('compat', 'engine', 'game', 'tools')

KEYWORDS = {'NAME', 'DEPS', 'SOURCES', 'TEST_DEPS', 'TSAN'}
libraries = {}  # folder -> (name, deps, test_deps)
cmake_folders = set()
for f in files:
    if os.path.basename(f) != 'CMakeLists.txt':
        continue
    folder = os.path.dirname(f)
    cmake_folders.add(folder)
    text = re.sub(r'#[^\n]*', '', open(f, encoding='utf-8').read())
    m = re.search(r'\bzorva_library\s*\(([^)]*)\)', text)
    if not m:
        continue
    args = {'NAME': [], 'DEPS': [], 'SOURCES': [], 'TEST_DEPS': [], 'TSAN': []}
    key = None
    for token in m.group(1).split():
        if token in KEYWORDS:
            key = token
        elif key:
            args[key].append(token)
    name = args['NAME'][0] if args['NAME'] else folder.replace('/', '_')
    libraries[folder] = (name, set(args['DEPS']), set(args['TEST_DEPS']))

by_name = {lib[0]: folder for folder, lib in libraries.items()}


def closure(names):
    seen = set()
    todo = [n for n in names if n in by_name]
    while todo:
        n = todo.pop()
        if n in seen:
            continue
        seen.add(n)
        todo.extend(d for d in libraries[by_name[n]][1] if d in by_name)
    return seen


def owner(path):
    """The library folder that holds a source path, or None."""
    folder = os.path.dirname(path)
    while folder:
        if folder in cmake_folders:
            return folder if folder in libraries else None
        folder = os.path.dirname(folder)
    return None


include = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
layer_rank = {layer: i for i, layer in enumerate(('compat', 'engine', 'game'))}


def resolve(including, quote, written):
    """The tree path a written include names, or None when it names no file of the tree."""
    candidates = []
    if quote == '"':
        candidates.append(os.path.normpath(os.path.join(os.path.dirname(including), written)))
    candidates.append(os.path.normpath(written))
    for c in candidates:
        if c in fileset:
            return c
    return None


status = 0
for f in files:
    if not f.endswith(('.c', '.cc', '.cpp', '.h', '.hpp', '.inl')):
        continue
    is_test = f.startswith('tests/')
    path = f[len('tests/'):] if is_test else f
    if not path.startswith(tuple(l + '/' for l in layers)):
        continue
    layer = path.split('/')[0]
    lib_folder = owner(path)
    if lib_folder is not None:
        name, deps, test_deps = libraries[lib_folder]
        allowed = closure(deps | (test_deps if is_test else set())) | {name}
    for lineno, line in enumerate(open(f, encoding='utf-8', errors='replace'), 1):
        m = include.match(line)
        if not m:
            continue
        header = resolve(f, m.group(1), m.group(2))
        if header is None or not header.startswith(tuple(l + '/' for l in layers)):
            continue  # a test header, a generated or an outside header
        target_layer = header.split('/')[0]
        if layer in layer_rank and target_layer in layer_rank and layer_rank[target_layer] > layer_rank[layer]:
            written = m.group(1) + m.group(2) + ('>' if m.group(1) == '<' else '"')
            print(f'{f}:{lineno}: includes {header} (as {written}): {layer}/ must not include headers of a'
                  f' higher layer')
            status = 1
            continue
        if lib_folder is None:
            continue
        target = owner(header)
        if target is None or libraries[target][0] in allowed:
            continue
        print(f'{f}:{lineno}: includes {header} of {libraries[target][0]}, which {name} does not declare'
              f' ({"DEPS or TEST_DEPS" if is_test else "DEPS"} in {lib_folder}/CMakeLists.txt)')
        status = 1
if status == 0:
    print(f'includes: every library includes only what it declares ({len(libraries)} libraries)')
sys.exit(status)
