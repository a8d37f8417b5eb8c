#!/usr/bin/env python3
"""Fails unless every place of the back end that opens, reads, lists or looks through
a link at a file is on the list of readers, which says whose file it is and why it
may be read so.

Usage: check-file-readers.py SRC_DIR LIST_FILE

A line of the list is "path | code | whose | why": `code` is a piece of the line as it
stands in the source (every line of the file that holds it is claimed), `whose` one of
  own   a file or folder the program made (its data folder, its settings folder, a
        temporary file of its own) or the system's (/proc, /dev);
  user  the user's own, which no agent writes: the repository's git folder (read-only
        in the sandbox), the user's git and npm settings, a path the user gave in the
        page, the programs on PATH;
  data  beneath a folder an agent writes (the task's workspace, worktrees and
        repositories, the agent's transcript folder, what it commits to the
        repository, its .claude files): read through the untrusted reader
        (util/untrusted_file.h: no link followed, regular files only, never waited
        on, bounded), or listed with each entry looked at without following it.
A `data` line may not use a reader that follows links or reads without a bound. An
entry that claims no line any more fails too, so that the list stays what the source
is. The readers themselves (util/file_io, util/untrusted_file, util/folder_entries) are not
listed.
"""
import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder beside the scripts
from claimed_lines import claim, finish, read_entries, unclaimed  # noqa: E402

# What opens or reads a file, lists a folder, or looks at a file through a link.
CALLS = re.compile(
    r"\bread_whole_file\(|\bread_file_in_chunks\(|\bread_small_regular_file\(|\bread_untrusted_file\("
    r"|\bopen_untrusted_file\(|\bopen_untrusted_folder\(|UntrustedFolder::open(_trusted)?\("
    r"|\bstd::[io]?fstream\b|\bfopen\(|(?<!\w)::open(at)?\(|\bfdopendir\(|\bopendir\(|\bDatabase::open\("
    r"|directory_iterator\b|::stat\("
    r"|(\bfs::|std::filesystem::|\.|->)(exists|is_regular_file|is_directory|file_size)\("
)
# A look at an entry itself, not through a link.
NOT_FOLLOWING = re.compile(r"symlink_status|lstat|AT_SYMLINK_NOFOLLOW")
# What may not read beneath a folder an agent writes.
UNSAFE_FOR_DATA = re.compile(
    r"\bread_whole_file\(|\bread_file_in_chunks\(|\bstd::[io]?fstream\b|\bfopen\("
    r"|(\bfs::|std::filesystem::|\.|->)(exists|is_regular_file|is_directory|file_size)\(|::stat\("
)
READERS = {"src/util/file_io.cc", "src/util/file_io.h", "src/util/untrusted_file.cc", "src/util/untrusted_file.h",
           "src/util/folder_entries.cc", "src/util/folder_entries.h"}
WHOSE = {"own", "user", "data"}


def hits(src: Path):
    root = src.parent
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cc", ".h"):
            continue
        name = path.relative_to(root).as_posix()
        if name in READERS:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            code = line.strip()
            if code.startswith("//") or not CALLS.search(code):
                continue
            if NOT_FOLLOWING.search(code) and not re.search(r"read_|open|directory_iterator", code):
                continue
            yield name, number, code


def main() -> int:
    src, listing = Path(sys.argv[1]), Path(sys.argv[2])
    problems = []
    entries = read_entries(listing, WHOSE, problems)
    for name, number, code in hits(src):
        entry = claim(entries, name, code)
        if entry is None:
            problems.append(f"{name}:{number}: reads or lists a file and is not on {listing.name}: {code}")
        elif entry["kind"] == "data" and UNSAFE_FOR_DATA.search(code):
            problems.append(f"{name}:{number}: reads beneath a folder an agent writes without the untrusted reader: {code}")
    unclaimed(entries, listing, problems)
    return finish(problems, f"every reader of a file is listed with whose file it reads ({len(entries)} entries)")


if __name__ == "__main__":
    sys.exit(main())
