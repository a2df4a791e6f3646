#!/usr/bin/env python3
"""How late LTC cues fire right after the reader restarts, as an operator's Save restarts it.

The built orvtime-headless reads the monitor of a PulseAudio null sink; libltc timecode made by
orv_ltc_wav is played into the sink with paplay while parec records the same monitor, so the
instant each frame reached the monitor is known independently of the program. Forty cues, each
an OSC message carrying its frame, go to a UDP socket that takes the kernel's receive stamps
(SO_TIMESTAMPNS). Each cue's lateness is its stamp less the instant its frame began.

Every run restarts the reader the way the LTC dialog's Save does (ltc_stop, the schedule,
ltc_start_read), then plays at once; --plain N adds N runs without a restart for comparison.
--during restarts 1.5 s into the playback instead, while the input already carries timecode,
and puts the cues after it. --chase runs the internal clock along as the page does once
timecode arrives (tc_set_fps, tc_seek, tc_start, a tc_seek every second, tc_stop at the end).
--start-second places the first label later (labels still stay within one minute, where
drop-frame labels are consecutive): 250 reads 00:04:10 on, where 29.97 drop-frame labels and
frame counts are 8 frames apart.
--song-at S plays a quiet tone with a 20 ms latency into the same sink from S s into each
playback, as songs routed to the timecode's sink would.

  scripts/in-pulse.sh python3 bench/ltc_restart_timing.py --fps 29.97 --runs 20
  (or inside /work/helpers/ns.sh; without PULSE_SERVER it starts a server of its own)

Prints one line per run (min/median/max lateness in ms) and the worst of all runs; the exit
status is 1 when any cue was more than one frame late or early or missing.
"""

import argparse
import json
import math
import os
import select
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

RATE = 48000
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


def realtime():
    return time.clock_gettime(time.CLOCK_REALTIME)


class Host:
    def __init__(self, exe, home):
        env = {"HOME": home, "XDG_DATA_HOME": home, "TMPDIR": home, "PATH": "/usr/bin:/bin"}
        if os.environ.get("TC_DEBUG_FOLLOW"):
            env["TC_DEBUG_FOLLOW"] = os.environ["TC_DEBUG_FOLLOW"]
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                     bufsize=0)
        self.buf = b""
        self.next_id = 1
        self.events = []

    def line(self, timeout):
        end = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = end - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([self.proc.stdout], [], [], left)
            if not r:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buf += chunk
        raw, self.buf = self.buf.split(b"\n", 1)
        return json.loads(raw)

    def call(self, cmd, args=None):
        ident = self.next_id
        self.next_id += 1
        self.proc.stdin.write((json.dumps({"id": ident, "cmd": cmd, "args": args or {}}) + "\n").encode())
        while True:
            msg = self.line(60)
            if msg is None:
                raise RuntimeError(f"no reply to {cmd}")
            if msg.get("id") == ident:
                if "error" in msg:
                    raise RuntimeError(f"{cmd}: {msg['error']}")
                return msg.get("ok")
            if "event" in msg:
                self.events.append(msg)

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            msg = self.line(max(end - time.monotonic(), 0.001))
            if msg and "event" in msg:
                self.events.append(msg)

    def close(self):
        self.proc.kill()
        self.proc.wait()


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
            # OSC: address, padded; ",i", padded; one big-endian int.
            end = data.index(b"\0")
            addr = data[:end].decode()
            frame = struct.unpack(">i", data[-4:])[0]
            with self.lock:
                self.got.append((addr, frame, stamp))

    def take(self):
        with self.lock:
            out, self.got = self.got, []
        return out


def record_onset(sink, result, stop):
    """Records the monitor; the realtime instant of its first loud sample."""
    p = subprocess.Popen(["parec", "-d", sink + ".monitor", "--raw", "--format=s16le", "--channels=1",
                          f"--rate={RATE}", "--latency-msec=5"], stdout=subprocess.PIPE, bufsize=0)
    total = 0
    onset = None
    best = None
    try:
        while not stop.is_set():
            r, _, _ = select.select([p.stdout], [], [], 0.05)
            if not r:
                continue
            chunk = os.read(p.stdout.fileno(), 4096)
            at = realtime()
            if not chunk:
                break
            n = len(chunk) // 2
            if onset is None:
                samples = struct.unpack(f"<{n}h", chunk[: n * 2])
                for i, v in enumerate(samples):
                    if abs(v) > 3000:
                        onset = total + i
                        break
            total += n
            if onset is not None:
                # The onset sample reached the monitor no later than this read, less what came after.
                estimate = at - (total - onset) / RATE
                best = estimate if best is None else min(best, estimate)
                if total - onset > RATE * 2:
                    break
    finally:
        p.kill()
        p.wait()
    result["onset"] = best


def schedule(port, frames, seq):
    clips = [{"id": f"c{f}", "frame": f,
              "msgs": [{"host": "127.0.0.1", "port": port, "address": f"/c{f}", "args": [["int", f]]}]}
             for f in frames]
    return {"mode": "ltc", "internalFolder": "show", "gen": "bench", "seq": seq, "catchUp": 0,
            "folders": [{"id": "show", "offset": 0, "clips": clips}]}


def chase_clock(host, player, fps):
    """Runs the internal clock along the read timecode until the player ends, as the page does:
    set the rate, seek to the frame and start at the first frame, seek again every second."""
    started = False
    last_seek = 0.0
    while player.poll() is None:
        mark = len(host.events)
        host.drain(0.05)
        pos = None
        for ev in host.events[mark:]:
            if ev.get("event") == "ltc-frame":
                payload = ev.get("payload")
                if isinstance(payload, str):
                    payload = json.loads(payload)
                pos = payload.get("pos", pos)
        if pos is None:
            continue
        now = time.monotonic()
        if not started:
            host.call("tc_set_fps", {"fps": fps})
            host.call("tc_seek", {"frame": int(round(pos))})
            host.call("tc_start")
            started = True
            last_seek = now
        elif now - last_seek >= 1.0:
            last_seek = now
            host.call("tc_seek", {"frame": int(round(pos))})
    if started:
        host.call("tc_stop")


def play_song(sink, after, player):
    """A quiet 440 Hz tone into the sink with a 20 ms latency, as the program's songs play, from
    `after` seconds on until the timecode player ends; quiet enough to leave the onset to the
    timecode."""
    time.sleep(after)
    if player.poll() is not None:
        return
    tone = subprocess.Popen(["pacat", "--playback", "-d", sink, "--raw", "--format=s16le", "--channels=2",
                             f"--rate={RATE}", "--latency-msec=20"], stdin=subprocess.PIPE)
    block = b"".join(struct.pack("<hh", v, v) for v in
                     (int(800 * math.sin(2 * math.pi * 440 * i / RATE)) for i in range(RATE // 10)))
    try:
        while player.poll() is None:
            tone.stdin.write(block)
    except BrokenPipeError:
        pass
    finally:
        tone.kill()
        tone.wait()


def own_pulse_server(tmp):
    """A PulseAudio server with the null sink orv_ltc, unless PULSE_SERVER names one already.

    Returns the server's process (None when one was named) and the sink's name."""
    pulse = None
    if not os.environ.get("PULSE_SERVER"):
        pdir = os.path.join(tmp, "pulse")
        os.makedirs(pdir, mode=0o700)
        with open(os.path.join(pdir, "server.pa"), "w") as f:
            f.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={pdir}/native\n"
                    "load-module module-null-sink sink_name=orv_ltc rate=48000 channels=2\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=pdir, HOME=pdir)
        pulse = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F",
                                  f"{pdir}/server.pa", "--disallow-exit"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.environ["PULSE_SERVER"] = f"unix:{pdir}/native"
        for _ in range(100):
            if subprocess.call(["pactl", "info"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0:
                break
            time.sleep(0.05)
    return pulse, "orv_ltc"


def ltc_wav(wavtool, fps_text, start_second, tmp):
    """14 s of libltc timecode from label start_second on, as a WAV file: (first frame, path).

    The labels stay within one minute, so the labels of a run are consecutive and a label is
    its frame number."""
    seconds = 14
    if start_second % 60 + seconds >= 60 or start_second % 60 < 2:
        sys.exit("--start-second must leave the 14 s within one minute, past its first two seconds")
    start = start_second * round(float(fps_text))
    wav = os.path.join(tmp, "ltc.wav")
    with open(wav, "wb") as out:
        subprocess.check_call([wavtool, "--fps", fps_text, "--start", str(start), "--seconds", str(seconds)],
                              stdout=out)
    return start, wav


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fps", default="29.97")
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--plain", type=int, default=0, help="runs without a restart, after the others")
    ap.add_argument("--during", action="store_true", help="restart while the timecode plays")
    ap.add_argument("--chase", action="store_true", help="run the internal clock along, as the page does")
    ap.add_argument("--start-second", type=int, default=10, help="the first label, in seconds")
    ap.add_argument("--gap", type=float, default=0.2, help="seconds from the restart to the playback")
    ap.add_argument("--song-at", type=float, default=None,
                    help="seconds into the playback at which a quiet low-latency stream (a song) joins the "
                         "timecode in the same sink")
    ap.add_argument("--build", default=os.environ.get("ORV_BUILD_DIR", "build"))
    ap.add_argument("--headless", default=os.environ.get("ORV_HEADLESS"))
    args = ap.parse_args()
    fps = float(args.fps)
    whole = round(fps)
    exe = args.headless or os.path.join(args.build, "orvtime-headless")
    wavtool = os.path.join(args.build, "tests", "orv_ltc_wav")

    tmp = tempfile.mkdtemp(prefix="orv-ltcbench.")
    pulse, sink = own_pulse_server(tmp)

    start, wav = ltc_wav(wavtool, args.fps, args.start_second, tmp)
    # After a restart during the playback the cues begin 2.5 s after it.
    lead = 4 * whole if args.during else whole
    cue_frames = [start + lead + 7 * i + (i % 3) for i in range(40)]

    home = os.path.join(tmp, "home")
    os.makedirs(os.path.join(home, ".config", "pulse"))
    with open(os.path.join(home, ".config", "pulse", "client.conf"), "w") as f:
        f.write(f"default-server = {os.environ['PULSE_SERVER']}\nautospawn = no\n")
    host = Host(exe, home)
    rx = Receiver()
    cfg = {"audio_output": "", "audio_input": "Monitor of Null Output", "channel": "Input channel 1",
           "frames": whole, "multitrack_enable": True, "osc_input_port": 0, "osc_output_port": 0,
           "osc_output_ip": ""}
    seq = 1
    host.call("tc_set_fps", {"fps": whole})
    host.call("ltc_set_schedule", {"schedule": schedule(rx.port, cue_frames, seq)})
    host.call("ltc_start_read", {"cfg": cfg})
    host.drain(0.5)

    worst = 0.0
    failed = False
    frame_s = 1.0 / fps
    for run in range(args.runs + args.plain):
        restart = run < args.runs
        def restart_reader():
            # What Save sends when the reader must read the new choice.
            nonlocal seq
            host.call("ltc_stop")
            seq += 1
            host.call("ltc_set_schedule", {"schedule": schedule(rx.port, cue_frames, seq)})
            host.call("ltc_start_read", {"cfg": cfg})

        if restart and not args.during:
            restart_reader()
        rx.take()
        onset = {}
        stop = threading.Event()
        rec = threading.Thread(target=record_onset, args=(sink, onset, stop))
        rec.start()
        time.sleep(args.gap)
        player = subprocess.Popen(["paplay", "-d", sink, wav])
        song = None
        if args.song_at is not None:
            song = threading.Thread(target=play_song, args=(sink, args.song_at, player))
            song.start()
        if restart and args.during:
            time.sleep(1.5)
            restart_reader()
        if args.chase:
            chase_clock(host, player, whole)
        if player.wait() != 0:
            sys.exit("paplay failed")
        if song:
            song.join()
        stop.set()
        rec.join()
        host.drain(0.8)
        got = rx.take()
        if onset.get("onset") is None:
            print(f"run {run + 1}: no onset recorded")
            failed = True
            continue
        late = []
        for addr, frame, stamp in got:
            planned = onset["onset"] + (frame - start) / fps
            late.append((stamp - planned) * 1000.0)
        missing = len(cue_frames) - len(got)
        kind = "after restart" if restart else "no restart"
        if late:
            lo, med, hi = min(late), statistics.median(late), max(late)
            print(f"run {run + 1:2d} ({kind}): {len(got)} cues, late min {lo:7.1f} median {med:7.1f} "
                  f"max {hi:7.1f} ms" + (f", {missing} missing" if missing else ""), flush=True)
            off = [f"{frame}:{(stamp - onset['onset'] - (frame - start) / fps) * 1000:.0f}"
                   for _, frame, stamp in got
                   if abs(stamp - onset["onset"] - (frame - start) / fps) > frame_s]
            if off:
                print("    off by more than a frame (frame:ms): " + " ".join(off), flush=True)
            worst = max(worst, abs(lo), abs(hi))
            if abs(lo) > frame_s * 1000 or abs(hi) > frame_s * 1000:
                failed = True
        if missing:
            failed = True
            if not late:
                print(f"run {run + 1:2d} ({kind}): no cue fired", flush=True)
    print(f"worst |lateness| {worst:.1f} ms; one frame is {frame_s * 1000:.1f} ms; "
          f"{'FAIL' if failed else 'all within one frame'}")
    host.close()
    if pulse:
        pulse.terminate()
        pulse.wait()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
