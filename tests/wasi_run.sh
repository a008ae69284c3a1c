#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a WASI command module under node's WASI:
#   wasi_run.sh MODULE.wasm [ARGUMENT...]
# Node replaces a closed standard stream with /dev/null, where every write
# succeeds; so a closed one is opened the wrong way round here instead, and
# the module finds it unusable, as a native program finds a closed stream.
[ -e /dev/fd/0 ] || exec 0>/dev/null
[ -e /dev/fd/1 ] || exec 1</dev/null
[ -e /dev/fd/2 ] || exec 2</dev/null
exec "${NODE:-node}" --no-warnings "$(dirname "$0")/wasi_run.mjs" "$@"
