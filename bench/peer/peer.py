#!/usr/bin/env python3
"""Renders one song through kelto-host and, when it is installed, through a peer drum
machine's command-line renderer, and prints each one's real-time factor (seconds of song per
second of the process's CPU time, start-up included, and net of start-up) at 1024- and
64-frame blocks. Not run by CI; see README.md."""

import argparse
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
FIRST_NOTE = 60  # the default note mapping plays pad n from note 60 + n
KIT_NAME = "Peer Kit"


def write_song(path, notes, tempo):
    """A type-0 standard MIDI file: a steady groove over the 16 pads, `notes` note-ons."""
    division = 480
    sixteenth = division // 4
    events = []  # (tick, bytes)
    tick = 0
    step = 0
    count = 0
    while count < notes:
        for pad in range(16):
            # Kick on quarters, snare on backbeats, hats on every step, the rest sparse.
            if (pad == 0 and step % 4 == 0) or (pad == 1 and step % 8 == 4) or pad == 2 or \
               (pad > 2 and (step * 7 + pad * 5) % 16 == 0):
                if count == notes:
                    break
                velocity = 70 + (step * 13 + pad * 11) % 57
                events.append((tick, bytes([0x90, FIRST_NOTE + pad, velocity])))
                events.append((tick + sixteenth // 2, bytes([0x80, FIRST_NOTE + pad, 0])))
                count += 1
        tick += sixteenth
        step += 1
    events.sort(key=lambda e: (e[0], e[1][0] == 0x90))

    def vlq(value):
        out = [value & 0x7F]
        value >>= 7
        while value:
            out.insert(0, 0x80 | (value & 0x7F))
            value >>= 7
        return bytes(out)

    track = bytearray()
    microseconds = int(round(60_000_000 / tempo))
    track += vlq(0) + bytes([0xFF, 0x51, 3]) + microseconds.to_bytes(3, "big")
    last = 0
    for at, data in events:
        track += vlq(at - last) + data
        last = at
    track += vlq(0) + bytes([0xFF, 0x2F, 0])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, division))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
    return last / division * 60.0 / tempo


def song_seconds(path):
    """The length of a standard MIDI file's notes in seconds (tempo changes followed)."""
    data = Path(path).read_bytes()
    if data[:4] != b"MThd":
        raise SystemExit(f"{path}: not a standard MIDI file")
    _, _, tracks, division = struct.unpack(">IHHH", data[4:14])
    if division & 0x8000:
        raise SystemExit(f"{path}: SMPTE time division is not supported here")
    at = 14
    tempo_map = []  # (tick, microseconds per quarter)
    end_tick = 0
    for _ in range(tracks):
        length = struct.unpack(">I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + length]
        at += 8 + length
        i = tick = 0
        status = 0

        def number():
            """A variable-length quantity at i."""
            nonlocal i
            value = 0
            while True:
                b = body[i]
                i += 1
                value = (value << 7) | (b & 0x7F)
                if not b & 0x80:
                    return value

        while i < len(body):
            tick += number()
            if body[i] & 0x80:
                status = body[i]
                i += 1
            if status == 0xFF:
                kind = body[i]
                i += 1
                size = number()
                if kind == 0x51:
                    tempo_map.append((tick, int.from_bytes(body[i:i + 3], "big")))
                i += size
            elif status in (0xF0, 0xF7):
                i += number()
            else:
                i += 1 if (status & 0xF0) in (0xC0, 0xD0) else 2
                end_tick = max(end_tick, tick)
    tempo_map.sort()
    seconds, last_tick, tempo = 0.0, 0, 500000
    for tick, value in tempo_map:
        if tick >= end_tick:
            break
        seconds += (tick - last_tick) * tempo / division / 1e6
        last_tick, tempo = tick, value
    return seconds + (end_tick - last_tick) * tempo / division / 1e6


def timed(command, env):
    """Runs a command; its CPU seconds (user and system, every thread) and wall seconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if run.returncode != 0:
        raise SystemExit(f"failed ({run.returncode}): {' '.join(map(str, command))}\n{run.stdout}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall, run.stdout


# The stage skips by the names KELTO_STAGE_SKIPS_OFF takes (engine/plumbing/README.md).
STAGE_SKIPS = ("repeater", "inserts", "sends", "meters", "motion")


def print_skip_shares(render, startup, env, runs, block):
    """Each skip's share of the song's block time (start-up left out): what the render costs
    more with the skip turned off, over that cost. Renders alternate, the best of runs counts."""
    variants = ("", *STAGE_SKIPS)
    cpu = {v: [] for v in variants}
    starts = []
    for _ in range(runs):
        for v in variants:
            cpu[v].append(timed(render, dict(env, KELTO_STAGE_SKIPS_OFF=v) if v else env)[0])
        starts.append(timed(startup, env)[0])
    start = min(starts)
    with_all = min(cpu[""]) - start
    print(f"{'':>6} stage skips at {block}-frame blocks: song CPU {with_all:.2f} s with all (start-up "
          f"{start:.2f} s left out); share of the block time each saves:")
    for v in STAGE_SKIPS:
        without = min(cpu[v]) - start
        share = (without - with_all) / without if without > 0 else 0.0
        print(f"{'':>8} {v:<10} {100.0 * share:>6.1f} %  ({without:.2f} s without it)", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=str(REPO / "build" / "release"),
                        help="build tree with Kelto_vst, kelto-host and kelto-content (default build/release)")
    parser.add_argument("--midi", help="the song, a standard MIDI file (notes 60-75 play pads 1-16); "
                                       "default: a generated groove of --notes notes")
    parser.add_argument("--notes", type=int, default=9536, help="notes of the generated song (default 9536)")
    parser.add_argument("--tempo", type=float, default=120.0, help="tempo of the generated song (default 120)")
    parser.add_argument("--wav", nargs=16, metavar="WAV",
                        help="the 16 one-shot samples, pad 1 first; default: the first layers of the "
                             "factory \"Generated Kit\" in the build's library")
    parser.add_argument("--blocks", type=int, nargs="+", default=[1024, 64], help="block sizes (default 1024 64)")
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--runs", type=int, default=3, help="runs of each renderer per block size; the best counts")
    parser.add_argument("--peer", default="h2cli", help="the peer's command-line renderer (default h2cli)")
    parser.add_argument("--peer-song", help="the same song and samples in the peer's own song format")
    parser.add_argument("--peer-args", default="-s {song} -o {out} -r {rate} -b {block}",
                        help="the peer's arguments; {song}, {out}, {rate} and {block} are filled in")
    parser.add_argument("--skip-shares", action="store_true",
                        help="also the share of the song's block time each stage skip saves: the song "
                             "rendered with each skip turned off (KELTO_STAGE_SKIPS_OFF) beside all on")
    args = parser.parse_args()

    build = Path(args.build).resolve()
    plugin = build / "plugin" / "Kelto_vst.so"
    host = build / "tools" / "kelto-host" / "kelto-host"
    content = build / "tools" / "kelto-content" / "kelto-content"
    for needed in (plugin, host, content):
        if not needed.exists():
            raise SystemExit(f"missing {needed}: build Kelto_vst kelto-host kelto-content kelto_resources first")

    work = Path(tempfile.mkdtemp(prefix="kelto-peer-"))
    try:
        # A HOME of its own: the kit and the installed content never touch the user's files.
        env = dict(os.environ)
        home = work / "home"
        for sub in (".local/share", ".config", ".cache", ".local/state"):
            (home / sub).mkdir(parents=True, exist_ok=True)
        (work / "tmp").mkdir()
        env.update(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_CACHE_HOME=str(home / ".cache"), XDG_STATE_HOME=str(home / ".local/state"),
                   TMPDIR=str(work / "tmp"), KELTO_NO_DIALOGS="1")

        if args.midi:
            song = Path(args.midi).resolve()
            seconds = song_seconds(song)
            notes = "given"
        else:
            song = work / "song.mid"
            seconds = write_song(song, args.notes, args.tempo)
            notes = f"{args.notes} notes"
        if args.wav:
            wavs = [str(Path(w).resolve()) for w in args.wav]
        else:
            audio = build / "library" / "Factory" / "Generated Kit" / "Audio"
            wavs = [str(next((audio / f"Drum{n}" / "Layer1").glob("*.wav"))) for n in range(1, 17)]

        subprocess.run([str(content), "install", str(build / "resources"), str(build / "library")], env=env,
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([str(content), "kit", KIT_NAME, *wavs], env=env, check=True, stdout=subprocess.DEVNULL)
        tail = 2.0  # the last notes ring out
        length = seconds + tail

        peer = shutil.which(args.peer)
        if peer is None:
            print(f"The peer renderer '{args.peer}' is not installed (Debian: apt-get install hydrogen "
                  f"hydrogen-data): printing Kelto's real-time factors alone.")
        elif not args.peer_song:
            print(f"'{args.peer}' is installed, but no --peer-song names the song in its format: "
                  f"printing Kelto's real-time factors alone.")
            peer = None

        print(f"song: {song.name} ({notes}, {seconds:.1f} s + {tail:.0f} s tail), rate {args.rate} Hz, "
              f"best of {args.runs} runs")
        print(f"{'block':>6} {'kelto RTF':>10} {'net RTF':>8} {'start-up CPU s':>15}" +
              (f" {'peer RTF':>9} {'ratio':>6}" if peer else ""))
        for block in args.blocks:
            def kelto(render_seconds):
                return [str(host), "render", str(plugin), "--midi", str(song), "--seconds", f"{render_seconds:.3f}",
                        "--rate", str(args.rate), "--block", str(block), "--stop", "0", "--settle", "60",
                        "--levels", "--out", str(work / "kelto.wav")]

            ours, startup, theirs = [], [], []
            for _ in range(args.runs):
                # Alternating, so that a change in the machine's load hits both alike.
                cpu, _, output = timed(kelto(length), env)
                rms = next((float(l.split()[2].rstrip(",")) for l in output.splitlines() if l.startswith("level:")), 0.0)
                if rms < 1e-4:
                    raise SystemExit(f"the song rendered silent (RMS {rms}): the kit never reached the plug-in\n{output}")
                ours.append(cpu)
                startup.append(timed(kelto(0.01), env)[0])
                if peer:
                    peer_args = args.peer_args.format(song=args.peer_song, out=work / "peer.wav", rate=args.rate,
                                                      block=block).split()
                    theirs.append(timed([peer, *peer_args], env)[0])
            cpu, start = min(ours), min(startup)
            rtf = length / cpu
            net = length / max(cpu - start, 1e-9)
            line = f"{block:>6} {rtf:>10.1f} {net:>8.1f} {start:>15.2f}"
            if peer:
                peer_rtf = length / min(theirs)
                line += f" {peer_rtf:>9.1f} {rtf / peer_rtf:>6.2f}"
            print(line, flush=True)
            if args.skip_shares:
                print_skip_shares(kelto(length), kelto(0.01), env, args.runs, block)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
