#!/usr/bin/env python3
"""Renders one song through kelto-host and, when it is installed, through a peer drum
machine's command-line renderer, and prints each one's real-time factor (seconds of song per
second of the process's CPU time, start-up included, and net of start-up) at 1024- and
64-frame blocks. Not run by CI; see README.md."""

import argparse
import array
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave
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


def read_midi(path):
    """A standard MIDI file's time division, tempo map [(tick, microseconds per quarter)],
    note-ons [(tick, channel, note, velocity)] and the tick of its last note event."""
    data = Path(path).read_bytes()
    if data[:4] != b"MThd":
        raise SystemExit(f"{path}: not a standard MIDI file")
    _, _, tracks, division = struct.unpack(">IHHH", data[4:14])
    if division & 0x8000:
        raise SystemExit(f"{path}: SMPTE time division is not supported here")
    at = 14
    tempo_map = []
    notes = []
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
                size = 1 if (status & 0xF0) in (0xC0, 0xD0) else 2
                if status & 0xF0 == 0x90 and body[i + 1] > 0:
                    notes.append((tick, status & 0x0F, body[i], body[i + 1]))
                i += size
                end_tick = max(end_tick, tick)
    tempo_map.sort()
    notes.sort()
    return division, tempo_map, notes, end_tick


def tick_seconds(tick, division, tempo_map):
    """The time of a tick in seconds, tempo changes followed (120 BPM until the first)."""
    seconds, last_tick, tempo = 0.0, 0, 500000
    for at, value in tempo_map:
        if at >= tick:
            break
        seconds += (at - last_tick) * tempo / division / 1e6
        last_tick, tempo = at, value
    return seconds + (tick - last_tick) * tempo / division / 1e6


def song_seconds(path):
    """The length of a standard MIDI file's notes in seconds (tempo changes followed)."""
    division, tempo_map, _, end_tick = read_midi(path)
    return tick_seconds(end_tick, division, tempo_map)


# The peer's song format counts 48 ticks to a quarter note; one 4/4 bar is one pattern.
PEER_TICKS_PER_QUARTER = 48
PEER_BAR_TICKS = 4 * PEER_TICKS_PER_QUARTER
PEER_KIT_NAME = "KeltoPeerKit"


def write_peer_kit(home, wavs):
    """The 16 samples as a drumkit in the peer's user data folder (copies, one layer each)."""
    folder = home / ".hydrogen" / "data" / "drumkits" / PEER_KIT_NAME
    folder.mkdir(parents=True, exist_ok=True)
    names = []
    for pad, wav in enumerate(wavs):
        name = f"pad{pad + 1:02d}.wav"
        shutil.copyfile(wav, folder / name)
        names.append(name)
    instruments = "".join(peer_instrument(pad, name, False) for pad, name in enumerate(names))
    (folder / "drumkit.xml").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<drumkit_info xmlns="http://www.hydrogen-music.org/drumkit">\n'
        f" <name>{PEER_KIT_NAME}</name>\n <author>bench</author>\n <info></info>\n <license>undefined license</license>\n"
        " <image></image>\n <imageLicense>undefined license</imageLicense>\n"
        " <componentList>\n  <drumkitComponent>\n   <id>0</id>\n   <name>Main</name>\n   <volume>1</volume>\n"
        "  </drumkitComponent>\n </componentList>\n"
        f" <instrumentList>\n{instruments} </instrumentList>\n</drumkit_info>\n")
    return names


def peer_instrument(pad, sample, in_song):
    """One pad as the peer's instrument: a one-shot layer over every velocity, no effects."""
    kit = (f"   <drumkit>{PEER_KIT_NAME}</drumkit>\n   <drumkitLookup>1</drumkitLookup>\n" if in_song else "")
    return (f"  <instrument>\n   <id>{pad}</id>\n   <name>Pad {pad + 1}</name>\n{kit}"
            "   <volume>1</volume>\n   <isMuted>false</isMuted>\n   <isSoloed>false</isSoloed>\n   <pan>0</pan>\n"
            "   <pitchOffset>0</pitchOffset>\n   <randomPitchFactor>0</randomPitchFactor>\n   <gain>1</gain>\n"
            "   <applyVelocity>true</applyVelocity>\n   <filterActive>false</filterActive>\n"
            "   <filterCutoff>1</filterCutoff>\n   <filterResonance>0</filterResonance>\n"
            "   <Attack>0</Attack>\n   <Decay>0</Decay>\n   <Sustain>1</Sustain>\n   <Release>1000</Release>\n"
            "   <muteGroup>-1</muteGroup>\n   <midiOutChannel>-1</midiOutChannel>\n"
            f"   <midiOutNote>{FIRST_NOTE + pad}</midiOutNote>\n   <isStopNote>false</isStopNote>\n"
            "   <sampleSelectionAlgo>VELOCITY</sampleSelectionAlgo>\n   <isHihat>-1</isHihat>\n"
            "   <lower_cc>0</lower_cc>\n   <higher_cc>127</higher_cc>\n"
            "   <FX1Level>0</FX1Level>\n   <FX2Level>0</FX2Level>\n   <FX3Level>0</FX3Level>\n   <FX4Level>0</FX4Level>\n"
            "   <instrumentComponent>\n    <component_id>0</component_id>\n    <gain>1</gain>\n"
            f"    <layer>\n     <filename>{sample}</filename>\n     <min>0</min>\n     <max>1</max>\n"
            "     <gain>1</gain>\n     <pitch>0</pitch>\n    </layer>\n   </instrumentComponent>\n  </instrument>\n")


def write_peer_song(path, midi, samples, bars_only=None):
    """The song of a standard MIDI file in the peer's format, on the peer's kit: the note-ons
    of channel 1 from note 60 to 75 (pads 1-16, as the default note mapping plays them), at one
    tempo (the file's first; later changes are followed by placing each note at its time), on
    the peer's grid of 48 ticks a quarter, one pattern per 4/4 bar (equal bars share one).
    `bars_only` keeps that many bars, the first, with no notes: the peer's start-up alone."""
    division, tempo_map, notes, end_tick = read_midi(midi)
    tempo = tempo_map[0][1] if tempo_map else 500000
    bpm = 60e6 / tempo
    bars = {}
    for tick, channel, note, velocity in notes:
        pad = note - FIRST_NOTE
        if channel != 0 or not 0 <= pad < 16:
            continue
        at = round(tick_seconds(tick, division, tempo_map) * 1e6 / tempo * PEER_TICKS_PER_QUARTER)
        bars.setdefault(at // PEER_BAR_TICKS, []).append((at % PEER_BAR_TICKS, pad, velocity))
    count = int(tick_seconds(end_tick, division, tempo_map) * 1e6 / tempo * PEER_TICKS_PER_QUARTER) // PEER_BAR_TICKS + 1
    if bars_only is not None:
        bars, count = {}, bars_only
    patterns = {}  # the bar's notes -> its pattern's name
    sequence = []
    for bar in range(count):
        key = tuple(sorted(bars.get(bar, [])))
        if key and key not in patterns:
            patterns[key] = f"Bar {len(patterns) + 1}"
        sequence.append(patterns.get(key))
    pattern_xml = []
    for key, name in patterns.items():
        pattern_xml.append(f"  <pattern>\n   <name>{name}</name>\n   <category>bench</category>\n"
                           f"   <size>{PEER_BAR_TICKS}</size>\n   <denominator>4</denominator>\n   <info></info>\n"
                           "   <noteList>\n")
        for position, pad, velocity in key:
            pattern_xml.append(f"    <note>\n     <position>{position}</position>\n     <leadlag>0</leadlag>\n"
                               f"     <velocity>{velocity / 127.0:.6f}</velocity>\n     <pan>0</pan>\n"
                               "     <pitch>0</pitch>\n     <probability>1</probability>\n     <key>C0</key>\n"
                               f"     <length>-1</length>\n     <instrument>{pad}</instrument>\n"
                               "     <note_off>false</note_off>\n    </note>\n")
        pattern_xml.append("   </noteList>\n  </pattern>\n")
    groups = "".join(f"  <group>\n   <patternID>{name}</patternID>\n  </group>\n" if name else "  <group/>\n"
                     for name in sequence)
    instruments = "".join(peer_instrument(pad, name, True) for pad, name in enumerate(samples))
    fx = "".join("  <fx>\n   <name>no plugin</name>\n   <filename>-</filename>\n   <enabled>false</enabled>\n"
                 "   <volume>0.0</volume>\n  </fx>\n" for _ in range(4))
    Path(path).write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n<song>\n <version>1.2.0</version>\n'
        f" <bpm>{bpm:.6g}</bpm>\n <volume>0.5</volume>\n <metronomeVolume>0.5</metronomeVolume>\n"
        " <name>bench</name>\n <author>bench</author>\n <notes></notes>\n <license>undefined license</license>\n"
        " <loopEnabled>false</loopEnabled>\n <patternModeMode>true</patternModeMode>\n"
        " <playbackTrackFilename></playbackTrackFilename>\n <playbackTrackEnabled>false</playbackTrackEnabled>\n"
        " <playbackTrackVolume>0</playbackTrackVolume>\n <action_mode>0</action_mode>\n <mode>song</mode>\n"
        " <pan_law_type>RATIO_STRAIGHT_POLYGONAL</pan_law_type>\n <pan_law_k_norm>1.33333</pan_law_k_norm>\n"
        " <humanize_time>0</humanize_time>\n <humanize_velocity>0</humanize_velocity>\n <swing_factor>0</swing_factor>\n"
        " <componentList>\n  <drumkitComponent>\n   <id>0</id>\n   <name>Main</name>\n   <volume>1</volume>\n"
        "  </drumkitComponent>\n </componentList>\n"
        f" <instrumentList>\n{instruments} </instrumentList>\n"
        f" <patternList>\n{''.join(pattern_xml)} </patternList>\n <virtualPatternList/>\n"
        f" <patternSequence>\n{groups} </patternSequence>\n <ladspa>\n{fx} </ladspa>\n"
        " <BPMTimeLine/>\n <timeLineTag/>\n</song>\n")
    return sum(len(v) for v in bars.values())


def peer_settings(home, block, rate):
    """The peer's preferences in the private HOME: its export renders in blocks of the
    preferences' buffer size (its command line has no option for it)."""
    conf = home / ".hydrogen" / "hydrogen.conf"
    text = conf.read_text() if conf.exists() else Path(PEER_DEFAULT_CONF).read_text()
    text = re.sub(r"<buffer_size>\d*</buffer_size>", f"<buffer_size>{block}</buffer_size>", text)
    text = re.sub(r"<samplerate>\d*</samplerate>", f"<samplerate>{rate}</samplerate>", text)
    conf.parent.mkdir(parents=True, exist_ok=True)
    conf.write_text(text)


PEER_DEFAULT_CONF = "/usr/share/hydrogen/data/hydrogen.default.conf"


def fmt(value, digits=1):
    """A figure, or "-" when there is none."""
    return "-" if value is None else f"{value:.{digits}f}"


PINNED = []  # taskset's prefix when the renderers run on given CPUs


def timed(command, env):
    """Runs a command; its CPU seconds (user and system, every thread) and wall seconds."""
    command = [*PINNED, *map(str, command)]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if run.returncode != 0:
        raise SystemExit(f"failed ({run.returncode}): {' '.join(map(str, command))}\n{run.stdout}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall, run.stdout


def thread_times(command, env):
    """Runs a command and reads each of its threads' CPU seconds from /proc every 100 ms (the
    last reading of each counts): [(name, seconds, threads of that name)], most first, and the
    process's CPU seconds (what no reading caught is the start and end between readings)."""
    command = [*PINNED, *map(str, command)]
    tick = os.sysconf("SC_CLK_TCK")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = {}
    while process.poll() is None:
        try:
            tasks = os.listdir(f"/proc/{process.pid}/task")
        except OSError:
            tasks = []
        for task in tasks:
            try:
                stat = Path(f"/proc/{process.pid}/task/{task}/stat").read_text()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            seen[task] = (name, (int(fields[11]) + int(fields[12])) / tick)
        time.sleep(0.1)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    total = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    by_name = {}
    for name, seconds in seen.values():
        cpu, count = by_name.get(name, (0.0, 0))
        by_name[name] = (cpu + seconds, count + 1)
    rows = sorted(((name, cpu, count) for name, (cpu, count) in by_name.items()), key=lambda r: -r[1])
    return rows, total


def print_thread_times(render, env, block):
    """Each thread's share of one render's CPU time, by thread name."""
    rows, total = thread_times(render, env)
    caught = sum(cpu for _, cpu, _ in rows)
    print(f"{'':>6} threads at {block}-frame blocks (one render, {total:.2f} s of CPU; "
          f"{max(total - caught, 0.0):.2f} s between readings):")
    for name, cpu, count in rows:
        if cpu > 0.0:
            several = f" ({count} threads)" if count > 1 else ""
            print(f"{'':>8} {name:<18} {cpu:6.2f} s {100.0 * cpu / total:5.1f} %{several}", flush=True)


def peer_rms(path, seconds=10.0):
    """The RMS of the first seconds of a 16-bit PCM WAV file the peer wrote (0 if none)."""
    try:
        with wave.open(str(path), "rb") as f:
            if f.getsampwidth() != 2:
                return 1.0  # a format not checked here
            frames = f.readframes(int(seconds * f.getframerate()))
    except (OSError, EOFError, wave.Error):
        return 0.0
    values = array.array("h", frames[:len(frames) // 2 * 2])
    if sys.byteorder != "little":
        values.byteswap()
    if not values:
        return 0.0
    return (sum(v * v for v in values) / len(values)) ** 0.5 / 32768.0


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
    parser.add_argument("--peer-song", help="the song in the peer's own format; default: written from the MIDI "
                                            "song on a drumkit of the same 16 samples")
    parser.add_argument("--peer-args", default="-s {song} -o {out} -r {rate} -b 16",
                        help="the peer's arguments; {song}, {out}, {rate} and {block} are filled in (its "
                             "block size is set in its preferences, its command line has no option for it)")
    parser.add_argument("--cpus", help="run both renderers on these CPUs alike (taskset -c LIST, e.g. 2,3)")
    parser.add_argument("--threads", action="store_true",
                        help="also each thread's CPU time in one render of the song, by thread name")
    parser.add_argument("--skip-shares", action="store_true",
                        help="also the share of the song's block time each stage skip saves: the song "
                             "rendered with each skip turned off (KELTO_STAGE_SKIPS_OFF) beside all on")
    args = parser.parse_args()

    if args.cpus:
        PINNED[:] = ["taskset", "-c", args.cpus]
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
        else:
            # The same samples as a kit of the peer's, the same notes as a song of its format,
            # and a song of one empty bar whose render is the peer's start-up.
            samples = write_peer_kit(home, wavs)
            peer_empty = work / "empty.h2song"
            write_peer_song(peer_empty, song, samples, bars_only=1)
            if args.peer_song:
                peer_song = Path(args.peer_song).resolve()
            else:
                peer_song = work / "song.h2song"
                written = write_peer_song(peer_song, song, samples)
                if written == 0:
                    raise SystemExit(f"{song}: no notes 60-75 on channel 1 to give the peer")

        def peer_command(song_file, block):
            peer_settings(home, block, args.rate)
            return [peer, *args.peer_args.format(song=song_file, out=work / "peer.wav", rate=args.rate,
                                                 block=block).split()]

        if peer:
            # No JACK server runs here: its client library would spend seconds trying to start one.
            env["JACK_NO_START_SERVER"] = "1"
            # Its first start sets up its preferences and data folders: not counted.
            timed(peer_command(peer_empty, args.blocks[0]), env)

        print(f"song: {song.name} ({notes}, {seconds:.1f} s + {tail:.0f} s tail), rate {args.rate} Hz, "
              f"best of {args.runs} runs")
        print(f"{'block':>6} {'kelto RTF':>10} {'net RTF':>8} {'start-up CPU s':>15}" +
              (f" {'peer RTF':>9} {'net RTF':>8} {'start-up CPU s':>15} {'ratio':>6} {'net ratio':>9}"
               if peer else ""))
        for block in args.blocks:
            def kelto(render_seconds):
                return [str(host), "render", str(plugin), "--midi", str(song), "--seconds", f"{render_seconds:.3f}",
                        "--rate", str(args.rate), "--block", str(block), "--stop", "0", "--settle", "60",
                        "--levels", "--out", str(work / "kelto.wav")]

            ours, startup, theirs, their_startup = [], [], [], []
            for _ in range(args.runs):
                # Alternating, so that a change in the machine's load hits both alike.
                cpu, _, output = timed(kelto(length), env)
                rms = next((float(l.split()[2].rstrip(",")) for l in output.splitlines() if l.startswith("level:")), 0.0)
                if rms < 1e-4:
                    raise SystemExit(f"the song rendered silent (RMS {rms}): the kit never reached the plug-in\n{output}")
                ours.append(cpu)
                startup.append(timed(kelto(0.01), env)[0])
                if peer:
                    cpu, _, output = timed(peer_command(peer_song, block), env)
                    if peer_rms(work / "peer.wav") < 1e-4:
                        raise SystemExit(f"the peer rendered silence: its kit or song did not load\n{output[-4000:]}")
                    theirs.append(cpu)
                    their_startup.append(timed(peer_command(peer_empty, block), env)[0])
            cpu, start = min(ours), min(startup)
            rtf = length / cpu
            # Net of start-up only where the song costs more than the start-up alone (a short
            # song on a busy machine may not): otherwise "-".
            net = length / (cpu - start) if cpu > start else None
            line = f"{block:>6} {rtf:>10.1f} {fmt(net):>8} {start:>15.2f}"
            if peer:
                peer_cpu, peer_start = min(theirs), min(their_startup)
                peer_rtf = length / peer_cpu
                peer_net = length / (peer_cpu - peer_start) if peer_cpu > peer_start else None
                net_ratio = net / peer_net if net and peer_net else None
                line += (f" {peer_rtf:>9.1f} {fmt(peer_net):>8} {peer_start:>15.2f} {rtf / peer_rtf:>6.2f}"
                         f" {fmt(net_ratio, 2):>9}")
            print(line, flush=True)
            if args.threads:
                print_thread_times(kelto(length), env, block)
            if args.skip_shares:
                print_skip_shares(kelto(length), kelto(0.01), env, args.runs, block)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
