#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# quorbel-serve end to end: the built program on 127.0.0.1 with real clients (curl, and
# http.client or a plain socket where the bytes matter), its answers beside quorbel-batch -s,
# which gives the library's, for the same bytes.
#   serve_test.py GROUP SERVE BATCH NAMES
import csv
import http.client
import io
import json
import os
import random
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

GROUP, SERVE, BATCH, NAMES = sys.argv[1:5]


def skip(message):
    print(message)
    sys.exit(77)


class Server:
    """quorbel-serve on an ephemeral port of 127.0.0.1, its standard error kept."""

    def __init__(self, *options, env=None, wrap=None):
        command = [SERVE, "--listen", "127.0.0.1:0", "--threads", "2", *options]
        self.process = subprocess.Popen((wrap or []) + command, stderr=subprocess.PIPE, env=env)
        line = self.process.stderr.readline().decode()
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        assert match, f"no listening line: {line!r}"
        self.port = int(match.group(1))
        self.log = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.log.append(line)

    def connect(self, timeout=5):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def raw(self, timeout=5):
        return socket.create_connection(("127.0.0.1", self.port), timeout=timeout)

    def url(self, target):
        return f"http://127.0.0.1:{self.port}{target}"

    def stop(self, sig=signal.SIGTERM):
        self.process.send_signal(sig)
        status = self.process.wait(timeout=20)
        self.reader.join(timeout=5)
        return status

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def request(server, method, target, body=None, headers=None):
    connection = server.connect()
    connection.request(method, target, body=body, headers=headers or {})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response, data


def get_json(server, method, target, body=None, headers=None):
    response, data = request(server, method, target, body, headers)
    return response.status, json.loads(data)


def curl(*arguments):
    return subprocess.run(["curl", "-sS", *arguments], capture_output=True, check=True).stdout


def load_names():
    names = []
    for line in open(NAMES, "rb").read().split(b"\n"):
        if line:
            names.append(re.sub(rb"\\x([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), line))
    return names


def batch(data, *options):
    return subprocess.run([BATCH, "-s", *options], input=data, capture_output=True, check=True).stdout


def expected_lines(names, *options):
    """quorbel-batch -s's answer for each name, as the service gives it."""
    out = []
    for name, line in zip(names, batch(b"\n".join(names) + b"\n", *options).split(b"\n")):
        label, female, male = line.decode().split("\t") if line else (None, None, None)
        out.append({"name": name.decode("utf-8", "replace"), "gender": label,
                    "oestrogen": None if female is None else int(female),
                    "testosteron": None if male is None else int(male)})
    return out


# ---------------------------------------------------------------------------------------------

def test_answers():
    names = load_names()
    rng = random.Random(24)
    # Random bytes of any value but the line ends, some of them empty or white space.
    noise = [bytes(rng.choice([b for b in range(256) if b not in (10, 13)])
                   for _ in range(rng.randrange(0, 12))) for _ in range(400)]
    noise += [b"", b"   ", b"\t", "\u00a0Maria ".encode()]
    with Server() as server:
        for query, options in (("", ()), ("?labels=male,female,device&fold=true",
                                           ("-g", "male,female,device", "-f"))):
            for sample in (names, noise):
                want = expected_lines(sample, *options)
                # text/plain, lines as quorbel-batch reads them
                status, got = get_json(server, "POST", "/" + query, b"\n".join(sample),
                                       {"Content-Type": "text/plain"})
                assert status == 200 and got == want, f"text/plain{query} differs"
                # GET with name[]: percent-encoded bytes, in chunks
                for start in range(0, len(sample), 300):
                    chunk = sample[start:start + 300]
                    target = "/?" + "&".join("name[]=" + urllib.parse.quote_from_bytes(n, safe="")
                                             for n in chunk)
                    target += ("&" + query[1:]) if query else ""
                    status, got = get_json(server, "GET", target)
                    assert status == 200 and got == want[start:start + 300], f"GET{query} differs"
            # JSON: the names as text (the list's invalid bytes make no JSON string), escaped
            # with surrogate pairs and as they are.
            texts = [n for n in names if n.decode("utf-8", "replace").encode() == n]
            want = expected_lines(texts, *options)
            for ascii_only in (True, False):
                status, got = get_json(server, "POST", "/" + query,
                                       json.dumps([t.decode() for t in texts],
                                                  ensure_ascii=ascii_only).encode(),
                                       {"Content-Type": "application/json; charset=utf-8"})
                assert status == 200 and got == want, "JSON differs"
            # CSV, with quoted fields and CRLF, against quorbel-batch -c
            rows = io.StringIO()
            writer = csv.writer(rows, lineterminator="\r\n")
            writer.writerow(["id", "Vorname"])
            for index, text in enumerate(texts):
                writer.writerow([index, text.decode() + (", x" if index % 7 == 0 else "")])
            data = rows.getvalue().encode()
            reference = list(csv.reader(io.StringIO(
                batch(data, "-c", "Vorname", *options).decode(), newline="")))[1:]
            status, got = get_json(server, "POST", "/?column=vorname" + ("&" + query[1:] if query else ""),
                                   data, {"Content-Type": "text/csv"})
            want = [{"gender": r[-3] or None, "oestrogen": int(r[-2]) if r[-2] else None,
                     "testosteron": int(r[-1]) if r[-1] else None} for r in reference]
            assert status == 200 and got == want, "CSV differs"
        # One name: an object; repeated "name": an array; and through curl.
        status, got = get_json(server, "GET", "/?name=Kirsten")
        assert got == {"name": "Kirsten", "gender": "w", "oestrogen": 6, "testosteron": 2}, got
        status, got = get_json(server, "GET", "/?name=Otto&name=&name=+&fold=true")
        assert [g["gender"] for g in got] == ["m", None, None], got
        assert json.loads(curl("-G", "--data-urlencode", "name=Sören", server.url("/")))["gender"] == "m"
        # Labels on a few names, and quoted in JSON.
        status, got = get_json(server, "GET", "/?name=Kirsten&name=Alex&labels=%22m%22,%C3%A9")
        assert [g["gender"] for g in got] == ["\u00e9", "n"], got
        # A CSV's delimiter: given, as tab, and by a sep= line.
        for target, data in (("/?column=2&delimiter=;", b"a;b\n1;Kirsten\n2\n"),
                             ("/?column=b&delimiter=tab", b"a\tb\n1\tKirsten\n2\n"),
                             ("/?column=b", b"sep=;\r\na;b\r\n1;Kirsten\r\n2\r\n")):
            status, got = get_json(server, "POST", target, data, {"Content-Type": "text/csv"})
            assert status == 200 and [g["gender"] for g in got] == ["w", None], (target, got)
        assert get_json(server, "GET", "/health") == (200, {"status": "ok"})
        assert get_json(server, "POST", "/", b"[]", {"Content-Type": "application/json"}) == (200, [])


def test_errors():
    cases = [
        # method, target, content type, body, status, words of the message
        ("POST", "/", "application/json", b"", 400, "not a JSON array"),
        ("POST", "/", "application/json", b'["a",]', 400, "not a string"),
        ("POST", "/", "application/json", b'["a"] x', 400, "more after"),
        ("POST", "/", "application/json", b'["a", 1]', 400, "not a string"),
        ("POST", "/", "application/json", b'{"name": "a"}', 400, "not a JSON array"),
        ("POST", "/", "application/json", b'["a\x01"]', 400, "control character"),
        ("POST", "/", "application/json", b'["\\x"]', 400, "unknown escape"),
        ("POST", "/", "application/json", b'["\\u12"]', 400, "four hexadecimal"),
        ("POST", "/", "application/json", b'["a', 400, "closing quote"),
        ("POST", "/", "application/json", b'["\xff"]', 400, "not UTF-8"),
        ("POST", "/", "application/json", b'["\xc0\xaf"]', 400, "not UTF-8"),
        ("POST", "/", "application/json", b'["\xed\xa0\x80"]', 400, "not UTF-8"),
        ("POST", "/", "application/json", b'["\\ud800"]', 400, "lone surrogate"),
        ("POST", "/", "application/json", b'["\\udc00\\ud800"]', 400, "lone surrogate"),
        ("POST", "/", "application/json", b'["\\ud800\\u0041"]', 400, "lone surrogate"),
        ("POST", "/", "application/json", b'\xef\xbb\xbf["a"]', 400, "byte order mark"),
        ("GET", "/?name=%zz", None, None, 400, "percent-escape"),
        ("GET", "/?name=%4", None, None, 400, "percent-escape"),
        ("GET", "/", None, None, 400, "no name"),
        ("GET", "/?labels=a,b", None, None, 400, "no name"),
        ("GET", "/?name=a&fold=yes", None, None, 400, "fold"),
        ("POST", "/", "text/csv", b"a\n1\n", 400, "column="),
        ("POST", "/?column=b", "text/csv", b"a,c\n1,2\n", 400, "no column"),
        ("POST", "/?column=a&delimiter=ab", "text/csv", b"a\n1\n", 400, "delimiter"),
        ("POST", "/?column=a", "text/csv", b'a\n"1\n', 400, "inside a quoted field"),
        ("POST", "/?column=a", "text/csv", b"", 400, "no header"),
        ("GET", "/names", None, None, 404, "no such path"),
        ("GET", "/?name=a", None, None, 200, ""),
        ("PUT", "/", "text/plain", b"a", 405, "not allowed"),
        ("DELETE", "/health", None, None, 405, "not allowed"),
        ("POST", "/health", "text/plain", b"a", 405, "not allowed"),
        ("POST", "/", "image/png", b"a", 415, "Content-Type"),
        ("POST", "/", None, b"a", 415, "Content-Type"),
        ("POST", "/", "text/plain; charset=ISO-8859-1", b"a", 415, "charset"),
        ("POST", "/", "application/json", b'["a", "b", "c", "d"]', 413, "more than 3 names"),
        ("POST", "/", "text/plain", b"a\nb\nc\nd", 413, "more than 3 names"),
        ("POST", "/?column=1", "text/csv", b"h\na\nb\nc\nd\n", 413, "more than 3 names"),
        ("GET", "/?name=a&name=b&name=c&name=d", None, None, 413, "more than 3 names"),
        ("POST", "/", "text/plain", b"x" * 1025, 413, "larger than 1024 bytes"),
    ]
    with Server("--max-names", "3", "--max-body", "1K") as server:
        for method, target, kind, body, status, words in cases:
            headers = {"Content-Type": kind} if kind else {}
            response, data = request(server, method, target, body, headers)
            assert response.status == status, (method, target, body, response.status, data)
            answer = json.loads(data)
            if status >= 400:
                assert list(answer) == ["error"] and words in answer["error"], (target, answer)
            if status == 405:
                assert response.getheader("Allow") in ("GET, HEAD, POST, OPTIONS",
                                                       "GET, HEAD, OPTIONS"), target
        # Malformed request lines are answered 4xx or closed; the server lives on.
        for line in (b"GARBAGE\r\n\r\n", b"GET\r\n\r\n", b"GET / HTTP/9.9\r\n\r\n",
                     b"GET / HTTP/1.1\r\nHost\r\n\r\n", b"\x00\xff\r\n\r\n",
                     b"GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
                     b"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"):
            with server.raw() as connection:
                connection.sendall(line)
                reply = connection.recv(4096)
                assert reply == b"" or re.match(rb"HTTP/1\.[01] 4\d\d ", reply), (line, reply)
        assert get_json(server, "GET", "/health")[0] == 200
        # Over the limit by its Content-Length: 413 before the body is read, and while the
        # client goes on sending, it reads the answer rather than a reset.
        with server.raw() as connection:
            connection.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                               b"Content-Length: 50000000\r\n\r\n")
            try:
                for _ in range(200):
                    connection.sendall(b"n" * 65536)
            except (BrokenPipeError, ConnectionResetError):
                pass
            reply = b""
            while True:
                piece = connection.recv(65536)
                if not piece:
                    break
                reply += piece
            assert reply.startswith(b"HTTP/1.1 413 "), reply[:100]
            assert b"larger than 1024 bytes" in reply
        # The same with curl, which waits for 100 Continue.
        out = curl("-o", "-", "-w", "%{http_code}", "-H", "Content-Type: text/plain",
                   "--data-binary", "@-", server.url("/"))
        assert out.endswith(b"200") or out.endswith(b"413")
        big = subprocess.run(["curl", "-sS", "-w", "%{http_code}", "-H", "Content-Type: text/plain",
                              "--data-binary", "@-", server.url("/")],
                             input=b"x\n" * 2_000_000, capture_output=True)
        assert big.stdout.endswith(b"413"), big.stdout[-200:]
        # A chunked body over the limit: 413 as well.
        connection = server.connect()
        connection.request("POST", "/", body=iter([b"x" * 800, b"y" * 800]),
                           headers={"Content-Type": "text/plain"}, encode_chunked=True)
        assert connection.getresponse().status == 413
        connection.close()
    # Heads: 16 KiB of fields is taken; 70 KiB in one field, 20,000 short fields and a 1 MiB
    # request line are refused with 431.
    with Server() as server:
        response, _ = request(server, "GET", "/?name=a", headers={"X-Long": "v" * 16384})
        assert response.status == 200
        for head in (b"GET /?name=a HTTP/1.1\r\nX-Long: " + b"v" * 70000 + b"\r\n\r\n",
                     b"GET /?name=a HTTP/1.1\r\n" + b"a:b\r\n" * 20000 + b"\r\n",
                     b"GET /?name=" + b"a" * (1 << 20) + b" HTTP/1.1\r\n\r\n"):
            with server.raw() as connection:
                try:
                    connection.sendall(head)
                except (BrokenPipeError, ConnectionResetError):
                    pass
                reply = connection.recv(4096)
                assert reply.startswith(b"HTTP/1.1 431 "), reply[:80]


def test_protocol():
    with Server("--cors") as server:
        one = json.dumps({"name": "Kirsten", "gender": "w", "oestrogen": 6, "testosteron": 2})
        # HTTP/1.0, closed after it, and with keep-alive asked for.
        with server.raw() as connection:
            connection.sendall(b"GET /?name=Kirsten HTTP/1.0\r\n\r\n")
            reply = b""
            while piece := connection.recv(4096):
                reply += piece
            head, body = reply.split(b"\r\n\r\n", 1)
            assert head.startswith(b"HTTP/1.0 200") and json.loads(body) == json.loads(one)
        with server.raw() as connection:
            for _ in range(2):
                connection.sendall(b"GET /?name=Kirsten HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
                reply = connection.recv(4096)
                assert reply.startswith(b"HTTP/1.0 200") and b"eep-alive" in reply, reply
        # Keep-alive over HTTP/1.1, and two requests pipelined in one write.
        connection = server.connect()
        for name in ("Otto", "Anna", "Kirsten"):
            connection.request("GET", "/?name=" + name)
            assert json.loads(connection.getresponse().read())["name"] == name
        connection.close()
        with server.raw() as connection:
            connection.sendall(b"GET /?name=Otto HTTP/1.1\r\nHost: x\r\n\r\n"
                               b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                               b"Content-Length: 4\r\nConnection: close\r\n\r\nAnna")
            reply = b""
            while piece := connection.recv(4096):
                reply += piece
            assert reply.count(b"HTTP/1.1 200 OK") == 2 and b'"Anna"' in reply, reply
        # HEAD: the GET's head, no body.
        get, get_body = request(server, "GET", "/?name=Kirsten")
        head, head_body = request(server, "HEAD", "/?name=Kirsten")
        assert head.status == 200 and head_body == b""
        assert head.getheader("Content-Length") == str(len(get_body))
        # Expect: 100-continue: the interim answer, then the body is read.
        with server.raw() as connection:
            connection.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                               b"Content-Length: 4\r\nExpect: 100-continue\r\n\r\n")
            assert connection.recv(4096) == b"HTTP/1.1 100 Continue\r\n\r\n"
            connection.sendall(b"Otto")
            assert b'"Otto"' in connection.recv(4096)
        # curl sends a body over 1 MiB with Expect and would wait a second for the 100.
        started = time.monotonic()
        out = subprocess.run(["curl", "-sS", "-H", "Content-Type: text/plain", "--data-binary", "@-",
                              server.url("/")], input=b"Kirsten\n" * 200_000,
                             capture_output=True, check=True).stdout
        assert time.monotonic() - started < 0.9 and len(json.loads(out)) == 200_000
        # A chunked body.
        connection = server.connect()
        connection.request("POST", "/", body=iter([b"Ot", b"to\nAn", b"na"]),
                           headers={"Content-Type": "text/plain"}, encode_chunked=True)
        assert [a["name"] for a in json.loads(connection.getresponse().read())] == ["Otto", "Anna"]
        connection.close()
        # CORS: every answer, and the preflight.
        response, _ = request(server, "GET", "/?name=a")
        assert response.getheader("Access-Control-Allow-Origin") == "*"
        response, _ = request(server, "GET", "/nowhere")
        assert response.status == 404 and response.getheader("Access-Control-Allow-Origin") == "*"
        response, data = request(server, "OPTIONS", "/", headers={
            "Origin": "https://example.org", "Access-Control-Request-Method": "POST",
            "Access-Control-Request-Headers": "content-type"})
        assert response.status == 204 and data == b""
        assert "POST" in response.getheader("Access-Control-Allow-Methods")
        assert response.getheader("Access-Control-Allow-Headers") == "Content-Type"
    with Server() as server:
        response, _ = request(server, "GET", "/?name=a")
        assert response.getheader("Access-Control-Allow-Origin") is None
        response, _ = request(server, "OPTIONS", "/")
        assert response.getheader("Access-Control-Allow-Origin") is None
        assert response.getheader("Allow") == "GET, HEAD, POST, OPTIONS"
        # The access log: one line a request, with status and sizes, and never a name.
        request(server, "GET", "/?name=Zyxwvutsrqp")
        request(server, "POST", "/", b'["Qqwertzuiop"]', {"Content-Type": "application/json"})
        request(server, "GET", "/Pmnbvcxy")
        server.stop()
        log = b"".join(server.log)
        assert not re.search(rb"Zyxw|Qqwe|Pmnb", log), log
        lines = log.decode().splitlines()
        assert len(lines) == 5, lines
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z POST / 200 in=15 out=\d+ \d+us",
                            lines[3]), lines[3]
        assert " (other) 404 " in lines[4]


def test_slow():
    with Server("--head-timeout", "1", "--body-timeout", "2") as server:
        # A byte of head a tenth of a second: closed at its deadline, though bytes keep coming.
        started = time.monotonic()
        with server.raw() as slow, server.raw() as slow_body:
            slow_body.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                              b"Content-Length: 1000\r\n\r\n")
            closed = None
            for byte in b"GET /?name=Kirsten HTTP/1.1\r\nX-Slow: " + b"v" * 100:
                try:
                    slow.sendall(bytes([byte]))
                except (BrokenPipeError, ConnectionResetError):
                    closed = time.monotonic() - started
                    break
                # Meanwhile others are answered at once.
                ask = time.monotonic()
                assert get_json(server, "GET", "/?name=Otto")[0] == 200
                assert time.monotonic() - ask < 1
                time.sleep(0.1)
            if closed is None:
                slow.settimeout(3)
                assert slow.recv(4096) == b""
                closed = time.monotonic() - started
            assert 0.9 < closed < 2.5, closed
            # The body, never sent, ends at its own deadline.
            slow_body.settimeout(5)
            try:
                assert slow_body.recv(4096) == b""
            except ConnectionResetError:
                pass
            assert 1.9 < time.monotonic() - started < 4, time.monotonic() - started
        # Many connections that send nothing are held, and the server still answers.
        wanted = 10_000
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < wanted + 100:
            skip(f"quorbel-serve's idle connections need more descriptors (ulimit -n {wanted + 100})")
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        idle = [server.raw() for _ in range(wanted)]
        assert get_json(server, "GET", "/?name=Anna")[0] == 200
        idle[0].sendall(b"GET /?name=Anna HTTP/1.1\r\nHost: x\r\n\r\n")
        assert idle[0].recv(4096).startswith(b"HTTP/1.1 200")
        for connection in idle:
            connection.close()


def test_drain():
    for sig in (signal.SIGTERM, signal.SIGINT):
        server = Server("--head-timeout", "5")
        with server:
            idle = server.raw()
            idle.sendall(b"GET /?name=Otto HTTP/1.1\r\nHost: x\r\n\r\n")
            assert idle.recv(4096).startswith(b"HTTP/1.1 200")
            # A request whose head has arrived, its body not yet.
            pending = server.raw()
            pending.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                            b"Content-Length: 9\r\n\r\nKirs")
            time.sleep(0.2)
            server.process.send_signal(sig)
            time.sleep(0.3)
            # The idle keep-alive connection is closed, new ones are refused...
            assert idle.recv(4096) == b""
            try:
                socket.create_connection(("127.0.0.1", server.port), timeout=1).close()
                refused = False
            except ConnectionRefusedError:
                refused = True
            assert refused
            # ...and the request in progress is answered, with Connection: close.
            pending.sendall(b"ten\nA")
            reply = b""
            while piece := pending.recv(4096):
                reply += piece
            assert reply.startswith(b"HTTP/1.1 200") and b"Connection: close" in reply, reply
            assert b'"Kirsten"' in reply and b'"A"' in reply
            assert server.process.wait(timeout=10) == 0


def test_systemd():
    # Socket activation, with systemd's own tool, and readiness on a notify socket.
    if shutil.which("systemd-socket-activate") is None:
        skip("the systemd tests need systemd-socket-activate: install systemd")
    notify_path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"quorbel-serve-notify-{os.getpid()}")
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify.bind(notify_path)
    notify.settimeout(10)
    try:
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        env = dict(os.environ, NOTIFY_SOCKET=notify_path)
        process = subprocess.Popen(["systemd-socket-activate", "-l", f"127.0.0.1:{port}",
                                    "-E", f"NOTIFY_SOCKET={notify_path}", SERVE,
                                    "--no-access-log"], env=env, stderr=subprocess.PIPE)
        try:
            time.sleep(0.3)
            # The first connection starts it; it answers on the socket it was given.
            out = curl("--retry", "5", "--retry-connrefused", f"http://127.0.0.1:{port}/?name=Kirsten")
            assert json.loads(out)["gender"] == "w"
            assert notify.recv(4096) == b"READY=1"
            process.send_signal(signal.SIGTERM)
            assert notify.recv(4096) == b"STOPPING=1"
            assert process.wait(timeout=10) == 0
            assert b"listening on 127.0.0.1:%d" % port in process.stderr.read()
        finally:
            if process.poll() is None:
                process.kill()
    finally:
        os.unlink(notify_path)


def test_command_line():
    def run(*arguments):
        return subprocess.run([SERVE, *arguments], capture_output=True, timeout=10)

    help_ = run("--help")
    assert help_.returncode == 0 and help_.stdout.startswith(b"Usage: quorbel-serve [OPTION]...")
    assert b"127.0.0.1:8080" in help_.stdout
    version = run("--version")
    assert version.returncode == 0 and version.stdout.startswith(b"quorbel-serve (quorbel) ")
    for arguments, message in (
            (["--bogus"], b"quorbel-serve: unrecognized option '--bogus'\n"),
            (["-x"], b"quorbel-serve: invalid option -- 'x'\n"),
            (["--listen"], b"quorbel-serve: option '--listen' requires an argument\n"),
            (["--listen", "localhost"], b"quorbel-serve: invalid address 'localhost'"),
            (["--listen", "1.2.3.4:99999"], b"quorbel-serve: invalid address"),
            (["--port", "x"], b"quorbel-serve: invalid port 'x'\n"),
            (["--max-body", "12Q"], b"quorbel-serve: invalid body size '12Q'\n"),
            (["--max-names", "0"], b"quorbel-serve: invalid number of names '0'\n"),
            (["--threads", "-1"], b"quorbel-serve: invalid number of threads '-1'\n"),
            (["--head-timeout", "0"], b"quorbel-serve: invalid time '0'"),
            (["extra"], b"quorbel-serve: extra operand 'extra'\n")):
        result = run(*arguments)
        assert result.returncode == 2 and result.stderr.startswith(message), (arguments, result.stderr)
        assert result.stderr.endswith(b"Try 'quorbel-serve --help' for more information.\n")
    # A port already taken: status 1 and why.
    with Server() as server:
        result = run("--port", str(server.port))
        assert result.returncode == 1, result
        assert result.stderr == b"quorbel-serve: cannot listen on 127.0.0.1:%d: Address already in use\n" % server.port
    # An IPv6 address beside the first, where this machine has IPv6's loopback.
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        ipv6 = True
    except OSError:
        ipv6 = False
    if ipv6:
        with Server("--listen", "[::1]:0") as server:
            assert get_json(server, "GET", "/health")[0] == 200
            time.sleep(0.1)
            assert any(b"listening on [::1]:" in line for line in server.log), server.log


GROUPS = {"answers": test_answers, "errors": test_errors, "protocol": test_protocol,
          "slow": test_slow, "drain": test_drain, "systemd": test_systemd,
          "command_line": test_command_line}

if __name__ == "__main__":
    if shutil.which("curl") is None:
        skip("quorbel-serve's tests need curl: install curl")
    GROUPS[GROUP]()
