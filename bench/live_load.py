#!/usr/bin/env python3
"""Load runs of the live-data server on loopback, from a process of its own.

Starts bench/live_load_server (LiveServer alone, fed by hand) with a
descriptor limit of its own, then runs the chosen cases against it:

  idle     N idle connections opened (default 1000), then GET /: the time
           to the whole answer, and how many idle ones the server closed
  streams  N event streams (default 300) held for S seconds (default 60)
           while the server publishes every second: did each get the last?
  churn    N short-lived event streams (default 40000), one after the other:
           connect, read the first event, close; the server's VmRSS before
           and after, nothing published meanwhile
  taken    a port held by another socket asked of the running server: the
           old port answers on and its stream is still fed

  bench/live_load.py build/srv-bench/bench/live_load_server idle streams churn taken
  bench/live_load.py SERVER idle=1000 streams=300:60 churn=40000 --server-nofile 1024
"""
import argparse
import resource
import selectors
import socket
import subprocess
import sys
import time

EVENTS_REQUEST = b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n"


class Server:
    def __init__(self, binary, nofile):
        def limit():
            if nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     bufsize=1, preexec_fn=limit)
        first = self.proc.stdout.readline().split()
        if first[0] != "port":
            raise SystemExit("server did not start: " + " ".join(first))
        self.port = int(first[1])

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def rss_kb(self):
        return int(self.ask("rss").split()[1])

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.flush()
        self.proc.wait(10)


def get(port, target, timeout=10.0):
    """One GET on a new connection; the whole reply once the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    return reply


def status_of(reply):
    return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/") else 0


def raise_own_limit(needed):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < needed:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, needed), hard))


def closed_by_peer(s):
    s.setblocking(False)
    try:
        return s.recv(1) == b""
    except BlockingIOError:
        return False
    except ConnectionError:
        return True


def run_idle(server, n):
    raise_own_limit(n + 100)
    idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(n)]
    start = time.monotonic()
    reply = get(server.port, "/")
    took = time.monotonic() - start
    head, _, body = reply.partition(b"\r\n\r\n")
    print(f"idle: GET / with {n} idle connections open: status {status_of(reply)}, {len(body)} bytes "
          f"in {took * 1000:.1f} ms")
    closed = sum(closed_by_peer(s) for s in idle)
    print(f"idle: closed by the server at once: {closed} of {n}")
    time.sleep(2.5)
    closed = sum(closed_by_peer(s) for s in idle)
    print(f"idle: closed by the server after 2.5 s: {closed} of {n}")
    for s in idle:
        s.close()
    return status_of(reply) == 200 and took < 3.0


def run_streams(server, n, seconds):
    raise_own_limit(n + 100)
    selector = selectors.DefaultSelector()
    state = {}
    for _ in range(n):
        s = socket.create_connection(("127.0.0.1", server.port))
        s.sendall(EVENTS_REQUEST)
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ)
        state[s] = {"buffer": b"", "last": None, "events": 0, "closed": False, "status": 0}

    def pump(until):
        while time.monotonic() < until:
            for key, _ in selector.select(timeout=0.1):
                s = key.fileobj
                st = state[s]
                try:
                    chunk = s.recv(65536)
                except BlockingIOError:
                    continue
                except ConnectionError:
                    chunk = b""
                if not chunk:
                    st["closed"] = True
                    selector.unregister(s)
                    continue
                st["buffer"] += chunk
                if not st["status"] and b"\r\n\r\n" in st["buffer"]:
                    head, _, st["buffer"] = st["buffer"].partition(b"\r\n\r\n")
                    st["status"] = status_of(head)
                while b"\n\n" in st["buffer"]:
                    block, _, st["buffer"] = st["buffer"].partition(b"\n\n")
                    if block.startswith(b"event: current\ndata: "):
                        st["events"] += 1
                        data = block.split(b"data: ", 1)[1]
                        if b'"seq":' in data:
                            st["last"] = int(data.split(b'"seq":')[1].rstrip(b"}"))

    pump(time.monotonic() + 1.0)
    print(f"streams: {n} opened, status 200: {sum(st['status'] == 200 for st in state.values())}")
    server.ask("publish-every 1000")
    pump(time.monotonic() + seconds)
    server.ask("publish-every 0")
    final = int(server.ask("seq").split()[1])
    pump(time.monotonic() + 2.0)
    got_last = sum(st["last"] == final for st in state.values())
    closed = sum(st["closed"] for st in state.values())
    fewest = min(st["events"] for st in state.values())
    print(f"streams: {final} changes published over {seconds} s; streams that got the last one: {got_last} of {n}; "
          f"fewest 'current' events on one stream: {fewest}; closed: {closed}; "
          f"server VmRSS {server.rss_kb()} kB")
    for s in state:
        s.close()
    return got_last == n


def first_event(port):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(EVENTS_REQUEST)
        data = b""
        while b"\nevent: " not in data or not data.endswith(b"\n\n"):
            chunk = s.recv(65536)
            if not chunk:
                raise RuntimeError("stream closed before its first event")
            data += chunk
        return data


def run_churn(server, n):
    before = server.rss_kb()
    start = time.monotonic()
    marks = {}
    for i in range(1, n + 1):
        first_event(server.port)
        if i in (1000, n // 2):
            time.sleep(0.5)
            marks[i] = server.rss_kb()
    took = time.monotonic() - start
    time.sleep(1.0)
    after = server.rss_kb()
    print(f"churn: {n} short-lived streams in {took:.1f} s; server VmRSS before {before} kB, "
          + ", ".join(f"after {k}: {v} kB" for k, v in sorted(marks.items())) + f", after {n}: {after} kB")
    return True


def run_taken(server):
    old = server.port
    stream = socket.create_connection(("127.0.0.1", old), timeout=10)
    stream.sendall(EVENTS_REQUEST)
    time.sleep(0.2)
    stream.recv(65536)  # the head and the present state
    other = socket.socket()
    other.bind(("127.0.0.1", 0))
    other.listen()
    taken = other.getsockname()[1]
    answer = server.ask(f"start {taken}")
    print(f"taken: start {taken} (held by another socket) -> {answer}")
    reply = get(old, "/api/current")
    print(f"taken: GET /api/current on the old port {old}: status {status_of(reply)}")
    seq = server.ask("publish").split()[1]
    data = b""
    while f'"seq":{seq}'.encode() not in data:
        chunk = stream.recv(65536)
        if not chunk:
            break
        data += chunk
    fed = f'"seq":{seq}'.encode() in data
    print(f"taken: the stream opened before still fed after the failed start: {fed}")
    stream.close()
    other.close()
    return answer.startswith("failed") and status_of(reply) == 200 and fed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server")
    parser.add_argument("cases", nargs="+", help="idle[=N] streams[=N:S] churn[=N] taken")
    parser.add_argument("--server-nofile", type=int, default=1024,
                        help="the server's descriptor limit (default 1024)")
    args = parser.parse_args()
    server = Server(args.server, args.server_nofile)
    print(f"server on port {server.port}, descriptor limit {args.server_nofile}, VmRSS {server.rss_kb()} kB")
    ok = True
    try:
        for case in args.cases:
            name, _, value = case.partition("=")
            if name == "idle":
                ok &= run_idle(server, int(value or 1000))
            elif name == "streams":
                n, _, s = (value or "300:60").partition(":")
                ok &= run_streams(server, int(n), float(s or 60))
            elif name == "churn":
                ok &= run_churn(server, int(value or 40000))
            elif name == "taken":
                ok &= run_taken(server)
            else:
                raise SystemExit(f"unknown case {case}")
    finally:
        server.close()
    print("all as expected" if ok else "NOT as expected")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
