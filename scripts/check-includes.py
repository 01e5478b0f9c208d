#!/usr/bin/env python3
"""Checks that every include of the project's own headers stays inside the including target's links.

    scripts/check-includes.py BUILD_DIR                  check includes and the README's layer diagram
    scripts/check-includes.py BUILD_DIR --diagram        print the layer diagram
    scripts/check-includes.py BUILD_DIR --write-readme   put the layer diagram into README.md

BUILD_DIR is a configured build folder: the configure step writes layers.json there (every target with
its folder, sources, the include folders it offers and the project targets it links).

Each source of a target, and each header in a library's include folder, is read for its #include lines.
An include is resolved as the compiler would find it in the source tree (beside the file first, then in
the include folders of all targets). When it lands in a folder that another target offers, that target
must be in the including target's link closure; an include that reaches into another target's folder
without going through an include folder fails too. Exit status 1 on any finding.
"""
import argparse
import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
HEADER_SUFFIXES = ('.h', '.hpp', '.inl')
LIBRARY_TYPES = {'STATIC_LIBRARY', 'SHARED_LIBRARY', 'OBJECT_LIBRARY', 'INTERFACE_LIBRARY', 'MODULE_LIBRARY'}
SHIPPED_AREAS = ('src/', 'platform/', 'plugins/', 'tools/')
MARK_BEGIN = '<!-- layers:begin -->'
MARK_END = '<!-- layers:end -->'


def load(build_dir):
    path = os.path.join(build_dir, 'layers.json')
    try:
        with open(path) as f:
            data = json.load(f)
    except OSError as e:
        sys.exit(f'check-includes: cannot read {path}: {e.strerror} (configure the build folder first)')
    except json.JSONDecodeError as e:
        sys.exit(f'check-includes: {path}, line {e.lineno}: not valid JSON: {e.msg}')
    return data['source'], data['targets']


def closure(targets, name):
    seen, todo = {name}, [name]
    while todo:
        for linked in targets[todo.pop()]['links']:
            if linked not in seen:
                seen.add(linked)
                todo.append(linked)
    return seen


def inside(path, folder):
    return path == folder or path.startswith(folder.rstrip('/') + '/')


class Checker:
    def __init__(self, source, targets):
        self.source = source
        self.targets = targets
        # Include folder -> the targets offering it.
        self.roots = {}
        for name, t in targets.items():
            for root in t['roots']:
                self.roots.setdefault(os.path.normpath(root), []).append(name)
        # Longest folders first, so that a nested include folder wins over its parent.
        self.root_order = sorted(self.roots, key=len, reverse=True)
        self.closures = {name: closure(targets, name) for name in targets}
        self.findings = []

    def offered_by(self, path):
        for root in self.root_order:
            if inside(path, root):
                return root, self.roots[root]
        return None, []

    def folder_of(self, name):
        return os.path.join(self.source, self.targets[name]['folder'])

    def test_support(self, including, included):
        """Tests and benchmarks share their fixtures across their folders; they are no layer."""
        return any(inside(including, os.path.join(self.source, area)) and
                   inside(included, os.path.join(self.source, area)) for area in ('tests', 'bench'))

    def resolve(self, including, bracket, text):
        candidates = [] if bracket == '<' else [os.path.dirname(including)]
        candidates += self.root_order
        for folder in candidates:
            path = os.path.normpath(os.path.join(folder, text))
            if os.path.isfile(path):
                return path
        return None

    def check_file(self, path, owner, allowed=None):
        try:
            with open(path, errors='replace') as f:
                lines = f.readlines()
        except OSError:
            return
        allowed = allowed or self.closures[owner]
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = self.resolve(path, m.group(1), m.group(2))
            if not target or not inside(target, self.source):
                continue  # a system or generated header
            root, offering = self.offered_by(target)
            where = f'{os.path.relpath(path, self.source)}:{number}'
            if offering:
                if not allowed.intersection(offering):
                    self.findings.append(
                        f'{where}: #include "{m.group(2)}" is {" / ".join(offering)}\'s, which {owner} does not '
                        f'link (it links: {", ".join(sorted(allowed - {owner})) or "nothing of the project"})')
            elif not inside(target, self.folder_of(owner.split(' / ')[0])) and not self.test_support(path, target):
                self.findings.append(
                    f'{where}: #include "{m.group(2)}" reaches {os.path.relpath(target, self.source)}, outside '
                    f'{owner}\'s folder and outside every include folder')

    def run(self):
        for name, t in sorted(self.targets.items()):
            for s in t['sources']:
                if inside(s, self.source) and os.path.isfile(s):
                    self.check_file(os.path.normpath(s), name)
        headers = set()
        for root in self.root_order:
            for folder, _, files in os.walk(root):
                headers.update(os.path.join(folder, f) for f in files if f.endswith(HEADER_SUFFIXES))
        for path in sorted(headers):
            # A header belongs to the innermost include folder holding it; where several targets offer
            # that folder (a header-only part and its library), it may use what any of them links.
            offering = self.offered_by(path)[1]
            self.check_file(path, ' / '.join(offering), set().union(*(self.closures[o] for o in offering)))
        return sorted(set(self.findings))


def diagram(targets):
    """The shipped libraries, modules and programs, by layer, with their direct links. Tests, benchmarks and the
    sanitizer build's helpers are left out, so that every configuration draws the same diagram."""
    shown = {n: t for n, t in targets.items() if t['folder'].startswith(SHIPPED_AREAS)}
    level = {}

    def depth(name, stack=()):
        if name in level:
            return level[name]
        if name in stack:
            sys.exit(f'check-includes: the targets link in a cycle: {" -> ".join(stack + (name,))}')
        links = [l for l in targets[name]['links'] if l in shown]
        level[name] = 0 if not links else 1 + max(depth(l, stack + (name,)) for l in links)
        return level[name]

    for name in shown:
        depth(name)
    width = max(len(n) for n in shown)
    out = []
    for lvl in range(max(level.values()), -1, -1):
        for name in sorted(n for n in shown if level[n] == lvl):
            links = sorted(l for l in targets[name]['links'] if l in shown)
            arrow = f' -> {" ".join(links)}' if links else ''
            kind = 'program' if targets[name]['type'] == 'EXECUTABLE' else \
                'module' if targets[name]['type'] == 'MODULE_LIBRARY' else ''
            out.append(f'{lvl:2d}  {name:<{width}}  {targets[name]["folder"]:<28}{arrow}'
                       + (f'  ({kind})' if kind else ''))
    return '\n'.join(line.rstrip() for line in out) + '\n'


def readme_block(text):
    try:
        begin = text.index(MARK_BEGIN) + len(MARK_BEGIN)
        end = text.index(MARK_END, begin)
    except ValueError:
        return None, None, None
    block = text[begin:end].strip('\n')
    lines = block.split('\n')
    if lines and lines[0].startswith('```'):
        lines = lines[1:]
    if lines and lines[-1].startswith('```'):
        lines = lines[:-1]
    return begin, end, '\n'.join(lines) + '\n'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('build_dir')
    parser.add_argument('--diagram', action='store_true', help='print the layer diagram and stop')
    parser.add_argument('--write-readme', action='store_true', help="write the layer diagram into README.md")
    args = parser.parse_args()
    source, targets = load(args.build_dir)
    drawn = diagram(targets)
    if args.diagram:
        sys.stdout.write(drawn)
        return 0
    readme = os.path.join(source, 'README.md')
    with open(readme) as f:
        text = f.read()
    begin, end, block = readme_block(text)
    if begin is None:
        print(f'check-includes: {readme} has no {MARK_BEGIN} ... {MARK_END} block')
        return 1
    if args.write_readme:
        with open(readme + '.tmp', 'w') as f:
            f.write(text[:begin] + '\n```\n' + drawn + '```\n' + text[end:])
        os.replace(readme + '.tmp', readme)
        block = drawn
    status = 0
    findings = Checker(source, targets).run()
    for finding in findings:
        print(finding)
    if findings:
        print(f'check-includes: {len(findings)} include(s) outside their target\'s links')
        status = 1
    if block != drawn:
        print(f'check-includes: the layer diagram in {readme} differs from the targets\' links; '
              f'run scripts/check-includes.py {args.build_dir} --write-readme')
        status = 1
    if status == 0:
        files = sum(len(t['sources']) for t in targets.values())
        print(f'check-includes: {len(targets)} targets, {files} sources and their headers: every include '
              'is inside its target\'s links; the README\'s layer diagram matches')
    return status


if __name__ == '__main__':
    sys.exit(main())
