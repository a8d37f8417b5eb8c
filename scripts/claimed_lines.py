"""The lists of source lines that the checks keep (file readers, error texts): each
line of a list is "path | code | kind | why", `code` being a piece of the line as it
stands in the source, which claims every line of the file that holds it. A source
line that no entry claims, and an entry that claims no line, are problems."""
import sys
from pathlib import Path


def read_entries(listing: Path, kinds: set, problems: list) -> list:
    entries = []
    form = f"'path | code | {'|'.join(sorted(kinds))} | why'"
    for number, line in enumerate(listing.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        parts = [part.strip() for part in line.split(" | ")]
        if len(parts) != 4 or parts[2] not in kinds or not parts[3]:
            problems.append(f"{listing.name}:{number}: not {form}: {line}")
            continue
        entries.append({"path": parts[0], "code": parts[1], "kind": parts[2], "line": number, "claimed": 0})
    return entries


def claim(entries: list, name: str, code: str):
    """The entry that claims the line, counted; None when there is none."""
    entry = next((e for e in entries if e["path"] == name and e["code"] in code), None)
    if entry is not None:
        entry["claimed"] += 1
    return entry


def unclaimed(entries: list, listing: Path, problems: list) -> None:
    for entry in entries:
        if entry["claimed"] == 0:
            problems.append(f"{listing.name}:{entry['line']}: {entry['path']} holds no line with: {entry['code']}")


def finish(problems: list, all_listed: str) -> int:
    """Prints the problems, or `all_listed` when there are none; the check's status."""
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print(all_listed)
    return 1 if problems else 0
