# Sourced by the build scripts: compiler cache outside the clone, so fresh clones hit it.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/kelto-ccache}
export CCACHE_BASEDIR=$repo_root
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=time_macros
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
