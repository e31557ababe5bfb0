#!/usr/bin/env python3
"""Prints a short digest of the failed tests of the last ctest run: for each,
the lines that say what went wrong, one line per failure, each with the case
it came from, then the name of every failed case. Run from the build
folder after ctest failed; the digest is printed last, where a log's tail
shows it."""
import os
import re
import sys

MAX_LINES = 12
WIDTH = 220
SIGNS = re.compile(r"(runtime error:|ERROR: \w+Sanitizer|SUMMARY: \w+Sanitizer|terminate called|"
                   r"Aborted|Segmentation|GL renderer:|Timeout|exceeds|XIO:)")


def sections(log):
    name, lines = None, []
    for line in log:
        m = re.match(r"^\d+/\d+ Test: (.+)$", line)
        if m:
            if name:
                yield name, lines
            name, lines = m.group(1).strip(), []
        elif name:
            lines.append(line.rstrip("\n"))
    if name:
        yield name, lines


RUN = re.compile(r"^\[ RUN      \] (\S+)")
ENDED = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+) \(")


def failed_cases(lines):
    """The gtest cases of one ctest test that failed, in order; a case that
    started and never ended (a crash, a timeout) is named too."""
    out, running = [], None
    for line in lines:
        m = RUN.match(line)
        if m:
            running = m.group(1)
            continue
        m = ENDED.match(line)
        if m:
            if m.group(1) == "FAILED" and m.group(2) not in out:
                out.append(m.group(2))
            running = None
    if running and running not in out:
        out.append(running + " (did not end)")
    return out


def digest(name, lines):
    out, i, case = [], 0, None
    while i < len(lines):
        line = lines[i]
        m = RUN.match(line)
        if m:
            case = m.group(1)
        # The ctest name of a single case is the case itself.
        where_in = f"{name}: {case}" if case and case != name else name
        if line.endswith(": Failure") or line.endswith(": error:"):
            where = os.path.basename(line.rsplit(":", 1)[0])
            detail = " | ".join(l.strip() for l in lines[i + 1:i + 4] if l.strip() and "[  FAILED" not in l)
            out.append(f"{where_in}: {where}: {detail}")
            i += 4
            continue
        if SIGNS.search(line):
            out.append(f"{where_in}: {line.strip()}")
        i += 1
    return out or [f"{name}: no failure line in its output (see the ctest output above)"]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    failed_path = os.path.join(folder, "Testing/Temporary/LastTestsFailed.log")
    log_path = os.path.join(folder, "Testing/Temporary/LastTest.log")
    try:
        with open(failed_path, encoding="utf-8", errors="replace") as f:
            failed = {l.split(":", 1)[1].strip() for l in f if ":" in l}
        with open(log_path, encoding="utf-8", errors="replace") as f:
            found = [(n, ls) for n, ls in sections(f) if n in failed]
    except OSError as e:
        print(f"failure digest: {e}")
        return
    cases = []
    for name, body in found:
        cases += [f"{name}: {c}" if c != name else name for c in failed_cases(body)] or [name]
    lines = []
    each = max(2, MAX_LINES // max(1, len(found)))
    for name, body in found:
        own = []
        for line in digest(name, body):
            if line[:WIDTH] not in own:
                own.append(line[:WIDTH])
        lines += own[:each]
    print("Failure digest:")
    for line in lines[:MAX_LINES]:
        print("  " + line)
    if len(lines) > MAX_LINES:
        print(f"  ... and {len(lines) - MAX_LINES} more lines")
    print("Failed cases (run one: ctest --test-dir <build> --no-tests=error -R '<case>'):")
    for case in cases:
        print("  " + case)


if __name__ == "__main__":
    main()
