#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# quorbel-serve beside its floor (bench/serve_floor.cpp, a Beast server that answers a constant
# body), in one run, the same threads for both, on 127.0.0.1:
#   - keep-alive GETs of one name, wrk with 64 connections; the floor answers as many bytes;
#   - a POST of 100,000 names (text/plain, from tests/data/names.txt, fixed seed), one
#     connection; the floor answers the same request with as many bytes as quorbel-serve;
#   - the resident memory that 10,000 idle connections add.
# Figures are the best of interleaved runs; latency p50/p99 from wrk --latency. quorbel-serve
# writes its access log to /dev/null, as a service's log costs it.
#   bench/serve_bench.py [build folder (default build/bench)] [threads (default 4)] [seconds]
import os
import random
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
threads = sys.argv[2] if len(sys.argv) > 2 else "4"
seconds = sys.argv[3] if len(sys.argv) > 3 else "5"
serve = os.path.join(build, "quorbel-serve")
floor = os.path.join(build, "serve_floor")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"nothing listens on {port}")


def start_serve():
    port = free_port()
    process = subprocess.Popen([serve, "--port", str(port), "--threads", threads],
                               stderr=subprocess.DEVNULL)
    wait_for(port)
    return process, port


def start_floor(body_bytes):
    port = free_port()
    process = subprocess.Popen([floor, str(port), threads, str(body_bytes)])
    wait_for(port)
    return process, port


def wrk(url, connections, script=None):
    command = ["wrk", "-t", str(min(connections, 4)), "-c", str(connections), "-d", seconds + "s",
               "--latency", url]
    if script:
        command[1:1] = ["-s", script]
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))

    def latency(percent):
        value, unit = re.search(rf"\s{percent}%\s+([\d.]+)(us|ms|s)", out).groups()
        return float(value) * {"us": 1e-3, "ms": 1, "s": 1e3}[unit]
    return rate, latency(50), latency(99)


def best(runs):
    return max(runs, key=lambda run: run[0])


def compare(title, serve_url, floor_bytes, connections, script=None, repetitions=3):
    results = {"quorbel-serve": [], "floor": []}
    for _ in range(repetitions):
        for who in results:
            process, port = start_serve() if who == "quorbel-serve" else start_floor(floor_bytes)
            try:
                results[who].append(wrk(serve_url.format(port=port), connections, script))
            finally:
                process.terminate()
                process.wait()
    print(f"{title}:")
    for who, runs in results.items():
        rate, p50, p99 = best(runs)
        print(f"  {who:14} {rate:12.1f} requests/s   p50 {p50:8.3f} ms   p99 {p99:8.3f} ms")
    ratio = best(results["quorbel-serve"])[0] / best(results["floor"])[0]
    print(f"  quorbel-serve / floor: {ratio:.2f} of the floor's rate "
          f"({1 / ratio:.2f} times its time a request)")


def idle_memory(count=10_000):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    process, port = start_serve()

    def rss():
        with open(f"/proc/{process.pid}/status") as status:
            return int(re.search(r"VmRSS:\s+(\d+) kB", status.read()).group(1))
    try:
        before = rss()
        connections = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
        time.sleep(1)
        urllib.request.urlopen(f"http://127.0.0.1:{port}/health").read()
        after = rss()
        print(f"{count} idle connections: resident {before / 1024:.1f} MiB before, "
              f"{after / 1024:.1f} MiB with them: {(after - before) / 1024:.1f} MiB more "
              f"({(after - before) * 1024 / count:.0f} bytes each)")
        for connection in connections:
            connection.close()
    finally:
        process.terminate()
        process.wait()


def main():
    if shutil.which("wrk") is None:
        print("the quorbel-serve benchmark needs wrk: install wrk")
        sys.exit(77)
    print(f"threads: {threads}, {seconds} s a run, {os.cpu_count()} processors")
    process, port = start_serve()
    try:
        one = urllib.request.urlopen(f"http://127.0.0.1:{port}/?name=Kirsten").read()
        names = [line for line in open(os.path.join(here, "..", "tests", "data", "names.txt"), "rb")
                 .read().split(b"\n") if line]
        rng = random.Random(7)
        body = b"\n".join(rng.choice(names) for _ in range(100_000)) + b"\n"
        request = urllib.request.Request(f"http://127.0.0.1:{port}/", data=body,
                                         headers={"Content-Type": "text/plain"})
        many = urllib.request.urlopen(request).read()
    finally:
        process.terminate()
        process.wait()
    compare(f"keep-alive GET /?name=Kirsten, 64 connections ({len(one)} bytes an answer)",
            "http://127.0.0.1:{port}/?name=Kirsten", len(one), 64)
    with tempfile.TemporaryDirectory() as work:
        body_file = os.path.join(work, "names.txt")
        with open(body_file, "wb") as out:
            out.write(body)
        script = os.path.join(work, "post.lua")
        with open(script, "w") as out:
            out.write(f'local f = io.open("{body_file}", "rb")\nwrk.body = f:read("*a")\nf:close()\n'
                      'wrk.method = "POST"\nwrk.headers["Content-Type"] = "text/plain"\n')
        compare(f"POST of 100,000 names, one connection ({len(body)} bytes in, {len(many)} out)",
                "http://127.0.0.1:{port}/", len(many), 1, script)
    idle_memory()


main()
