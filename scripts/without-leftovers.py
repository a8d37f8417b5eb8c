#!/usr/bin/env python3
"""Runs one step of the test suite and fails when it leaves a process running.

    python3 scripts/without-leftovers.py COMMAND [ARG...]

The step's processes are told from every other process of the machine by descent:
this script makes itself the child subreaper of what it starts, so that a process
whose parent ended (an orphan, a daemon that forked twice, a loop whose `timeout`
was killed) is handed to this script rather than to init. Once the command has
ended, every process still below this script is therefore one the step started,
whichever session, process group or environment it has made its own; processes of
other runs on the machine are never below it.

A process that is still ending gets a few seconds. Any left after that are named
(pid, age, command line) and then killed, so that they do not load the machine,
and the script exits with 1; otherwise it exits with the command's own status.
"""
import ctypes
import os
import signal
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
# How long the step's last processes may take to end after the command has: the
# browsers and hosts the tests stopped are reaped by then.
GRACE_SECONDS = 10.0
POLL_SECONDS = 0.2


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"cannot become the subreaper of the test step: {os.strerror(error)}")


def read_stat(pid):
    """(state, parent pid, start time in clock ticks) of a process; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
            text = stat.read()
    except OSError:
        return None
    # The name is in parentheses and may hold anything; the fields follow the last one.
    fields = text[text.rfind(")") + 2 :].split()
    return fields[0], int(fields[1]), int(fields[19])


def processes():
    """pid -> (state, parent pid, start time) of every process of the machine."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read_stat(int(entry))
            if stat is not None:
                table[int(entry)] = stat
    return table


def running_descendants(root):
    """The processes below `root` that still run (zombies are only waiting to be reaped)."""
    table = processes()
    children = {}
    for pid, (_, parent, _) in table.items():
        children.setdefault(parent, []).append(pid)
    found, queue = [], list(children.get(root, []))
    while queue:
        pid = queue.pop()
        queue.extend(children.get(pid, []))
        if table[pid][0] != "Z":
            found.append(pid)
    return sorted(found)


def reap_orphans():
    """Collects the exit of every handed-over process that has ended."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def describe(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            command = cmdline.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        command = ""
    stat = read_stat(pid)
    age = ""
    if stat is not None:
        with open("/proc/uptime", encoding="ascii") as uptime:
            up = float(uptime.read().split()[0])
        age = f", running {up - stat[2] / os.sysconf('SC_CLK_TCK'):.0f} s"
    return f"  pid {pid}{age}: {command or '?'}"


def run(command):
    """Starts the command and waits for it, reaping handed-over processes meanwhile; its status."""
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    while True:
        try:
            ended, status = os.waitpid(-1, 0)
        except InterruptedError:
            continue
        except KeyboardInterrupt:
            continue  # the step got the same interrupt; its end is awaited, then checked
        if ended == pid:
            return os.waitstatus_to_exitcode(status)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip())
    become_subreaper()
    status = run(sys.argv[1:])
    status = 128 - status if status < 0 else status
    deadline = time.monotonic() + GRACE_SECONDS
    while True:
        reap_orphans()
        left = running_descendants(os.getpid())
        if not left or time.monotonic() >= deadline:
            break
        time.sleep(POLL_SECONDS)
    if not left:
        sys.exit(status)
    step = " ".join(sys.argv[1:])
    print(f"error: `{step}` left {len(left)} process(es) running; ending them:", file=sys.stderr)
    for pid in left:
        print(describe(pid), file=sys.stderr)
    # A left process may start others while it is being ended: a few rounds.
    for _ in range(5):
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(POLL_SECONDS)
        reap_orphans()
        left = running_descendants(os.getpid())
        if not left:
            break
    sys.exit(1)


if __name__ == "__main__":
    main()
