#!/usr/bin/env bash
# Builds the plug-ins, the hosts and the content (optimised), installs the content and runs
# the main job: the command-line host loads Kelto_vst, prints its identity and renders a few
# seconds into a WAV file. Tests and benchmarks are not built here (tools/test.sh builds and
# runs the tests; `cmake --build build/release` builds the rest of this tree).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$repo_root/tools/deps.sh"

build=${KELTO_BUILD_DIR:-$repo_root/build/release}
cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
# What the job runs and the README's commands use: both plug-ins (Quillax with its link to
# the built guest), both hosts, the content tool and the content with the resources folder.
cmake --build "$build" --target Kelto_vst Quillax kelto-host quillax-host kelto-content kelto_resources

out=${1:-$repo_root/build/kelto-render.wav}
# The log engine reports its configuration and its threads on standard output: those lines go
# to a file, the tools' own report to the screen.
engine_log="$build/kelto-run-log.txt"
: >"$engine_log"
report_only() { grep -Ev '^(#|LOG |Conf file )' || true; }

# The content where an installed plug-in finds it (resources folder, library folder, a
# default note mapping when the user has none); only the files it ships are replaced.
content_status=0
content=$("$build/tools/kelto-content/kelto-content" install "$build/resources" "$build/library") || content_status=$?
printf '%s\n' "$content" >>"$engine_log"
printf '%s\n' "$content" | report_only
((content_status == 0)) || exit "$content_status"

host() {
  local output status=0
  output=$(KELTO_NO_DIALOGS=1 "$build/tools/kelto-host/kelto-host" "$@") || status=$?
  printf '%s\n' "$output" >>"$engine_log"
  printf '%s\n' "$output" | report_only
  return "$status"
}
host info "$build/plugin/Kelto_vst.so"
# The launch project (the factory demo) once it is loaded: its patterns with the transport
# running, and the pads from notes 60-75 of the default note mapping on top.
notes=""
for pad in $(seq 0 15); do
  notes+="${notes:+,}$(awk -v p="$pad" 'BEGIN { printf "%.2f", 0.25 + 0.2 * p }'):$((60 + pad)):100:0.15"
done
report=$(host render "$build/plugin/Kelto_vst.so" \
  --seconds 4 --rate 44100 --block 512 --settle 60 --levels --notes "$notes" --out "$out")
echo "$report"
# Silence means the demo's kit or its samples never reached the engine.
rms=$(echo "$report" | sed -n 's/^level: rms \([^,]*\),.*/\1/p')
if awk -v r="$rms" 'BEGIN { exit !(r > 0.001) }'; then
  echo "Rendered $out (audible, RMS $rms); the log engine's lines are in $engine_log"
else
  echo "Rendered $out, but it is silent (RMS ${rms:-unknown})" >&2
  exit 1
fi
