#!/usr/bin/env python3
"""Times LTC cues for the window tests: a UDP receiver that takes the kernel's receive stamps
(SO_TIMESTAMPNS, the wall clock) of OSC messages carrying one int, and a recorder of a null
sink's monitor (parec) that finds the instant, on the same clock, when the timecode began.

It prints {"port": N} once, then answers lines on standard input:
  record SINK   records SINK's monitor until the next "take" and notes its first loud sample
  take          prints {"cues": [[address, int, stamp], ...], "onset": stamp or null} and forgets
"""

import json
import os
import select
import socket
import struct
import subprocess
import sys
import threading
import time

RATE = 48000
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


class Receiver:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.port = self.sock.getsockname()[1]
        self.got = []
        self.lock = threading.Lock()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            data, anc, _, _ = self.sock.recvmsg(65536, 256)
            stamp = None
            for level, kind, cdata in anc:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    sec, nsec = struct.unpack("qq", cdata[:16])
                    stamp = sec + nsec / 1e9
            end = data.find(b"\0")
            if end <= 0 or len(data) < 4:
                continue
            value = struct.unpack(">i", data[-4:])[0]
            with self.lock:
                self.got.append([data[:end].decode(errors="replace"), value, stamp])

    def take(self):
        with self.lock:
            out, self.got = self.got, []
        return out


class Recorder:
    """The wall-clock instant the first loud sample reached SINK's monitor: each read's arrival
    less the samples after it, the earliest of those estimates."""

    def __init__(self, sink):
        self.onset = None
        self.stop = threading.Event()
        self.proc = subprocess.Popen(
            ["parec", "-d", sink + ".monitor", "--raw", "--format=s16le", "--channels=1",
             f"--rate={RATE}", "--latency-msec=5"], stdout=subprocess.PIPE, bufsize=0)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        total = 0
        first = None
        try:
            while not self.stop.is_set():
                ready, _, _ = select.select([self.proc.stdout], [], [], 0.05)
                if not ready:
                    continue
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                at = time.clock_gettime(time.CLOCK_REALTIME)
                if not chunk:
                    break
                n = len(chunk) // 2
                if first is None:
                    samples = struct.unpack(f"<{n}h", chunk[: n * 2])
                    for i, v in enumerate(samples):
                        if abs(v) > 3000:
                            first = total + i
                            break
                total += n
                if first is not None:
                    estimate = at - (total - first) / RATE
                    self.onset = estimate if self.onset is None else min(self.onset, estimate)
                    if total - first > RATE * 2:
                        break
        finally:
            self.proc.kill()
            self.proc.wait()

    def finish(self):
        self.stop.set()
        self.thread.join()
        return self.onset


def main():
    receiver = Receiver()
    recorder = None
    print(json.dumps({"port": receiver.port}), flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "record" and len(words) == 2:
            if recorder:
                recorder.finish()
            recorder = Recorder(words[1])
        elif words[0] == "take":
            onset = recorder.finish() if recorder else None
            recorder = None
            print(json.dumps({"cues": receiver.take(), "onset": onset}), flush=True)
    if recorder:
        recorder.finish()


if __name__ == "__main__":
    main()
