#!/usr/bin/env python3
"""How late LTC cues fire in the window program on the first playback after an LTC settings Save.

The built orvtime runs under WebKitWebDriver (as the window tests run it) with its page's debug
handle. A show of forty cues, each an OSC message carrying its frame to a kernel-stamped UDP
receiver, is read from libltc timecode played into a PulseAudio null sink whose monitor is the
LTC input; parec records the same monitor, so the instant each frame reached it is known apart
from the program (see ltc_restart_timing.py, whose receiver and recorder this uses).

Each run saves the LTC settings as the dialog's Save does when the reader must start again
(the draft written, the chosen rate set, reading switched on again), then plays; --plain N adds
N runs without a Save. --dialog clicks the dialog's own Save instead, after choosing the other
input channel (each Save alternates, so each restarts the reader). --show-fps gives the show a
rate of its own that the Save keeps (30 for 29.97 timecode); --from-fps makes the show at another
rate that the Save's rate change rescales; --during saves 1.5 s into the playback.
--native-fails makes the back end's reader fail the first start after each Save, as a device
that is busy for a moment does: the reader must start on a later try, else the page's own
decoder takes over and fires the cues 0.1-0.3 s late. The page's decoder can take over only
from a source that is not a monitor (the web view lists no monitors) and with Debian's
gstreamer1.0-pulseaudio: --remap-source reads the sink's monitor through a remapped source made
the default input, and --default-input reads the default input.

--input-gone S removes the LTC input (the null sink) just before each Save and brings it back S
seconds later, then plays the timecode into it; the show has a song, whose output (another null
sink, made the sound server's default, so that the default input is its monitor) is open all
along. Every cue from one second after the return is judged and printed.

  /work/helpers/ns.sh xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- \
      python3 bench/ltc_save_window.py --fps 29.97 --show-fps 30 --start-second 250 --runs 20 --dialog
  (add --native-fails --default-input --remap-source for a back-end start that fails once;
   --runs 3 --input-gone 2 for an input away at the Save)

Prints one line per run and the worst of all; exits 1 when any cue was more than one frame off
or missing.
"""

import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import base64
import io
import math
import struct
import tempfile
import threading
import time
import urllib.request
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ltc_restart_timing import RATE, Receiver, ltc_wav, own_pulse_server, record_onset  # noqa: E402,F401

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Window:
    """orvtime under WebKitWebDriver; eval() runs an async function body in the page."""

    def __init__(self, exe, home):
        self.home = home
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                   XDG_CACHE_HOME=f"{home}/cache", XDG_STATE_HOME=f"{home}/state", NO_AT_BRIDGE="1",
                   ORV_WRAPPED=exe, ORV_PID_FILE=f"{home}/app.pid", ORV_EXIT_FILE=f"{home}/app.exit")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
                                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                if self.request("GET", "/status")["ready"]:
                    break
            except OSError:
                time.sleep(0.05)
        wrapper = os.path.join(REPO, "tests", "window", "exit_code_wrapper.sh")
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": wrapper, "args": ["--automation"]}}}}
        self.session = "/session/" + self.request("POST", "/session", caps)["sessionId"]
        self.request("POST", self.session + "/timeouts", {"script": 60000})
        self.wait("the page's host object", "return !!window.__orvHost")
        self.sync('localStorage.setItem("orvl.debug", "1"); window.__reloading = true;'
                  " setTimeout(() => location.reload(), 0);")
        self.wait("the debug handle", "return !window.__reloading && !!window.__ORVL__?.useStore?.getState()._transport",
                  timeout=60)

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"content-type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=90) as res:
                return json.loads(res.read())["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"WebDriver {method} {path}: {e.read()[:400]!r}") from None

    def sync(self, body, *args):
        return self.request("POST", self.session + "/execute/sync", {"script": body, "args": list(args)})

    def eval(self, body, *args):
        script = ("const done = arguments[arguments.length - 1];"
                  f"(async (...args) => {{ {body} }})(...Array.from(arguments).slice(0, -1))"
                  ".then((value) => done({value}), (error) => done({error: String(error && error.stack || error)}));")
        out = self.request("POST", self.session + "/execute/async", {"script": script, "args": list(args)})
        if out.get("error"):
            raise RuntimeError(out["error"])
        return out.get("value")

    def wait(self, what, body, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                if self.sync(body):
                    return
            except RuntimeError:
                pass
            time.sleep(0.1)
        raise RuntimeError(f"timed out waiting for {what}")

    def close(self):
        try:
            pid = int(open(f"{self.home}/app.pid").read())
            os.kill(pid, 9)
        except (OSError, ValueError):
            pass
        self.driver.terminate()
        self.driver.wait()


SHOW = r"""
const [port, frames, fps, input] = args;
const { useStore, bridge } = window.__ORVL__;
// Counts the reader's starts, so that a run says whether its Save restarted the reader.
const startRead = bridge.ltcStartRead;
window.__ltcStarts = 0;
bridge.ltcStartRead = function (...a) {
  window.__ltcStarts += 1;
  if (window.__failNextStart) {
    window.__failNextStart = false;
    return Promise.reject(new Error('the bench failed this start'));
  }
  return startRead.apply(this, a);
};
let s = useStore.getState();
await s.setFps(fps);
s = useStore.getState();
const folder = { ...s.folders[0], offsetFrames: 0, children: [] };
const track = folder.tracks[0].id;
const cues = {}, clips = {};
for (const f of frames) {
  const cue = { id: 'cue' + f, name: 'C' + f, presetId: 'custom', protocol: 'OSC', oscAddress: '/c' + f,
    mode: 'trigger', host: '127.0.0.1', port, color: '#f00', args: [{ type: 'int', value: f }], enabled: true,
    triggerFrame: f, durationFrames: 3, isFolder: false };
  const clip = { id: 'clip' + f, cueId: cue.id, folderId: folder.id, track, startFrame: f, durationFrames: 3,
    color: '#f00', name: cue.name, isMusic: false, musicId: null, audioUrl: null, audioData: null,
    audioMime: null, peaks: null, audioDuration: null };
  cues[cue.id] = cue; clips[clip.id] = clip; folder.children.push(cue.id);
}
useStore.setState({ folders: [folder, ...s.folders.slice(1)], activeFolderId: folder.id, offsetFrames: 0,
  cues, clips, resolumeInstances: [{ id: 'out1', name: 'Out', host: '127.0.0.1', port, connected: true }],
  ltc: { ...s.ltc, audioInput: input, inputDeviceId: '', channel: 'Input channel 1', frames: fps } });
await useStore.getState().setLtcActive(true);
return true;
"""

# A song on an audio lane of the show's folder, so that the songs' output is open.
SONG = r"""
const [b64] = args;
const { useStore, audioStore } = window.__ORVL__;
const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
const song = await audioStore.importAudioFile(new File([bytes], "tone.wav", { type: "audio/wav" }));
let s = useStore.getState();
const musicId = s.addMusic({ name: "tone", duration: song.duration, peaks: song.peaks, url: song.url,
  dataUrl: song.ref, mime: song.mime, size: song.size });
if (!s.folders.find((f) => f.id === s.activeFolderId).tracks.some((t) => t.kind === "audio")) s.addTrack("audio");
s = useStore.getState();
const lane = s.folders.find((f) => f.id === s.activeFolderId).tracks.find((t) => t.kind === "audio");
s.placeMusicClip({ musicId }, lane.id, 0);
return true;
"""


def tone_wav(seconds):
    """A quiet 440 Hz tone, 16-bit stereo at 48 kHz, as WAV bytes."""
    frames = b"".join(struct.pack("<hh", v, v) for v in
                      (int(800 * math.sin(2 * math.pi * 440 * i / RATE)) for i in range(RATE)))
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames * seconds)
    return out.getvalue()


def sink_module(name):
    """The module that made the sink `name`."""
    text = subprocess.check_output(["pactl", "list", "sinks"], text=True)
    for block in text.split("Sink #")[1:]:
        if f"Name: {name}\n" in block:
            for line in block.splitlines():
                if line.strip().startswith("Owner Module:"):
                    return line.split(":", 1)[1].strip()
    return None


def load_null_sink(name, description=None):
    props = [f"sink_properties=device.description={description}"] if description else []
    return subprocess.check_output(["pactl", "load-module", "module-null-sink", f"sink_name={name}",
                                    f"rate={RATE}", "channels=2", *props], text=True).strip()


# What the dialog's Save does when the reader must read a new choice: writes the draft, sets a
# chosen rate, closes, then switches reading on again.
SAVE = r"""
const [fps] = args;
const s = window.__ORVL__.useStore;
const st = s.getState();
st.updateLtc({ ...st.ltc, frames: fps });
await st.setFps(fps);
await s.getState().setLtcActive(true);
return true;
"""

# The dialog itself: opened from the Edit menu, another input channel chosen (which restarts the
# reader; the sink's two channels carry the same timecode), the rate chosen, Save clicked.
DIALOG = r"""
const [channel, fps] = args;
const { i18n } = window.__ORVL__;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
document.querySelector('[data-testid="menu-edit"]').click();
await pause(50);
const label = i18n.t("menu.ltcSettings");
[...document.querySelectorAll('[data-testid="menu-pop-edit"] button')].find((b) => b.textContent.includes(label)).click();
const end = Date.now() + 15000;
let select = null;
for (;;) {
  select = document.querySelector('[data-testid="ltc-channel"]');
  if (select && [...select.options].some((o) => o.value === channel)) break;
  if (Date.now() > end) throw new Error("the channel list never named " + channel);
  await pause(50);
}
const choose = (el, value) => {
  const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
  setter.call(el, value);
  el.dispatchEvent(new Event("change", { bubbles: true }));
};
choose(select, channel);
await pause(100);
const frames = document.querySelector('[data-testid="ltc-frames"]');
if (frames && fps) choose(frames, String(fps));
await pause(300);
document.querySelector('[data-testid="ltc-save"]').click();
return true;
"""

STATE = r"""
const s = window.__ORVL__.useStore.getState();
const push = s._nativePush();
return { starts: window.__ltcStarts, locked: s.ltc.locked, reading: s.ltc.reading, pushOn: push.on, pushLtc: push.ltc,
  source: s.ltcInfo.source, fps: s.fps, measured: s.ltcInfo.measuredFps, drop: s.ltcInfo.drop,
  device: s.ltcInfo.device, requested: s.ltcInfo.requested ?? null, fallback: s.ltcInfo.fallback ?? null,
  warning: document.querySelector('[data-testid="counter-ltc-away"]')?.textContent ?? null,
  log: (s.oscLog || []).slice(-6).map((e) => JSON.stringify(e)) };
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fps", default="29.97")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--plain", type=int, default=0)
    ap.add_argument("--start-second", type=int, default=250)
    ap.add_argument("--show-fps", type=float, default=None,
                    help="the show's own rate, which the Save leaves as it is (default: the timecode's)")
    ap.add_argument("--during", action="store_true", help="Save 1.5 s into the playback")
    ap.add_argument("--dialog", action="store_true", help="Save with the dialog itself")
    ap.add_argument("--from-fps", type=float, default=None,
                    help="the show's rate before the first Save (its cues are rescaled by the Save)")
    ap.add_argument("--default-input", action="store_true",
                    help="read the system default input (the sink's monitor) instead of naming the monitor")
    ap.add_argument("--remap-source", action="store_true",
                    help="read the monitor through a remapped source made the default input, as the page's "
                         "own decoder cannot read a monitor")
    ap.add_argument("--native-fails", action="store_true",
                    help="the back end's reader fails to start on each Save (the page's decoder takes over)")
    ap.add_argument("--input-gone", type=float, default=None, metavar="S",
                    help="the LTC input removed at each Save and back S seconds later, the timecode played "
                         "from its return; the songs' output is the default input meanwhile")
    ap.add_argument("--build", default=os.environ.get("ORV_BUILD_DIR", os.path.join(REPO, "build")))
    args = ap.parse_args()
    fps = float(args.fps)
    whole = round(fps)
    exe = os.path.join(args.build, "orvtime")
    wavtool = os.path.join(args.build, "tests", "orv_ltc_wav")

    tmp = tempfile.mkdtemp(prefix="orv-ltcwin.")
    pulse, sink = own_pulse_server(tmp)

    start, wav = ltc_wav(wavtool, args.fps, args.start_second, tmp)
    if args.remap_source:
        subprocess.check_call(["pactl", "load-module", "module-remap-source", f"master={sink}.monitor",
                               "source_name=orv_ltc_in"], stdout=subprocess.DEVNULL)
        subprocess.check_call(["pactl", "set-default-source", "orv_ltc_in"])
    gone = args.input_gone
    songs_module = None
    default_source = None
    if gone is not None:
        if args.during or args.plain or args.remap_source or args.default_input:
            sys.exit("--input-gone goes with a Save before each playback only")
        songs_module = load_null_sink("orv_bench_songs", "Bench_Songs")
        default_source = subprocess.check_output(["pactl", "get-default-source"], text=True).strip()
        subprocess.check_call(["pactl", "set-default-source", "orv_bench_songs.monitor"])
        os.environ["PULSE_SINK"] = "orv_bench_songs"
    # After the input's return the cues begin one second into the timecode.
    lead = whole if gone is not None else 4 * whole if args.during else 2 * whole
    cue_frames = [start + lead + 7 * i + (i % 3) for i in range(40)]
    # A show made at another rate: its cues sit where the Save's rescale puts them on these frames.
    from_fps = args.from_fps or args.show_fps or fps
    from_whole = round(from_fps)
    made_frames = cue_frames
    if from_whole != whole:
        cue_frames = [start + lead + 6 * i for i in range(40)]
        made_frames = [f * from_whole // whole for f in cue_frames]
        assert all(round(m * whole / from_whole) == f for m, f in zip(made_frames, cue_frames))
    planned_of = dict(zip(made_frames, cue_frames))

    home = os.path.join(tmp, "home")
    os.makedirs(home)
    rx = Receiver()
    win = Window(exe, home)
    worst = 0.0
    failed = False
    frame_s = 1.0 / fps
    try:
        win.eval(SHOW, rx.port, made_frames, from_fps, "" if args.default_input else "Monitor of Null Output")
        if gone is not None:
            win.eval(SONG, base64.b64encode(tone_wav(20)).decode())
        time.sleep(1.0)
        for run in range(args.runs + args.plain):
            saved = run < args.runs
            def save():
                if args.dialog:
                    win.eval(DIALOG, f"Input channel {2 - run % 2}", None if args.show_fps else args.fps)
                else:
                    win.eval(SAVE, args.show_fps or fps)

            if saved and args.native_fails:
                win.eval("window.__failNextStart = true; return true;")
            back = None
            if gone is not None:
                subprocess.check_call(["pactl", "unload-module", sink_module(sink)])
                gone_at = time.monotonic()
                save()
                time.sleep(max(0.0, gone_at + gone - time.monotonic()))
                mid_gone = win.eval(STATE)
                load_null_sink(sink)
                back = time.time()
            elif saved and not args.during:
                save()
            if gone is None:
                time.sleep(0.5)
            rx.take()
            onset = {}
            stop = threading.Event()
            rec = threading.Thread(target=record_onset, args=(sink, onset, stop))
            rec.start()
            time.sleep(0.2)
            player = subprocess.Popen(["paplay", "-d", sink, wav])
            if saved and args.during:
                time.sleep(1.5)
                save()
            time.sleep(3)
            mid = win.eval(STATE)
            if player.wait() != 0:
                sys.exit("paplay failed")
            stop.set()
            rec.join()
            time.sleep(1.0)
            got = rx.take()
            kind = "after Save" if saved else "no Save"
            if onset.get("onset") is None:
                print(f"run {run + 1}: no onset recorded")
                failed = True
                continue
            first = {}
            for addr, made, stamp in got:
                first.setdefault(planned_of.get(made, made), stamp)
            late = [(stamp - onset["onset"] - (frame - start) / fps) * 1000.0 for frame, stamp in first.items()]
            dup = len(got) - len(first)
            missing = len(cue_frames) - len(first)
            if back is not None:
                # Only the cues due from one second after the input's return are judged.
                judged = [f for f in cue_frames if onset["onset"] + (f - start) / fps >= back + 1.0]
                late = [(first[f] - onset["onset"] - (f - start) / fps) * 1000.0 for f in judged if f in first]
                missing = len(judged) - len(late)
                print(f"run {run + 1:2d}: away {gone:g} s [while away: reader {mid_gone['device']!r}, "
                      f"asked {mid_gone['requested']!r}, fallback={mid_gone['fallback']}, counter {mid_gone['warning']!r}]; "
                      f"cues from 1 s after the "
                      f"return (frame:ms): " + " ".join(
                          f"{f}:{(first[f] - onset['onset'] - (f - start) / fps) * 1000.0:.1f}" if f in first
                          else f"{f}:missing" for f in judged), flush=True)
            if late:
                lo, med, hi = min(late), statistics.median(late), max(late)
                print(f"run {run + 1:2d} ({kind}): {len(first)} cues, late min {lo:7.1f} median {med:7.1f} "
                      f"max {hi:7.1f} ms" + (f", {missing} missing" if missing else "")
                      + (f", {dup} twice" if dup else "")
                      + f"  [starts={mid['starts']} {mid['source']} pushOn={mid['pushOn']} pushLtc={mid['pushLtc']} locked={mid['locked']}"
                        f" fps={mid['fps']} measured={mid['measured']} drop={mid['drop']}]", flush=True)
                off = [f"{frame}:{ms:.0f}" for frame, ms in zip(first, late) if abs(ms) > frame_s * 1000]
                if off:
                    print("    off by more than a frame (frame:ms): " + " ".join(off), flush=True)
                worst = max(worst, abs(lo), abs(hi))
                if abs(lo) > frame_s * 1000 or abs(hi) > frame_s * 1000:
                    failed = True
            else:
                print(f"run {run + 1:2d} ({kind}): no cue fired  {mid}", flush=True)
            if missing:
                failed = True
    finally:
        win.close()
        if songs_module:
            subprocess.call(["pactl", "unload-module", songs_module])
        if default_source and default_source != "orv_bench_songs.monitor":
            subprocess.call(["pactl", "set-default-source", default_source])
        if pulse:
            pulse.terminate()
            pulse.wait()
    print(f"worst |lateness| {worst:.1f} ms; one frame is {frame_s * 1000:.1f} ms; "
          f"{'FAIL' if failed else 'all within one frame'}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
