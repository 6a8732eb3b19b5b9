#!/usr/bin/env bash
# Hosts load and unload the plug-ins. Thread-local data of their own must live in static TLS:
# a block allocated per thread on first use (dynamic TLS) outlives the unload, and the leak
# checker's scan of it has crashed test programs at exit. A module-id relocation that names no
# versioned system symbol is such data.
set -euo pipefail
status=0
for library in "$@"; do
  own=$(readelf -rW "$library" | awk '$3 == "R_X86_64_DTPMOD64" && $5 !~ /@/' || true)
  if [[ -n "$own" ]]; then
    echo "$library: thread-local data in dynamic TLS (mark it [[gnu::tls_model(\"initial-exec\")]]):"
    echo "$own"
    status=1
  fi
done
exit $status
