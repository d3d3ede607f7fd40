# shellcheck shell=bash
# FBB's server directory (sdir) set up for the yellow pages as a sysop
# does it: drovik-fbb --setup links drovik-fbb in and makes drovik's files
# beside it from the examples, with FBB's call sign on line 1 of DROVIK.CFG.
# Sourced by run.sh.
#
#   prepare_server_dir SDIR PROGRAM EXAMPLES
#
# PROGRAM is the drovik-fbb to set up with; EXAMPLES the repository's
# examples/bbs. The lookup file is the example's, put there first as a
# sysop's own (the set-up then runs no rebuild over it); the settings file
# of the weekly rebuild goes beside SDIR. The BBS's fbb.conf is named by
# FBBCONF, as FBB names it for its servers.

prepare_server_dir() {
  local sdir="$1" program="$2" examples="$3"
  cp "$examples/HLOOKUP.YP" "$sdir/HLOOKUP.YP" || return 1
  (cd "$sdir" && FBBCONF="$sdir/../conf/fbb.conf" DROVIK_FBB_EXAMPLES="$examples" \
    DROVIK_FBB_DEFAULTS="$sdir/../drovik-fbb.default" "$program" --setup) || {
    echo "FAILS: drovik-fbb --setup did not set the server directory up" >&2
    return 1
  }
}
