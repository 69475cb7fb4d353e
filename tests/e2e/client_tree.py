"""The folder tree the real-client tests copy back and forth, and the checks of a copy.

The tree holds about 500 files in nested folders: names with spaces and UTF-8 characters
("café ü.txt", "日本.txt"), an empty file, small files of a few bytes to a few KB and a handful of
larger ones. Every file's last-write time is a whole, odd second, so that a copy whose times
were cut to minutes or to two-second steps shows up.
"""

import calendar
import os
import subprocess
import time

from transfer_tools import CLIENT_TIMEOUT, make_file

# Clients run in a UTF-8 locale and with the zone the server runs in, so that names pass through
# as UTF-8 bytes and listing times (which carry no zone) read the same on both sides.
CLIENT_ENV = {"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "TZ": "UTC"}
SERVER_ENV = {"TZ": "UTC"}

TOP_FOLDERS = ["docs", "music mix", "café", "日本", "deep"]
SUB_FOLDERS = ["a", "b c", "ü", "z"]
# One name of each kind per step; the number keeps them apart.
FILE_NAMES = ["note {}.txt", "plain{}.bin", "café ü {}.txt", "日本{}.txt", "ü{}.dat"]
ROOT_FILES = ["café ü.txt", "日本.txt", "read me.txt", "empty"]
LARGE_FILES = {"large one.bin": 1_500_000, "日本 large.bin": 2_300_001, "café/large.bin": 700_003}
DEEP_CHAIN = ["deep", "1", "2", "3", "4", "5", "6"]
ODD_SECONDS = [51, 7, 33, 59, 1, 45]


def base_time():
    """A whole minute a few weeks back: recent enough for LIST to show the time of day."""
    now = int(time.time())
    return now - now % 60 - 21 * 86400


def _content(index):
    size = (index * 137) % 4096 + 1
    pattern = ("%05d " % index).encode() + "ü日".encode()
    return (pattern * (size // len(pattern) + 1))[:size]


def build_tree(root):
    """Writes the tree below `root` (made if missing); returns the files' relative paths."""
    base = base_time()
    paths = list(ROOT_FILES)
    for top in TOP_FOLDERS:
        for i in range(16):
            paths.append(os.path.join(top, FILE_NAMES[i % len(FILE_NAMES)].format(i)))
        for sub in SUB_FOLDERS:
            for i in range(20):
                paths.append(os.path.join(top, sub, FILE_NAMES[i % len(FILE_NAMES)].format(i)))
    paths.append(os.path.join(*DEEP_CHAIN, "bottom.txt"))
    files = {path: b"" if path == "empty" else _content(index) for index, path in enumerate(paths)}
    for path, content in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content)
    for seed, (path, size) in enumerate(LARGE_FILES.items()):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        make_file(full, size, seed=seed + 7)
        paths.append(path)
    for index, path in enumerate(sorted(paths)):
        stamp = base - index * 600 + ODD_SECONDS[index % len(ODD_SECONDS)]
        os.utime(os.path.join(root, path), (stamp, stamp))
    return sorted(paths)


def files_below(root, skip=()):
    """Relative paths of every file below root, names in `skip` left out."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in files:
            if name not in skip:
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def utc_text(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))


def assert_same_tree(test, source, copy, skip=(), precision=1):
    """The copy holds the same files as the source, byte for byte (`diff -r`), and each file's
    last-write time equals the source's to `precision` seconds (1: to the second)."""
    args = ["diff", "-r"] + ["--exclude=" + name for name in skip] + [source, copy]
    done = subprocess.run(args, capture_output=True, timeout=CLIENT_TIMEOUT)
    test.assertEqual(done.returncode, 0, "the copy differs:\n" +
                     done.stdout.decode("utf-8", "replace")[-3000:] +
                     done.stderr.decode("utf-8", "replace")[-1000:])
    wrong = []
    for path in files_below(source, skip):
        want = int(os.stat(os.path.join(source, path)).st_mtime)
        got = int(os.stat(os.path.join(copy, path)).st_mtime)
        if want // precision != got // precision:
            wrong.append("%s: %s, not %s" % (path, utc_text(got), utc_text(want)))
    if wrong:
        test.fail("last-write times differ for %d files, first: %s"
                  % (len(wrong), "; ".join(wrong[:5])))


def utc(year, month, day, hour=0, minute=0, second=0):
    return calendar.timegm((year, month, day, hour, minute, second))


def client_env():
    env = dict(os.environ)
    env.update(CLIENT_ENV)
    return env
