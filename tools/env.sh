# Sourced by the build scripts: compiler cache outside the clone, so fresh clones hit it.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/kelto-ccache}
export CCACHE_BASEDIR=$repo_root
export CCACHE_NOHASHDIR=1
# Precompiled headers are keyed by their content, not their time stamps (cmake/KeltoHelpers.cmake).
export CCACHE_SLOPPINESS=time_macros,pch_defines,include_file_mtime,include_file_ctime
# Kept small: CI machines have little disk, and one sanitizer tree takes about 1 GB here.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
