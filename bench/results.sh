# shellcheck shell=sh
# Sourced by the bench scripts for --results FILE: the report goes to standard output as
# always, and, once the measurement is complete, into FILE too, after lines naming what was
# measured (the commit, the date, the compiler, the CPU, the target), so that a figure in it
# never stands without them. Nothing is written when the measurement fails, nor from a tree
# with changes: a results file names a commit that has the code it measured.
# The script sets: results (FILE, or empty), dir (its scratch folder), and calls
#   results_check                     after parsing its options (exit 2 on a bad FILE)
#   results_begin                     before its report
#   results_end TARGET BINARY ARGS... after it: BINARY names the compiler; ARGS, the command

results_check() {
  [ -n "$results" ] || return 0
  case $results in -*) echo "$0: --results needs a file name" >&2; exit 2 ;; esac
  [ -d "$(dirname -- "$results")" ] ||
    { echo "$0: $(dirname -- "$results"): no such folder for the results file" >&2; exit 2; }
  [ ! -d "$results" ] || { echo "$0: $results: is a folder" >&2; exit 2; }
  # (the results files themselves aside: each one written leaves the next one to measure)
  changes=$(git -C "$(dirname -- "$0")" status --porcelain -- ':(top,exclude)bench/results' 2>/dev/null) ||
    { echo "$0: --results needs the git checkout the bench is in, to name its commit" >&2; exit 2; }
  [ -z "$changes" ] ||
    { echo "$0: the tree has changes (git status): commit them first, so the results name the code measured" >&2; exit 2; }
}

# The report's figures, worked out from the runs in Python (report.py).
report() {
  "${LDEXP_PYTHON3:-python3}" "$(dirname -- "$0")/report.py" "$@"
}

results_begin() {
  [ -n "$results" ] || return 0
  # shellcheck disable=SC2154 # the scratch folder of the script that sources this one
  exec 4>&1 >"$dir/report"
}

# The compiler that built BINARY, from its .comment section: clang's line where there is one
# (clang's objects sit beside the C run time's, which GCC built), GCC's otherwise.
results_compiler() {
  comment=$(${READELF:-readelf} -p .comment "$1" 2>/dev/null | sed -n 's/^ *\[ *[0-9a-f]*\] *//p')
  printf '%s\n' "$comment" | grep -m1 'clang version' ||
    printf '%s\n' "$comment" | grep -m1 '^GCC:' || echo unknown
}

results_cpu() {
  model=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo 2>/dev/null | head -n 1)
  echo "${model:-unknown} ($(getconf _NPROCESSORS_ONLN 2>/dev/null || echo ?) cores online)"
}

results_end() {
  [ -n "$results" ] || return 0
  target=$1 binary=$2
  shift 2
  exec >&4 4>&-
  cat "$dir/report"
  src=$(dirname -- "$0")
  commit=$(git -C "$src" describe --always --abbrev=12 2>/dev/null) || commit=unknown
  {
    echo "commit: $commit"
    echo "date: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
    echo "compiler: $(results_compiler "$binary")"
    echo "cpu: $(results_cpu)"
    echo "target: $target"
    echo "command: $*"
    echo
    cat "$dir/report"
  } >"$results.tmp" && mv -f "$results.tmp" "$results" || {
    rm -f "$results.tmp"
    echo "$0: cannot write $results" >&2
    exit 1
  }
}
