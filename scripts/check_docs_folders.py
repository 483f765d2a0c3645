#!/usr/bin/env python3
"""Checks that the documents name every folder of the libraries, and name nothing that is gone.

A folder under compat/, engine/, game/ or tools/ that holds a file (directly or below) must appear in
README.md, docs/ARCHITECTURE.md or a library's own README.md (beside its code) as a path in backticks
(`game/world/walls`); docs/ARCHITECTURE.md, the map, names every folder directly under game/ itself. In a
table row, a name in backticks without a library root counts relative to the row's first path and to that
path's parent: in a row "`engine/render/pipelines`, `pipelines/meta`" the second names
engine/render/pipelines/meta, and in "`game/physics` ... in `character/`" the last names
game/physics/character.

A path in backticks that starts with a folder of the repository (`game/...`, `tests/...`, `scripts/...`),
and a link to a file of the repository, must exist: README.md, docs/*.md and the libraries' READMEs are
checked. A path read relative to its table row counts when it exists either way.

Usage: check_docs_folders.py [root]      ROOT's tree and documents (default: this repository)
       check_docs_folders.py --self-test the check itself, on documents made for it
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

ROOTS = ('compat', 'engine', 'game', 'tools')
DOCUMENTS = ('README.md', 'docs/ARCHITECTURE.md')
# Top folders of the repository: a path in backticks that starts with one names a file or folder of it.
TOP_FOLDERS = ROOTS + ('tests', 'bench', 'fuzz', 'scripts', 'docs', 'content', 'cmake')
PATH = re.compile(r'[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)+/?')
# A folder named relative to its table row's first path (`character/`, `pipelines/meta`).
RELATIVE = re.compile(r'[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*/?')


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


def library_readmes(root):
    """The README.md of every folder under the library roots, as paths relative to ROOT."""
    found = []
    for base in ROOTS:
        for d, _, fs in os.walk(os.path.join(root, base)):
            if 'README.md' in fs:
                found.append(os.path.relpath(os.path.join(d, 'README.md'), root))
    return sorted(found)


def dead_paths(root, doc, text):
    """The paths DOC names in backticks or links that do not exist in ROOT, one message each."""
    problems = []
    for number, line in enumerate(text.split('\n'), 1):
        seen = []  # the row's paths found so far: a later name may be read relative to any of them
        in_row = line.lstrip().startswith('|')
        for token in re.findall(r'`([^`]+)`', line):
            token = token.strip()
            if not RELATIVE.fullmatch(token) or '/' not in token:
                continue
            path = token.rstrip('/')
            absolute = token.split('/')[0] in TOP_FOLDERS and PATH.fullmatch(token)
            if os.path.exists(os.path.join(root, path)):
                seen.append(path)
                continue
            # In a table row a path may be read relative to an earlier path of the row or its parent.
            bases = [b for s in seen for b in (s, os.path.dirname(s))] if in_row else []
            found = next((os.path.join(b, path) for b in bases if os.path.exists(os.path.join(root, b, path))), None)
            if found:
                seen.append(found)
            elif absolute:
                problems.append(f'{doc}:{number}: `{token}` does not exist')
            elif bases:
                problems.append(f'{doc}:{number}: `{token}` does not exist (nor under {seen[0]})')
        for link in re.findall(r'\]\(([^)\s]+)\)', line):
            if re.match(r'[a-z]+:', link) or link.startswith('#'):
                continue
            path = os.path.normpath(os.path.join(os.path.dirname(doc), link.split('#')[0]))
            if not os.path.exists(os.path.join(root, path)):
                problems.append(f'{doc}:{number}: the link to {link} leads nowhere')
    return problems


def check(root):
    texts = {}
    for doc in DOCUMENTS:
        path = os.path.join(root, doc)
        if not os.path.isfile(path):
            return [f'{doc} is missing']
    others = sorted(os.path.relpath(p, root) for p in glob.glob(os.path.join(root, 'docs', '*.md')))
    for doc in dict.fromkeys(list(DOCUMENTS) + others + library_readmes(root)):
        with open(os.path.join(root, doc), encoding='utf-8') as fh:
            texts[doc] = fh.read()
    naming = [texts[d] for d in DOCUMENTS] + [texts[d] for d in library_readmes(root)]
    named = named_folders(naming)
    folders = tree_folders(root)
    problems = [f'{folder}/ is named in neither {" nor ".join(DOCUMENTS)} nor a library\'s README.md: say what it'
                f' holds' for folder in sorted(folders - named)]
    on_map = named_folders([texts['docs/ARCHITECTURE.md']])
    problems += [f'{folder}/ is not on the map (docs/ARCHITECTURE.md): name it there'
                 for folder in sorted(f for f in folders if f.count('/') == 1 and f.startswith('game/'))
                 if folder not in on_map]
    for doc, text in texts.items():
        problems += dead_paths(root, doc, text)
    return problems


def self_test():
    failures = 0
    with tempfile.TemporaryDirectory() as t:
        for folder in ('engine/render/pipelines/meta', 'game/physics/character', 'game/world/walls', 'tests/x'):
            os.makedirs(os.path.join(t, folder))
            open(os.path.join(t, folder, 'a.cpp'), 'w').close()
        os.makedirs(os.path.join(t, 'docs'))
        unnamed = ' is named in neither README.md nor docs/ARCHITECTURE.md nor a library\'s README.md: say what it holds'

        def run(name, readme, architecture, expected, library_readme=None, page=None):
            nonlocal failures
            with open(os.path.join(t, 'README.md'), 'w') as fh:
                fh.write(readme)
            with open(os.path.join(t, 'docs/ARCHITECTURE.md'), 'w') as fh:
                fh.write(architecture)
            lib = os.path.join(t, 'game/world/README.md')
            if library_readme is None:
                if os.path.exists(lib):
                    os.remove(lib)
            else:
                with open(lib, 'w') as fh:
                    fh.write(library_readme)
            other = os.path.join(t, 'docs/DEMO.md')
            if page is None:
                if os.path.exists(other):
                    os.remove(other)
            else:
                with open(other, 'w') as fh:
                    fh.write(page)
            got = check(t)
            ok = got == expected
            print(('ok   ' if ok else 'FAIL ') + name + ('' if ok else f': {got}'))
            failures += 0 if ok else 1

        readme = ('| `game/physics` | the manager; the characters in `character/` |\n| `game/world` | the world |\n'
                  '| `game`, `engine/render` | the game; rendering |\n')
        architecture = ('| `engine/render/pipelines`, `pipelines/meta` | the pipelines |\n'
                        'The walls are in `game/world/walls`.\n| `engine` | the engine |\n'
                        'The game: `game/physics`, `game/world`.\n')
        run('every_folder_named', readme, architecture, [])
        run('a_folder_named_nowhere_fails', readme, architecture.replace('`game/world/walls`', 'game/world/walls'),
            ['game/world/walls/' + unnamed])
        run('a_folder_named_in_its_library_readme_passes', readme,
            architecture.replace('`game/world/walls`', 'game/world/walls'), [],
            library_readme='# game/world\n\nThe walls: `game/world/walls`.\n')
        # A relative name outside a table row names nothing.
        run('a_relative_name_counts_only_in_a_table_row',
            readme.replace('| `game/physics` | the manager; the characters in `character/` |',
                           'The physics is `game/physics`, the characters in `character/`.'), architecture,
            ['game/physics/character/' + unnamed])
        run('a_game_folder_off_the_map_fails', readme, architecture.replace('`game/physics`, ', ''),
            ['game/physics/ is not on the map (docs/ARCHITECTURE.md): name it there'])
        run('a_path_that_is_gone_fails', readme, architecture + 'The bridge is `game/core/bridges/gone.cpp`.\n',
            ['docs/ARCHITECTURE.md:5: `game/core/bridges/gone.cpp` does not exist'])
        run('a_test_path_that_is_gone_fails', readme, architecture, ['docs/DEMO.md:1: `tests/x/b_test.cpp` does not exist'],
            page='Shown by `tests/x/b_test.cpp` and `tests/x/a.cpp`.\n')
        run('a_relative_path_that_is_gone_fails', readme + '| `game/world` | walls in `walls/`, doors in `doors/` |\n',
            architecture, ['README.md:4: `doors/` does not exist (nor under game/world)'])
        run('a_dead_link_fails', readme + 'See [the demo](docs/DEMO.md) and [the map](docs/ARCHITECTURE.md).\n',
            architecture, ['README.md:4: the link to docs/DEMO.md leads nowhere'])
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
    print(f'folders: every library folder is named in {" or ".join(DOCUMENTS)} or its library\'s README.md, and every path the documents name exists')
    return 0


if __name__ == '__main__':
    sys.exit(main())
