#!/usr/bin/env bash
# Runs a command in a HOME and data folders of its own, so that it reads and writes none of
# the user's files (the test programs' main does the same in C++, testing/main):
#   private-home.sh <folder> <command> [argument...]
# The folder is made afresh (anything in it is removed first); HOME and the data, settings,
# cache, state and temporary folders are under it.
set -euo pipefail
folder=$1
shift
rm -rf "$folder"
mkdir -p "$folder/home/.local/share" "$folder/home/.config" "$folder/home/.cache" "$folder/home/.local/state" \
  "$folder/tmp"
folder=$(cd "$folder" && pwd)
# The display's credentials stay where the user keeps them.
if [[ -z "${XAUTHORITY:-}" && -f "${HOME:-}/.Xauthority" ]]; then
  export XAUTHORITY=$HOME/.Xauthority
fi
export HOME=$folder/home XDG_DATA_HOME=$folder/home/.local/share XDG_CONFIG_HOME=$folder/home/.config \
  XDG_CACHE_HOME=$folder/home/.cache XDG_STATE_HOME=$folder/home/.local/state TMPDIR=$folder/tmp
unset XDG_DOCUMENTS_DIR XDG_DESKTOP_DIR
exec "$@"
