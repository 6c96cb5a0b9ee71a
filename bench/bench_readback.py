"""Reading a log back from Python: jotwick against the two ways a Python host
would do it without jotwick, measured in the same run.

  texts: 100,000 texts of 80 characters, each under its own tag: load the file,
         then read every value.
  files: 200 files of 1 MB: load the file, then read every value.

"Its load" is the part of jotwick's figure that loading the file takes alone.
The anchors are the XML log read by hand (xml.etree.ElementTree, and base64
for the files) and sqlite3 holding the same values in a table. Each figure is
the best of ROUNDS rounds (default 3), the three readers taking turns; the
ratios are jotwick's time over the anchor's, beside their goals.

    PYTHONPATH=build/native/python python3 bench/bench_readback.py [ROUNDS]
"""

import base64
import os
import random
import sqlite3
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import jotwick

TEXT_COUNT = 100_000
TEXT_LENGTH = 80
FILE_COUNT = 200
FILE_SIZE = 1 << 20

# (subject, anchor, goal): jotwick at most `goal` times the anchor.
GOALS = [
    ("texts", "ElementTree", 1.0),
    ("texts", "sqlite3", 1.5),
    ("files", "ElementTree", 1.0),
]


def make_values(subject):
    generator = random.Random(20)
    if subject == "texts":
        letters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
        return [(f"t{i}", f"{i:08d} " + "".join(generator.choices(letters, k=TEXT_LENGTH - 9)))
                for i in range(TEXT_COUNT)]
    return [(f"f{i}", generator.randbytes(FILE_SIZE)) for i in range(FILE_COUNT)]


def write_files(folder, subject, values):
    log = jotwick.Log()
    with sqlite3.connect(os.path.join(folder, subject + ".db")) as database:
        database.execute("CREATE TABLE log (tag TEXT PRIMARY KEY, value)")
        database.executemany("INSERT INTO log VALUES (?, ?)", values)
    for tag, value in values:
        if subject == "texts":
            log.set(tag, value)
        else:
            log.put_bytes(tag, value)
    log.save(os.path.join(folder, subject + ".xml"))


def read_jotwick(folder, subject):
    log = jotwick.Log(os.path.join(folder, subject + ".xml"))
    return [value for _, value in log.items()]


def load_jotwick(folder, subject):
    jotwick.Log(os.path.join(folder, subject + ".xml"))


def read_element_tree(folder, subject):
    root = ElementTree.parse(os.path.join(folder, subject + ".xml")).getroot()
    if subject == "texts":
        return [element.text or "" for element in root.find("TEXT_SECTION")]
    return [base64.b64decode(element.text) for element in root.find("BINARY_SECTION")]


def read_sqlite(folder, subject):
    with sqlite3.connect(os.path.join(folder, subject + ".db")) as database:
        return [value for (value,) in database.execute("SELECT value FROM log ORDER BY rowid")]


READERS = {"jotwick": read_jotwick, "ElementTree": read_element_tree, "sqlite3": read_sqlite}


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    best = {}
    with tempfile.TemporaryDirectory() as folder:
        for subject in ("texts", "files"):
            values = make_values(subject)
            write_files(folder, subject, values)
            expected = [value for _, value in values]
            del values
            for _ in range(rounds):
                for name, reader in READERS.items():
                    start = time.perf_counter()
                    got = reader(folder, subject)
                    seconds = time.perf_counter() - start
                    if got != expected:
                        sys.exit(f"bench_readback.py: {name} read back other values")
                    del got
                    key = (subject, name)
                    best[key] = min(best.get(key, seconds), seconds)
                start = time.perf_counter()
                load_jotwick(folder, subject)
                seconds = time.perf_counter() - start
                best[(subject, "load")] = min(best.get((subject, "load"), seconds), seconds)
    print(f"best of {rounds} rounds, seconds   jotwick  (its load)   ElementTree   sqlite3")
    labels = {"texts": f"{TEXT_COUNT:,} texts of {TEXT_LENGTH} characters",
              "files": f"{FILE_COUNT} files of 1 MB"}
    for subject, label in labels.items():
        print(f"{label:<32}{best[(subject, 'jotwick')]:8.3f}   ({best[(subject, 'load')]:6.3f})"
              f"{best[(subject, 'ElementTree')]:14.3f}{best[(subject, 'sqlite3')]:10.3f}")
    print()
    for subject, anchor, goal in GOALS:
        ratio = best[(subject, "jotwick")] / best[(subject, anchor)]
        verdict = "met" if ratio <= goal else "NOT MET"
        print(f"{labels[subject]}: jotwick / {anchor} {ratio:5.2f}   (goal: at most {goal:.1f}) {verdict}")


if __name__ == "__main__":
    main()
