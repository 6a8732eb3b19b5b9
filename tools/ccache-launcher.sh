#!/usr/bin/env bash
# usage: ccache-launcher.sh <ccache> <compiler> <arguments>...
# The compiler launcher when the build is configured with ccache (cmake/KeltoHelpers.cmake):
# every compile goes through the cache but a precompiled header's. That header records the
# absolute path of the tree it was built in, so one taken from the cache, built in another
# clone, would not load; built here, its bytes key the compiles that use it.
set -euo pipefail
for argument in "$@"; do
  if [[ $argument == c++-header || $argument == c-header ]]; then
    shift
    exec "$@"
  fi
done
exec "$@"
