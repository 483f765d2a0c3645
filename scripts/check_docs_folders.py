#!/usr/bin/env python3
"""Checks that every folder of the libraries is named in README.md or docs/ARCHITECTURE.md.

A folder under compat/, engine/, game/ or tools/ that holds a file (directly or below) must appear in one
of the two documents as a path in backticks (`game/world/walls`). In a table row, a name in backticks
without a library root counts relative to the row's first path and to that path's parent: in a row
"`engine/render/pipelines`, `pipelines/meta`" the second names engine/render/pipelines/meta, and in
"`game/physics` ... in `character/`" the last names game/physics/character.

Usage: check_docs_folders.py [root]      ROOT's tree and documents (default: this repository)
       check_docs_folders.py --self-test the check itself, on documents made for it
"""
import os
import re
import subprocess
import sys
import tempfile

ROOTS = ('compat', 'engine', 'game', 'tools')
DOCUMENTS = ('README.md', 'docs/ARCHITECTURE.md')


def tree_folders(root):
    try:
        top = subprocess.run(['git', '-C', root, 'rev-parse', '--show-toplevel'], capture_output=True,
                             text=True, check=True).stdout.strip()
        if os.path.realpath(top) != os.path.realpath(root):
            raise FileNotFoundError
        files = subprocess.run(['git', '-C', root, 'ls-files', '--', *ROOTS], capture_output=True, text=True,
                               check=True).stdout.split()
    except (subprocess.CalledProcessError, FileNotFoundError):
        files = []
        for base in ROOTS:
            for d, _, fs in os.walk(os.path.join(root, base)):
                files += [os.path.relpath(os.path.join(d, f), root) for f in fs]
    folders = set()
    for f in files:
        d = os.path.dirname(f)
        while d:
            folders.add(d)
            d = os.path.dirname(d)
    return folders


def named_folders(texts):
    named = set()
    for text in texts:
        for line in text.split('\n'):
            first = None
            for token in re.findall(r'`([^`]+)`', line):
                token = token.rstrip('/')
                if token.split('/')[0] in ROOTS:
                    named.add(token)
                    first = first or token
                elif first and line.lstrip().startswith('|') and re.fullmatch(r'[a-z0-9_]+(/[a-z0-9_]+)*', token):
                    named.add(first + '/' + token)
                    named.add(os.path.dirname(first) + '/' + token)
    return named


def check(root):
    texts = []
    for doc in DOCUMENTS:
        path = os.path.join(root, doc)
        if not os.path.isfile(path):
            return [f'{doc} is missing']
        with open(path, encoding='utf-8') as fh:
            texts.append(fh.read())
    named = named_folders(texts)
    return [f'{folder}/ is named in neither {" nor ".join(DOCUMENTS)}: say what it holds'
            for folder in sorted(tree_folders(root) - named)]


def self_test():
    failures = 0
    with tempfile.TemporaryDirectory() as t:
        for folder in ('engine/render/pipelines/meta', 'game/physics/character', 'game/world/walls', 'tests/x'):
            os.makedirs(os.path.join(t, folder))
            open(os.path.join(t, folder, 'a.cpp'), 'w').close()
        os.makedirs(os.path.join(t, 'docs'))

        def run(name, readme, architecture, expected):
            nonlocal failures
            with open(os.path.join(t, 'README.md'), 'w') as fh:
                fh.write(readme)
            with open(os.path.join(t, 'docs/ARCHITECTURE.md'), 'w') as fh:
                fh.write(architecture)
            got = check(t)
            ok = got == expected
            print(('ok   ' if ok else 'FAIL ') + name + ('' if ok else f': {got}'))
            failures += 0 if ok else 1

        readme = ('| `game/physics` | the manager; the characters in `character/` |\n| `game/world` | the world |\n'
                  '| `game`, `engine/render` | the game; rendering |\n')
        architecture = ('| `engine/render/pipelines`, `pipelines/meta` | the pipelines |\n'
                        'The walls are in `game/world/walls`.\n| `engine` | the engine |\n')
        run('every_folder_named', readme, architecture, [])
        run('a_folder_named_nowhere_fails', readme, architecture.replace('`game/world/walls`', 'game/world/walls'),
            ['game/world/walls/ is named in neither README.md nor docs/ARCHITECTURE.md: say what it holds'])
        # A relative name outside a table row names nothing.
        run('a_relative_name_counts_only_in_a_table_row',
            readme.replace('| `game/physics` | the manager; the characters in `character/` |',
                           'The physics is `game/physics`, the characters in `character/`.'), architecture,
            ['game/physics/character/ is named in neither README.md nor docs/ARCHITECTURE.md: say what it holds'])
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
    print(f'folders: every library folder is named in {" or ".join(DOCUMENTS)}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
