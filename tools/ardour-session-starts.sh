#!/usr/bin/env bash
# Starts an Ardour 7 session holding Kelto_vst again and again, each start in a HOME of its
# own, and keeps what a crash leaves: the backtrace of every thread and a core file.
#
#   bash tools/ardour-session-starts.sh [--rounds N] [--seconds S] [--plugin Kelto_vst.so]
#                                       [--content BUILD] [--out DIR] [--no-gdb]
#
# Ardour's headless Lua session (ardour7-lua, Debian package "ardour") runs on the Dummy
# backend: a session with one MIDI track holding the plug-in is made once (its chunk is the
# plug-in's own), then each round copies it, loads it (the engine's process threads play
# the plug-in's first blocks while the session is still being set up, the chunk included),
# rolls the transport for S seconds and closes it. Every round runs under gdb in batch mode:
# a signal stops it, gdb writes the backtraces to round-N/crash.txt and a core beside them.
# With --no-gdb the round runs plainly with unlimited core size (where the core lands is the
# system's core_pattern, printed at the start). --content installs the factory content of a
# build tree (its tools/kelto-content, resources and library) into each HOME first.
#
# A start that does not end within S + 120 seconds is killed and counted as hung. The plug-in
# must be built without sanitizers (build/release): Ardour does not carry their runtime.
#
# Prints one line per round and a summary; exits 1 when any round crashed or failed.
set -euo pipefail
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

rounds=30
seconds=3
plugin=$repo_root/build/release/plugin/Kelto_vst.so
content=
out=
use_gdb=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --plugin) plugin=$2; shift 2 ;;
    --content) content=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-gdb) use_gdb=0; shift ;;
    *) echo "usage: $0 [--rounds N] [--seconds S] [--plugin Kelto_vst.so] [--content BUILD] [--out DIR] [--no-gdb]" >&2; exit 2 ;;
  esac
done

ardour_lib=/usr/lib/ardour7
if [[ ! -x $ardour_lib/luasession ]]; then
  echo "Ardour 7 is not installed (apt-get install ardour)" >&2
  exit 2
fi
if [[ $use_gdb == 1 ]] && ! command -v gdb >/dev/null; then
  echo "gdb is not installed (apt-get install gdb), or run with --no-gdb" >&2
  exit 2
fi
if [[ ! -f $plugin ]]; then
  echo "no plug-in at $plugin (bash tools/run.sh builds it, or give --plugin)" >&2
  exit 2
fi
if [[ -n $content && ! -x $content/tools/kelto-content/kelto-content ]]; then
  echo "no content tool in $content (--content names a build tree such as build/release)" >&2
  exit 2
fi

out=${out:-$repo_root/build/ardour-starts/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out/vst"
out=$(cd "$out" && pwd)
# The plug-in's own copy: Ardour's scan cache is keyed by the file, which must not change
# under a run.
cp "$plugin" "$out/vst/Kelto_vst.so"

# What the ardour7-lua wrapper sets.
export LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ARDOUR_DATA_PATH=/usr/share/ardour7
export ARDOUR_CONFIG_PATH=/etc/ardour7
export ARDOUR_DLL_PATH=$ardour_lib
export VAMP_PATH=$ardour_lib/vamp
export LXVST_PATH=$out/vst
unset DISPLAY WAYLAND_DISPLAY

# A fresh HOME for Ardour: the Dummy backend shown (release builds hide it), the plug-in's
# folder as the Linux VST path, the plug-in scanned (the headless session scans nothing),
# and the content installed when asked.
fresh_home() {
  local home=$1
  rm -rf "$home"
  mkdir -p "$home/.config/ardour7" "$home/tmp"
  cat >"$home/.config/ardour7/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="use-lxvst" value="1"/>
    <Option name="plugin-path-lxvst" value="$out/vst"/>
  </Config>
</Ardour>
EOF
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    TMPDIR=$home/tmp "$ardour_lib/ardour-vst-scanner" -q -f "$out/vst/Kelto_vst.so" >"$home/scan.log" 2>&1
  if [[ -n $content ]]; then
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
      TMPDIR=$home/tmp "$content/tools/kelto-content/kelto-content" install "$content/resources" "$content/library" \
      >"$home/content.log" 2>&1
  fi
}

in_home() {
  local home=$1
  shift
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    TMPDIR=$home/tmp "$@"
}

cat >"$out/make-session.lua" <<'EOF'
-- Makes the session: one MIDI track, Kelto on it, saved with the plug-in's chunk.
AudioEngine:set_backend("None (Dummy)", "", "")
local session = create_session(arg[1], "kelto-start", 48000)
assert(session, "the session could not be made")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Drums",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
for track in tracks:iter() do
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, "Kelto", ARDOUR.PluginType.LXVST, "")
  assert(not plugin:isnil(), "Ardour does not find Kelto in LXVST_PATH")
  track:add_processor_by_index(plugin, 0, nil, true)
end
Session:save_state("", false, false, false, false, false)
close_session()
print("session made")
EOF

cat >"$out/start-session.lua" <<'EOF'
-- One start: the session loaded, Kelto found in it, the transport rolled, the session closed.
AudioEngine:set_backend("None (Dummy)", "", "")
local session = load_session(arg[1], "kelto-start")
assert(session, "the session could not be loaded")
local found = false
for route in Session:get_routes():iter() do
  local i = 0
  while true do
    local plugin = route:nth_plugin(i)
    if plugin:isnil() then break end
    if plugin:display_name():find("Kelto") then found = true end
    i = i + 1
  end
end
assert(found, "the session holds no Kelto")
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(tonumber(arg[2]))
close_session()
print("session closed")
EOF

cat >"$out/crash.gdb" <<'EOF'
set pagination off
set confirm off
handle SIGPIPE SIGUSR1 SIGUSR2 SIG32 SIG33 SIG34 SIG35 nostop noprint pass
run
if $_isvoid($_exitcode)
  echo CRASH\n
  info registers rip
  thread apply all bt 40
  generate-core-file core
  kill
end
EOF

echo "core pattern: $(cat /proc/sys/kernel/core_pattern 2>/dev/null || echo unknown); results in $out"
fresh_home "$out/template-home"
if ! in_home "$out/template-home" "$ardour_lib/luasession" "$out/make-session.lua" "$out/template" \
  >"$out/make-session.log" 2>&1; then
  echo "the session could not be made: $out/make-session.log" >&2
  exit 1
fi

limit=$((seconds + 120))
crashed=0
failed=0
hung=0
for ((round = 1; round <= rounds; ++round)); do
  dir=$out/round-$round
  mkdir -p "$dir"
  fresh_home "$dir/home"
  cp -r "$out/template" "$dir/session"
  start=$(date +%s)
  status=0
  if [[ $use_gdb == 1 ]]; then
    # Stops only on the signals of a crash (the engine's own signals pass); the core is
    # written in the round's folder.
    (cd "$dir" && in_home "$dir/home" timeout -k 10 "$limit" gdb -q -batch -nx -x "$out/crash.gdb" \
      --args "$ardour_lib/luasession" "$out/start-session.lua" "$dir/session" "$seconds") \
      >"$dir/run.log" 2>&1 || status=$?
    if grep -q "^CRASH" "$dir/run.log"; then
      status=139
      sed -n '/received signal/,$p' "$dir/run.log" >"$dir/crash.txt"
    elif ((status == 0)) && ! grep -q "^session closed" "$dir/run.log"; then
      status=1
    fi
  else
    (cd "$dir" && ulimit -c unlimited &&
      in_home "$dir/home" timeout -k 10 "$limit" "$ardour_lib/luasession" "$out/start-session.lua" "$dir/session" "$seconds") \
      >"$dir/run.log" 2>&1 || status=$?
  fi
  elapsed=$(($(date +%s) - start))
  if ((status == 124 || status == 137)); then
    hung=$((hung + 1))
    echo "round $round: HUNG (killed after ${elapsed}s): $dir/run.log"
  elif ((status >= 128)); then
    crashed=$((crashed + 1))
    echo "round $round: CRASH (status $status, ${elapsed}s): $dir"
  elif ((status != 0)); then
    failed=$((failed + 1))
    echo "round $round: failed (status $status, ${elapsed}s): $dir/run.log"
  else
    echo "round $round: clean (${elapsed}s)"
    rm -rf "$dir/session" "$dir/home"
  fi
done
echo "$rounds starts: $((rounds - crashed - failed - hung)) clean, $crashed crashed, $hung hung, $failed failed ($out)"
((crashed == 0 && failed == 0 && hung == 0))
