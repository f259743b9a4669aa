#!/usr/bin/env python3
"""A big file's first screen on a machine that has been in use.

kavrin runs in a pseudo-terminal on a 1,000,000-line file of about 48 MB
(LF and CR LF copies); its time is from the spawn to the last output before
it waits for the first key. Beside it the floor: a program that reads the
file whole into fresh memory of its size (bench/floor.c), spawned the same
way, timed to its exit. Before every run the churn step (bench/churn.c)
touches 2 GB and frees it, as the programs of a busy machine do. The runs
take turns; medians, fastest and slowest, the ratios and peak memory are
printed. Figures only: it never fails on them.

Usage: bench/first_screen.py [KAVRIN...]   (builds a release kavrin when none is given;
       several take turns too, for a before and after)
       RUNS=N sets the rounds (9 by default), CHURN_MB the churn's size.
"""

import fcntl
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINES = 1_000_000


def build_kavrin():
    build = os.path.join(ROOT, "build-bench")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", build, "kavrin"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "kavrin")


def build_helper(work, name):
    program = os.path.join(work, name)
    subprocess.run(["cc", "-O2", "-o", program, os.path.join(ROOT, "bench", name + ".c")],
                   check=True)
    return program


def make_files(work):
    lf = os.path.join(work, "lf.txt")
    crlf = os.path.join(work, "crlf.txt")
    with open(lf, "w", newline="") as a, open(crlf, "w", newline="") as b:
        for i in range(1, LINES + 1):
            line = "%7d: the quick brown fox jumps over the dog" % i
            a.write(line + "\n")
            b.write(line + "\r\n")
    for name in (lf, crlf):
        with open(name, "rb") as f:  # into the page cache for every run
            while f.read(1 << 20):
                pass
    return lf, crlf


def spawn(argv, work):
    """Starts argv on a fresh pseudo-terminal of 80 by 25."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm", "HOME": work}
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=work, env=env,
                            start_new_session=True)
    os.close(slave)
    return proc, master, start


def peak_kb(pid):
    """Waits for the process to end; its peak resident memory in kilobytes."""
    _, _, usage = os.wait4(pid, 0)
    return usage.ru_maxrss


def waits_for_key(pid):
    """True when the process sleeps in a read or poll of its keyboard."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read().split()
    except OSError:
        return False
    if state != "S" or not call or call[0] == "running":
        return False
    number = int(call[0])
    return (number == 0 and int(call[1], 16) == 0) or number in (7, 23, 270, 271)


def drain(master, last):
    """Reads what is ready on the terminal; the time of the last piece."""
    while select.select([master], [], [], 0)[0]:
        try:
            if not os.read(master, 65536):
                break
        except OSError:
            break
        last = time.perf_counter()
    return last


def time_kavrin(kavrin, name, work):
    proc, master, start = spawn([kavrin, name], work)
    last = None
    while True:
        ready = select.select([master], [], [], 0.002)[0]
        if ready:
            try:
                if os.read(master, 65536):
                    last = time.perf_counter()
                    continue
            except OSError:
                pass
        if last is not None and waits_for_key(proc.pid):
            last = drain(master, last)
            break
        if proc.poll() is not None:
            raise SystemExit("kavrin ended before its first key: status %d" % proc.returncode)
    os.write(master, b":q!\r")
    while True:  # the terminal must be read for the editor to end
        try:
            if not os.read(master, 65536):
                break
        except OSError:
            break
    kb = peak_kb(proc.pid)
    proc.returncode = 0
    os.close(master)
    return last - start, kb


def time_floor(floor, name, work):
    proc, master, start = spawn([floor, name], work)
    kb = peak_kb(proc.pid)
    end = time.perf_counter()
    proc.returncode = 0
    os.close(master)
    return end - start, kb


def main():
    kavrins = [os.path.realpath(k) for k in sys.argv[1:]] or [build_kavrin()]
    runs = int(os.environ.get("RUNS", "9"))
    churn_mb = os.environ.get("CHURN_MB", "2048")
    work = tempfile.mkdtemp()
    try:
        churn = build_helper(work, "churn")
        floor = build_helper(work, "floor")
        lf, crlf = make_files(work)
        names = label_programs(kavrins)
        cases = []
        for ends, name in (("LF", lf), ("CR LF", crlf)):
            cases += [(names[k] + " " + ends, time_kavrin, k, name) for k in kavrins]
            cases.append(("floor " + ends, time_floor, floor, name))
        times = {c[0]: [] for c in cases}
        peaks = {c[0]: 0 for c in cases}
        for _ in range(runs):
            for label, measure, program, name in cases:
                subprocess.run([churn, churn_mb], check=True)
                seconds, kb = measure(program, name, work)
                times[label].append(seconds)
                peaks[label] = max(peaks[label], kb)
        report(times, peaks, runs, {"LF": lf, "CR LF": crlf}, names.values())
    finally:
        shutil.rmtree(work)


def label_programs(kavrins):
    """kavrin alone; several by their paths."""
    if len(kavrins) == 1:
        return {kavrins[0]: "kavrin"}
    return {k: os.path.relpath(k) for k in kavrins}


def report(times, peaks, runs, files, programs):
    print("%d interleaved runs, each after touching and freeing %s MB; %d lines"
          % (runs, os.environ.get("CHURN_MB", "2048"), LINES))
    width = max(len(label) for label in times)
    print("%-*s %9s %9s %9s %10s" % (width, "", "median", "fastest", "slowest", "peak"))
    for label, values in times.items():
        print("%-*s %7.1f ms %6.1f ms %6.1f ms %7.1f MB" % (
            width, label, 1000 * statistics.median(values), 1000 * min(values), 1000 * max(values),
            peaks[label] / 1024))
    for ends, name in files.items():
        for program in programs:
            summary(times, peaks, program, ends, os.path.getsize(name))


def summary(times, peaks, program, ends, size):
    mine = times[program + " " + ends]
    floor = times["floor " + ends]
    print("%s, %s: median %.2f times the floor's (goal: at most 1.2), slowest %.2f times the "
          "median (goal: at most 1.5), peak memory %.2f times the file of %d bytes "
          "(goal: at most 1.4)" % (
        program, ends, statistics.median(mine) / statistics.median(floor),
        max(mine) / statistics.median(mine), peaks[program + " " + ends] * 1024 / size, size))


if __name__ == "__main__":
    main()
