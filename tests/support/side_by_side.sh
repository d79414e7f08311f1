# shellcheck shell=sh
# Sourced by the scripts that run whole configurations side by side (tests/cross/).
# side_by_side WHAT SCRIPT OUT ITEM...: runs `sh SCRIPT --one ITEM JOBS` for every ITEM, several
# at once, and says how many took how long; on a failure, shows the last lines of the log
# (OUT/ITEM.log) of each item for which the caller's `passed ITEM` is false, and returns 1.
# LDEXP_JOBS: how many cores to use (default: all). Each item's build is a handful of files and
# its run one busy thread, so the items share the cores between them rather than queue for them.
side_by_side() {
  what=$1 script=$2 logs=$3
  shift 3
  cores=${LDEXP_JOBS:-$(nproc)}
  at_once=$(($# < cores ? $# : cores))
  jobs=$(((cores + at_once - 1) / at_once))
  start=$(date +%s)
  failed=0
  printf '%s\n' "$@" | xargs -P "$at_once" -I '{}' sh "$script" --one '{}' "$jobs" || failed=1
  echo "$what: $# in $(($(date +%s) - start)) s"
  [ $failed = 0 ] && return 0
  for item in "$@"; do
    passed "$item" && continue
    echo "== $item ($logs/$item.log), last lines:"
    tail -n 40 "$logs/$item.log"
  done
  return 1
}
