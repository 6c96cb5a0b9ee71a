"""The Python half of bench_python: the same work as its C++ half, timed the same way.

Prints one line: the seconds for the texts and for the bytes.
"""

import sys
import time

import jotwick

COUNT = 100_000
SIZE = 100 << 20


def main():
    tags = [f"note{i}" for i in range(COUNT)]
    texts = [f"short text {i}" for i in range(COUNT)]
    value = bytes(range(256)) * (SIZE // 256)

    log = jotwick.Log()
    start = time.perf_counter()
    for tag, text in zip(tags, texts):
        log.set(tag, text)
    total = 0
    for tag in tags:
        total += len(log.get(tag))
    texts_seconds = time.perf_counter() - start

    start = time.perf_counter()
    log.put_bytes("value", value)
    back = log.get_bytes("value")
    bytes_seconds = time.perf_counter() - start

    if total != sum(map(len, texts)) or len(back) != SIZE or back[:256] != value[:256]:
        sys.exit("bench_python.py: the log gave back other values")
    print(f"{texts_seconds:.6f} {bytes_seconds:.6f}")


main()
