#!/usr/bin/env python3
"""Fails when a link or a path in README.md or docs/*.md does not resolve.

  check_doc_links.py SOURCE_DIR

Checked:
- every Markdown link and image outside code: the file or folder it names,
  relative to the document, and the heading its #anchor names (as GitHub
  makes anchors from headings);
- every path in code (an inline code span, a fenced or indented block) whose
  first part is one of the repository's own folders (`tests/dos/harness.py`,
  `platform/{dos,host}/include`, `tests/linux_*_tests.cpp`), from the
  repository's root: it must name at least one file or folder. A part in
  capitals alone (`fuzz/corpus/TARGET`) stands for any name;
- every bare file name in code with a source file's ending
  (`linux_wiring_tests.cpp`, `check_resident.py`): some file of that name.
What the build makes (`build/...`) and paths outside the repository are not
the documents' to keep.
"""
import fnmatch
import glob
import os
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
SKIPPED_FOLDERS = {"build", ".git"}
TOP_FOLDERS = {p.name for p in ROOT.iterdir() if p.is_dir() and p.name not in SKIPPED_FOLDERS}
SOURCE_ENDINGS = r"(cpp|h|py|sh|S|ld|cmake|md|json|in|dict)"
BARE_NAME = re.compile(r"^[A-Za-z0-9_*.-]+\." + SOURCE_ENDINGS + r"$")
LINK = re.compile(r"!?\[(?:[^\]`]|`[^`]*`)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
FENCE = re.compile(r"^\s*(```|~~~)")
TOKEN_SPLIT = re.compile(r"[\s()'\"=;|&:<>]+")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def documents():
    yield ROOT / "README.md"
    yield from sorted((ROOT / "docs").glob("*.md"))


def slug(heading):
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"[^\w\- ]", "", text.strip().lower())
    return text.replace(" ", "-")


def split_lines(path):
    """Each line with whether it is code (fenced, or an indented block)."""
    fenced = False
    previous_blank = True
    in_indented = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            previous_blank = not fenced
            continue
        if fenced:
            yield number, line, True
            continue
        blank = not line.strip()
        indented = line.startswith("    ") and not blank
        in_indented = indented and (previous_blank or in_indented)
        previous_blank = blank
        yield number, line, in_indented


def anchors_of(path, cache={}):
    if path not in cache:
        seen = {}
        found = set()
        for _, line, code in split_lines(path):
            match = None if code else HEADING.match(line)
            if match:
                base = slug(match.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else f"{base}-{count}")
        cache[path] = found
    return cache[path]


def expand_braces(pattern):
    match = re.search(r"\{([^{}]*)\}", pattern)
    if not match:
        return [pattern]
    head, tail = pattern[: match.start()], pattern[match.end():]
    return [p for choice in match.group(1).split(",") for p in expand_braces(head + choice + tail)]


def repository_path_resolves(token):
    pattern = token.rstrip("/.")
    parts = [("*" if re.fullmatch(r"[A-Z]+", part) else part) for part in pattern.split("/")]
    for candidate in expand_braces("/".join(parts)):
        if glob.glob(str(ROOT / candidate)):
            return True
    return False


ALL_NAMES = None


def bare_name_resolves(name):
    global ALL_NAMES
    if ALL_NAMES is None:
        ALL_NAMES = set()
        for directory, folders, files in os.walk(ROOT):
            folders[:] = [f for f in folders if not (directory == str(ROOT) and f in SKIPPED_FOLDERS)]
            ALL_NAMES.update(files)
    # A name's only wildcard is `*` (BARE_NAME), matched the same on every Python.
    return any(fnmatch.fnmatchcase(candidate, name) for candidate in ALL_NAMES)


def check_code(text, where, faults):
    for token in TOKEN_SPLIT.split(text):
        token = token.strip("`.,")
        if token.startswith("./"):
            token = token[2:]
        if not token or "..." in token or "$" in token:
            continue
        first = token.split("/", 1)[0]
        if "/" in token and first in TOP_FOLDERS:
            if not repository_path_resolves(token):
                faults.append(f"{where}: no such path in the repository: {token}")
        elif "/" not in token and BARE_NAME.match(token):
            if not bare_name_resolves(token):
                faults.append(f"{where}: no file of that name in the repository: {token}")


def check_link(target, document, where, faults):
    if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # https:, mailto:
        return
    file_part, _, anchor = target.partition("#")
    linked = (document.parent / file_part).resolve() if file_part else document
    if not linked.exists():
        faults.append(f"{where}: the link's target does not exist: {target}")
        return
    if anchor:
        if linked.suffix != ".md" or anchor not in anchors_of(linked):
            faults.append(f"{where}: no heading for the anchor: {target}")


def main():
    faults = []
    for document in documents():
        if not document.exists():
            faults.append(f"{document.relative_to(ROOT)}: missing")
            continue
        name = document.relative_to(ROOT).as_posix()
        for number, line, code in split_lines(document):
            where = f"{name}:{number}"
            if code:
                check_code(line, where, faults)
                continue
            for match in CODE_SPAN.finditer(line):
                check_code(match.group(2), where, faults)
            for match in LINK.finditer(CODE_SPAN.sub("", line)):
                check_link(match.group(1), document, where, faults)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} link(s) or path(s) that do not resolve")
        return 1
    print("every link and path resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main())
