#!/usr/bin/env python3
"""Fails unless every place of the back end that takes what a peer sent (the body of
an HTTP reply, a child program's standard output or standard error) is on the list,
which says whether it becomes an error text and why it is safe so.

Usage: check-error-texts.py SRC_DIR LIST_FILE

A line of the list is "path | code | kind | why": `code` is a piece of the line as it
stands in the source (every line of the file that holds it is claimed), `kind` one of
  error  the text becomes (part of) an error text that a user sees: the line, or one
         of the three before it (where its intake is declared), must cut it through
         the one helper (util/error_text.h: error_text,
         ErrorTextIntake; failing_reply_text and reply_messages over a failing
         reply's kept start; a ProcessOutcome's error_output, which run_process
         makes with that helper);
  data   the text is read as the answer itself (a success reply within its request's
         bound, a program's output as its result), never shown as an error.
An entry that claims no line any more fails too, so that the list stays what the
source is. The layers that make these texts (platform/http_client, platform/process,
util/error_text, model/reply_messages) are not listed.
"""
import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder beside the scripts
from claimed_lines import claim, finish, read_entries, unclaimed  # noqa: E402

# What a peer sent: an HttpResponse's body, a ProcessOutcome's streams, the sinks
# that receive a child's streams as they come.
PEER_TEXT = re.compile(
    r"\b(response|http_response)(->|\.)body\b|\boutcome(->|\.)(output|error_output)\b"
    r"|\bon_(error_)?output\b|\berror_output\b|\bfailing_reply_text\("
)
# What cuts a text to an error text, or is one already.
CUTS = re.compile(r"\berror_text\(|\bErrorTextIntake\b|\bfailing_reply_text\(|\breply_messages\(|\berror_output\b")
MAKERS = {
    "src/platform/http_client.cc", "src/platform/http_client.h", "src/platform/process.cc", "src/platform/process.h",
    "src/util/error_text.cc", "src/util/error_text.h", "src/model/reply_messages.cc", "src/model/reply_messages.h",
}
KINDS = {"error", "data"}


def hits(src: Path):
    root = src.parent
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cc", ".h"):
            continue
        name = path.relative_to(root).as_posix()
        if name in MAKERS:
            continue
        lines = path.read_text(encoding="utf-8").splitlines()
        for number, line in enumerate(lines, 1):
            code = line.strip()
            if not code.startswith("//") and PEER_TEXT.search(code):
                yield name, number, code, " ".join(lines[max(0, number - 4):number])


def main() -> int:
    src, listing = Path(sys.argv[1]), Path(sys.argv[2])
    problems = []
    entries = read_entries(listing, KINDS, problems)
    for name, number, code, around in hits(src):
        entry = claim(entries, name, code)
        if entry is None:
            problems.append(f"{name}:{number}: takes what a peer sent and is not on {listing.name}: {code}")
        elif entry["kind"] == "error" and not CUTS.search(around):
            problems.append(f"{name}:{number}: an error text from a peer that is not cut to a few KB: {code}")
    unclaimed(entries, listing, problems)
    return finish(problems, f"every place that takes what a peer sent is listed ({len(entries)} entries)")


if __name__ == "__main__":
    sys.exit(main())
