#!/usr/bin/env python3
"""check_doc_examples.py BIN_DIR PAGE ...

Runs the shell sessions shown in the pages against a fresh station-sim and compares what
they print with what the page shows, so the pages cannot drift from the programs.

A session is an indented block (four spaces) with lines that start with "$ ". The line
just before the block (blank lines between allowed) marks it:

    <!-- example: run -->        run it and compare
    <!-- example: skip REASON --> shown only (a reason is required)

A session without a mark fails the check, so a new one cannot slip by unchecked. In a
session, "$ COMMAND" runs COMMAND with bash (a heredoc, <<'END', takes the lines up to
END); the lines up to the next "$ " are its expected output, standard output and error
together. In an expected line, "..." stands for any text; a line that is only "..."
stands for any number of lines. "station-sim --bus DIR &" and "export CARDSTATION_VBUS=..."
are done by the check itself: every session gets its own simulator on a private bus,
with the build's programs first on PATH.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

MARK = re.compile(r"^<!-- example: (run|skip)(.*?)-->\s*$")
SETUP = re.compile(r"^(station-sim --bus \S+ &|export CARDSTATION_VBUS=\S+)\s*$")


def sessions(page):
    """(line number, mark or None, block lines) for each indented block with "$ " lines."""
    lines = open(page, encoding="utf-8").read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        if lines[i].startswith("    ") and (i == 0 or not lines[i - 1].strip() or MARK.match(lines[i - 1]) or not lines[i - 1].startswith("    ")):
            start = i
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or (not lines[i].strip() and i + 1 < len(lines) and lines[i + 1].startswith("    "))):
                block.append(lines[i][4:])
                i += 1
            if any(line.startswith("$ ") for line in block):
                mark = None
                j = start - 1
                while j >= 0 and not lines[j].strip():
                    j -= 1
                if j >= 0:
                    match = MARK.match(lines[j])
                    if match:
                        mark = (match.group(1), match.group(2).strip())
                found.append((start + 1, mark, block))
            continue
        i += 1
    return found


def steps(block):
    """(command, expected lines) in order."""
    result = []
    i = 0
    while i < len(block):
        line = block[i]
        if not line.startswith("$ "):
            raise ValueError("output before any command: " + line)
        command = line[2:]
        i += 1
        heredoc = re.search(r"<<'?(\w+)'?", command)
        if heredoc:
            while i < len(block) and block[i] != heredoc.group(1):
                command += "\n" + block[i]
                i += 1
            command += "\n" + heredoc.group(1)
            i += 1
        expected = []
        while i < len(block) and not block[i].startswith("$ "):
            expected.append(block[i])
            i += 1
        while expected and not expected[-1].strip():
            expected.pop()
        result.append((command, expected))
    return result


def line_matches(expected, actual):
    pattern = ".*".join(re.escape(part) for part in expected.split("..."))
    return re.fullmatch(pattern, actual) is not None


def lines_match(expected, actual):
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(lines_match(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and line_matches(expected[0], actual[0]) and lines_match(expected[1:], actual[1:])


def start_sim(bin_dir, bus):
    sim = subprocess.Popen([os.path.join(bin_dir, "station-sim"), "--bus", bus],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(500):
        if os.path.exists(os.path.join(bus, "control")) and os.path.exists(os.path.join(bus, "hid", "1234_5678")):
            return sim
        time.sleep(0.02)
    sim.kill()
    raise RuntimeError("station-sim did not start")


def run_session(bin_dir, block):
    work = tempfile.mkdtemp(prefix="cs-doc-")
    bus = os.path.join(work, "bus")
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), CARDSTATION_VBUS=bus)
    env.pop("CARDSTATION_DEBUG", None)
    sim = start_sim(bin_dir, bus)
    failures = []
    try:
        for command, expected in steps(block):
            if SETUP.match(command):
                continue
            run = subprocess.run(["bash", "-c", "{ " + command + "\n} 2>&1"], cwd=work, env=env,
                                 stdout=subprocess.PIPE, timeout=60)
            actual = run.stdout.decode("utf-8", "replace").rstrip("\n").split("\n")
            if actual == [""]:
                actual = []
            if not lines_match(expected, actual):
                failures.append("$ %s\n  page shows:\n%s\n  it prints:\n%s" % (
                    command, "\n".join("    " + l for l in expected), "\n".join("    " + l for l in actual)))
    finally:
        sim.terminate()
        sim.wait()
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    bin_dir, pages = os.path.abspath(sys.argv[1]), sys.argv[2:]
    problems = []
    checked = 0
    for page in pages:
        for number, mark, block in sessions(page):
            where = "%s:%d" % (os.path.basename(page), number)
            if mark is None:
                problems.append(where + ": a session without <!-- example: run --> or <!-- example: skip REASON -->")
            elif mark[0] == "skip":
                if not mark[1]:
                    problems.append(where + ": example: skip needs a reason")
            else:
                checked += 1
                problems += [where + ": " + failure for failure in run_session(bin_dir, block)]
    for problem in problems:
        print(problem)
    if checked == 0:
        print("no session was run")
        return 1
    print("%d sessions run, %d problems" % (checked, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
