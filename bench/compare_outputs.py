#!/usr/bin/env python3
"""Runs two builds of PENMARK on the same generated stations and compares
everything they leave: exit code, standard output, standard error and every
file of the station, byte for byte.

    bench/compare_outputs.py --base REV [--new build-rel/penmark]
    bench/compare_outputs.py --base-binary OLD --new NEW

With --base, the program of git revision REV is built (Release) in a
scratch work tree. The stations hold host lines, original lines, "/SKIP"
and "/FILE" directives, NOSIGN and 7PLUS messages, reply lines in both
layouts, lines of every length up to past 65535 bytes, Ctrl-Z padding and
text after a Ctrl-Z, missing and odd message files, ACK subjects, excluded
records, templates with every code, a quote file and a language file. Every
run uses a frozen clock (libfaketime), so both builds see the same moment.
Exit code 0 when every station came out the same, 1 otherwise.
"""
import argparse
import calendar
import difflib
import filecmp
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
from quaynet_files import crlf_lines, message_name, record  # noqa: E402

FAKETIME_LIBRARIES = [
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/faketime/libfaketime.so.1",
]


CALLS = [b"AB1CD", b"EF3GH", b"XY9ZZ", b"ab1cd", b"K1ABC"]
WORDS = b"the quick brown fox jumps over lazy dog antenna contest net tonight 73".split()


def text_line(rng, length):
    words = []
    while sum(len(w) + 1 for w in words) < length:
        words.append(rng.choice(WORDS))
    return b" ".join(words)[:length]


def message(rng, number, may_abort):
    """The bytes of one message file, of a kind chosen at random. Only with
    |may_abort| can a "/FILE" name templates that do not exist (which ends
    the run)."""
    lines = []
    kind = rng.random()
    if kind < 0.25:
        lines += [rng.choice([b"#QNT %d AB1CD" % number, b"#QNTX", b"[\xaf\xaf QUAYNET mail",
                              b"#QNT " + text_line(rng, 20)]), b""]
    if rng.random() < 0.15:
        lines += [b"Original from " + rng.choice(CALLS), rng.choice([b"", b"no gap"])]
    if rng.random() < 0.1:
        lines.insert(0, b"")
    directive = rng.random()
    if directive < 0.07:
        lines.append(rng.choice([b"/SKIP", b"/skip this", b"/SKIPPED"]))
    elif directive < 0.12:
        lines.append(rng.choice([b"/FILE contest", b"/file CONTEST.txt extra"] +
                                ([b"/Files other"] if may_abort else [])))
    for _ in range(rng.randint(0, 12)):
        r = rng.random()
        if r < 0.2:
            lines.append(rng.choice([b">", b"> ", b">>", b"> > ", b">> > "]) + text_line(rng, 30))
        elif r < 0.3:
            lines.append(b"")
        elif r < 0.35:
            lines.append(text_line(rng, rng.choice([254, 255, 256, 300, 4000])))
        else:
            lines.append(text_line(rng, rng.randint(1, 70)))
    body = b"".join(line + rng.choice([b"\r\n", b"\r\n", b"\r"]) for line in lines)
    tail = rng.random()
    if tail < 0.05:
        body += b"\x1a" * rng.randint(1, 300)
    elif tail < 0.07:
        body += b"\x1atext after"
    elif tail < 0.09:
        body += b"x" * 70000 + b"\r\n"
    elif tail < 0.12:
        body += b"last line without end"
    elif tail < 0.14:
        body += b"an LF alone\nis a byte\r\n"
    return body


def make_station(path, seed, count, may_abort):
    rng = random.Random(seed)
    os.makedirs(os.path.join(path, "MAIL"))
    records = []
    serial = 10000
    for i in range(count):
        number = rng.choice([i + 1, i + 1, i + 1, 70000 + i, -i - 1])
        serial += rng.choice([1, 1, 1, 2, 0, -1])
        sender = rng.choice(CALLS)
        bid_call = sender if rng.random() < 0.7 else rng.choice(CALLS)
        bid = rng.choice([b"%d-" % serial + bid_call, b"%d-" % serial + bid_call, bid_call,
                          b"%d" % serial])
        to_call = rng.choice([b"ALL", b"ALL", b"SP0AM", b"CD2EF", b"QST"])
        at_bbs = rng.choice([b"", b"", b"DB0XYZ"])
        subject = rng.choice([b"Test", b"ACK:got it", b"ack:lower", b"Re: 100% %T",
                              b"x" * 60])
        flags = rng.choice([0, 0, 0, 0x01, 0x80, 0x7E])
        status = rng.choice(b"NNNHHPY")
        msg_type = rng.choice(b"BBPp")
        records.append(record(number, bytes([msg_type]), bytes([status]), to_call, at_bbs,
                              sender, subject, flags, bid))
        name = message_name(number)
        where = os.path.join(path, "MAIL", name)
        odd = rng.random()
        if odd < 0.04:
            continue  # no message file
        if odd < 0.05:
            os.makedirs(where, exist_ok=True)
            continue
        if odd < 0.07:
            where = os.path.join(path, "MAIL", name.lower())
        with open(where, "wb") as f:
            f.write(message(rng, number, may_abort))
    with open(os.path.join(path, "QUAYNET.DMS"), "wb") as f:
        f.write(b"".join(records))
        if rng.random() < 0.5:
            f.write(b"\0" * 77)  # a fragment, not a record
    config = [b"# generated", b"SUPCALL=EF3GH K1ABC", b"NOSIGN=SP0AM QST,contest CD2EF,"]
    # Each setting in about one station of three, in a different mix each time.
    for i, flag in enumerate([b"NICE_RE", b"KEEPLINE", b"ACK_P", b"COPYMSG_OFF", b"7PLUS_TOO"]):
        if (seed + i) % 3 == 0:
            config.append(flag)
    config.append(b"7PLUSSIGN=seven.sig")
    with open(os.path.join(path, "PENMARK.CFG"), "wb") as f:
        f.write(crlf_lines(config))
    templates = {
        "AB1CD.HDR": [b"Written by %M on %D2, %D1 at %T", b"to %R @ %B, %S #%#"],
        "ab1cd.sig": [b"73 de %M", b"%O", b"v%V %D 100%% %x %"],
        "EF3GH.SIG": [b"-- EF3GH %d"],
        "contest.hdr": [b"Contest %#"],
        "CONTEST.sig": [b"%o"],
        "SEVEN.HDR": [b"7+ %M"],
    }
    for name, lines in templates.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(crlf_lines(lines))
    with open(os.path.join(path, "PENMARK.ORI"), "wb") as f:
        f.write(crlf_lines([b"Quote %d, %s" % (k, text_line(rng, 30)) for k in range(50)]))
    if seed % 2:
        names = [b"Sonntag", b"Montag", b"Dienstag", b"Mittwoch", b"Donnerstag", b"Freitag",
                 b"Samstag", b"", b"Januar", b"Februar", b"M\x84rz", b"April", b"Mai", b"Juni",
                 b"Juli", b"August", b"September", b"Oktober", b"November"]
        lng = b"\0" * 51 + b"".join(bytes([len(n)]) + n.ljust(20, b"\0") for n in names)
        with open(os.path.join(path, "PENMARK.LNG"), "wb") as f:
            f.write(lng + b"\0")
    if seed % 3 == 0:
        with open(os.path.join(path, "PENMARK.BID"), "wb") as f:
            f.write(b"%d" % (10000 + count // 3))


# The moment both builds run at, frozen, and when the host last wrote the
# stations: an hour before. The moment lies ahead of the machine's clock, so
# that the files a run itself writes (stamped by the machine's clock) never
# look to it like the host's writes of a moment ago, which it would wait for.
CLOCK = "2099-03-05 09:05:30"
HOST_WROTE = calendar.timegm(time.strptime(CLOCK, "%Y-%m-%d %H:%M:%S")) - 3600


def backdate(path):
    """Gives every file and folder below |path| the time of the host's last write."""
    for folder, dirs, files in os.walk(path):
        for name in files:
            os.utime(os.path.join(folder, name), (HOST_WROTE, HOST_WROTE), follow_symlinks=False)
        os.utime(folder, (HOST_WROTE, HOST_WROTE))


def run(binary, station, library):
    link = os.path.join(station, "penmark")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.abspath(binary), link)
    env = dict(os.environ, LD_PRELOAD=library, FAKETIME=CLOCK, TZ="UTC")
    env.pop("TERM", None)
    p = subprocess.run(["./penmark"], cwd=station, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=600)
    os.remove(link)
    return p.returncode, p.stdout, p.stderr


def differences(a, b, where=""):
    cmp = filecmp.dircmp(a, b)
    found = [os.path.join(where, n) for n in cmp.left_only + cmp.right_only + cmp.funny_files]
    for name in cmp.common_files:
        if not filecmp.cmp(os.path.join(a, name), os.path.join(b, name), shallow=False):
            found.append(os.path.join(where, name))
    for name in cmp.common_dirs:
        found += differences(os.path.join(a, name), os.path.join(b, name), os.path.join(where, name))
    return found


def build_revision(rev, scratch):
    tree = os.path.join(scratch, "tree")
    subprocess.run(["git", "-C", ROOT, "worktree", "add", "--detach", tree, rev], check=True,
                   stdout=subprocess.DEVNULL)
    try:
        build = os.path.join(scratch, "build")
        subprocess.run(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DPENMARK_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "penmark"], check=True,
                       stdout=subprocess.DEVNULL)
        kept = os.path.join(scratch, "penmark-" + rev.replace("/", "_"))
        shutil.copy(os.path.join(build, "penmark"), kept)
        return kept
    finally:
        subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", tree], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--base", help="git revision whose program is the reference")
    parser.add_argument("--base-binary", help="the reference program, already built")
    parser.add_argument("--new", default=os.path.join(ROOT, "build-rel", "penmark"))
    parser.add_argument("--stations", type=int, default=6)
    parser.add_argument("--records", type=int, default=3000)
    parser.add_argument("--show", type=int, default=0, metavar="LINES",
                        help="show up to LINES lines of a diff of what differs in the outputs")
    args = parser.parse_args()
    library = next((p for p in FAKETIME_LIBRARIES if os.path.exists(p)), None)
    if not library:
        sys.exit("libfaketime is not installed (Debian package faketime)")
    scratch = tempfile.mkdtemp(prefix="penmark-compare-")
    try:
        base = args.base_binary or build_revision(args.base, scratch)
        different = 0
        sample = os.path.join(ROOT, "station")
        for k in range(args.stations + 1):
            name = "sample" if k == 0 else "station %d" % k
            pristine = os.path.join(scratch, "pristine")
            if k == 0:
                shutil.copytree(sample, pristine)
            else:
                make_station(pristine, k, args.records, may_abort=k == args.stations)
            results = []
            for binary in (base, args.new):
                # The same path for both runs: paths in the output compare too.
                station = os.path.join(scratch, "station")
                shutil.copytree(pristine, station, symlinks=True)
                backdate(station)
                results.append((run(binary, station, library), station + "." + str(len(results))))
                os.rename(station, results[-1][1])
            (a, left), (b, right) = results
            problems = []
            for what, x, y in zip(("exit code", "standard output", "standard error"), a, b):
                if x != y:
                    problems.append(what)
            problems += differences(left, right)
            signed = a[1].count(b"Signed.")
            print("%-10s %5d signed, exit %3d: %s" % (name, signed, a[0],
                                                      "same" if not problems else
                                                      "DIFFERENT: " + ", ".join(problems[:8])))
            different += bool(problems)
            if args.show:
                for what, x, y in zip(("standard output", "standard error"), a[1:], b[1:]):
                    if x != y:
                        diff = difflib.unified_diff(
                            x.decode("utf-8", "replace").splitlines(),
                            y.decode("utf-8", "replace").splitlines(), "base " + what,
                            "new " + what, lineterm="")
                        print("\n".join(list(diff)[: args.show]))
            for path in (pristine, left, right):
                shutil.rmtree(path)
        sys.exit(1 if different else 0)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
