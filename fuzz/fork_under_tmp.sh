#!/bin/sh
# A harness with a private /tmp run as from a checkout and build under /tmp, with libFuzzer's -fork (two
# workers): the program and the libraries it loads, the seeds, and the working corpus with TMPDIR lie in
# three directories of their own under /tmp, which each fuzzing process replaces with a /tmp of its own.
# The run must reach its executions and end well; a harness that hides any of them fails (the fork's
# scratch files, the workers' program, libraries or seeds gone).
#   fork_under_tmp.sh HARNESS LIBDIR SEEDS
set -eu
exe=$1 libdir=$2 seeds=$3
runs=4000
prog_dir=$(mktemp -d /tmp/cellrouter-fuzzprog.XXXXXX)
seed_dir=$(mktemp -d /tmp/cellrouter-fuzzseeds.XXXXXX)
work_dir=$(mktemp -d /tmp/cellrouter-fuzzwork.XXXXXX)
trap 'rm -rf "$prog_dir" "$seed_dir" "$work_dir"' EXIT
mkdir "$prog_dir/bin" "$prog_dir/lib" "$work_dir/corpus" "$work_dir/tmp"
cp "$exe" "$prog_dir/bin/"
for f in "$libdir"/*.so*; do cp -P "$f" "$prog_dir/lib/"; done
cp "$seeds"/* "$seed_dir/"
prog=$prog_dir/bin/${exe##*/}
log=$work_dir/log
fail() { echo "FAIL: $*" >&2; [ ! -f "$log" ] || sed 's/^/  | /' "$log" >&2; exit 1; }
# The copies are what runs: the build's own libraries stay out of the way.
loaded=$(LD_LIBRARY_PATH="$prog_dir/lib" ldd "$prog" | grep -c "=> $prog_dir/lib/") || true
[ "$loaded" -ge 1 ] || fail "the copied libraries are not the ones loaded"
status=0
(cd "$work_dir/corpus" && LD_LIBRARY_PATH="$prog_dir/lib" TMPDIR="$work_dir/tmp" \
  "$prog" -fork=2 -runs=$runs -max_total_time=60 -timeout=10 -rss_limit_mb=1024 . "$seed_dir") \
  >"$log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q '^INFO: exiting: 0 ' "$log" || fail "no clean end"
done=$(sed -n 's/^#\([0-9][0-9]*\): cov: .*/\1/p' "$log" | tail -n 1)
if [ -z "$done" ] || [ "$done" -lt $runs ]; then fail "executions: ${done:-none} of $runs"; fi
echo "ok: ${exe##*/} from under /tmp, -fork=2: $done executions"
