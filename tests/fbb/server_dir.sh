# shellcheck shell=bash
# FBB's server directory (sdir) set up for the yellow pages as a sysop
# does it: drovik-fbb linked in under the name fbb.conf's server line
# gives, and drovik's files beside it. Sourced by run.sh.
#
#   prepare_server_dir SDIR PROGRAM EXAMPLES
#
# PROGRAM is the drovik-fbb to link; EXAMPLES the repository's examples/bbs,
# whose information and trailer files, size policy and lookup file are used
# as they are. drovik reads its files in the directory it works in, where
# FBB runs the server; the data directory of DROVIK.CFG (line 3) is that
# directory too (a line of one blank).

prepare_server_dir() {
  local sdir="$1" program="$2" examples="$3"
  ln -s "$program" "$sdir/drovik-fbb" || return 1
  # Call sign of this BBS, reply sender (FBB takes 6 characters at most),
  # data directory, lookup file, size limit of a reply, size of its parts.
  printf '%s\r\n' N0BBS QUERYX ' ' HLOOKUP.YP 3000 1200 >"$sdir/DROVIK.CFG" || return 1
  local file
  for file in TESSEL.CFG HLOOKUP.YP DROVIK.REP DROVIK.TRL ROTATE.TRL; do
    cp "$examples/$file" "$sdir/$file" || return 1
  done
}
