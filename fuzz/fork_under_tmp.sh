#!/bin/sh
# A harness with a private /tmp run as from a checkout and build under /tmp, with libFuzzer's -fork (two
# workers): the program, the libraries it loads, the seeds, the working corpus and TMPDIR all lie under
# /tmp, which each fuzzing process replaces with a /tmp of its own. The run must reach its executions and
# end well; a harness that hides any of them fails at once (the fork's scratch files, the workers'
# program or libraries gone).
#   fork_under_tmp.sh HARNESS LIBDIR SEEDS
set -eu
exe=$1 libdir=$2 seeds=$3
runs=4000
d=$(mktemp -d /tmp/cellrouter-fuzzfork.XXXXXX)
trap 'rm -rf "$d"' EXIT
mkdir "$d/bin" "$d/lib" "$d/seeds" "$d/work" "$d/tmp"
cp "$exe" "$d/bin/"
for f in "$libdir"/*.so*; do cp -P "$f" "$d/lib/"; done
cp "$seeds"/* "$d/seeds/"
prog=$d/bin/${exe##*/}
fail() { echo "FAIL: $*" >&2; [ ! -f "$d/log" ] || sed 's/^/  | /' "$d/log" >&2; exit 1; }
# The copies are what runs: the build's own libraries stay out of the way.
loaded=$(LD_LIBRARY_PATH="$d/lib" ldd "$prog" | grep -c "=> $d/lib/") || true
[ "$loaded" -ge 1 ] || fail "the copied libraries are not the ones loaded"
status=0
(cd "$d/work" && LD_LIBRARY_PATH="$d/lib" TMPDIR="$d/tmp" \
  "$prog" -fork=2 -runs=$runs -max_total_time=60 -timeout=10 -rss_limit_mb=1024 . "$d/seeds") \
  >"$d/log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q '^INFO: exiting: 0 ' "$d/log" || fail "no clean end"
done=$(sed -n 's/^#\([0-9][0-9]*\): cov: .*/\1/p' "$d/log" | tail -n 1)
[ -n "$done" ] && [ "$done" -ge $runs ] || fail "executions: ${done:-none} of $runs"
echo "ok: ${exe##*/} from under /tmp, -fork=2: $done executions"
