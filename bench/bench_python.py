"""The Python half of bench_python: the same work as its C++ half, timed the same way.

Prints one line: the seconds for the texts and for the bytes. With the argument
"threads": the seconds for four logs that each store, save, load and read back
a 20 MB value, one after another and then in four threads at once.
"""

import os
import sys
import tempfile
import threading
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


def one_log(folder, number, value):
    log = jotwick.Log()
    log.put_bytes("value", value)
    path = os.path.join(folder, f"log{number}.xml")
    log.save(path)
    loaded = jotwick.Log()
    loaded.load(path)
    if loaded.get_bytes("value") != value:
        sys.exit("bench_python.py: the log gave back other values")


def threads():
    value = bytes(range(256)) * ((20 << 20) // 256)
    with tempfile.TemporaryDirectory() as folder:
        start = time.perf_counter()
        for number in range(4):
            one_log(folder, number, value)
        serial_seconds = time.perf_counter() - start

        workers = [threading.Thread(target=one_log, args=(folder, n, value)) for n in range(4)]
        start = time.perf_counter()
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        parallel_seconds = time.perf_counter() - start
    print(f"{serial_seconds:.6f} {parallel_seconds:.6f}")


if sys.argv[1:] == ["threads"]:
    threads()
else:
    main()
