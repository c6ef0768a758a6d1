#!/bin/sh
# A run that fills the disk must end with a failure line and lose nothing.
# Needs root and mount namespaces: a small tmpfs is mounted where no one else
# sees it. Exit code 77 tells CTest the test was skipped.
set -eu
exe=$1
if [ "$(id -u)" != 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "skipped: needs root and a private mount namespace"; exit 77
fi
exec unshare --mount --propagation private sh -eu -c '
exe=$1
dir=$(mktemp -d)
trap "cd /; umount $dir 2>/dev/null; rmdir $dir 2>/dev/null; true" EXIT
mount -t tmpfs -o size=1m tmpfs "$dir"
cd "$dir"
# A form of about 600 KB that changes, and filler that leaves less room than that.
{ printf "object Big: TBig\r\n"; i=0; while [ $i -lt 12000 ]; do printf "  Caption = \047%s\047\r\n" "padding-padding-padding-pad"; i=$((i+1)); done; printf "  ExplicitLeft = 8\r\nend\r\n"; } > Big.dfm
cp Big.dfm /tmp/quovane-full-disk-original.$$
head -c 300000 /dev/zero > filler || true
set +e
out=$("$exe" /filemask "*.dfm")
code=$?
set -e
fail() { echo "FAIL: $*"; echo "output: $out"; ls -la; exit 1; }
[ $code -eq 2 ] || fail "exit code $code, not 2"
[ "$out" = "EWriteError: Stream write error: \"$dir/Big.dfm\". No space left on device" ] || fail "unexpected output"
cmp -s Big.dfm /tmp/quovane-full-disk-original.$$ || fail "Big.dfm changed"
[ "$(ls -A | sort | tr "\n" " ")" = "Big.dfm filler " ] || fail "left behind: $(ls -A)"
rm -f /tmp/quovane-full-disk-original.$$
echo "full disk: failure reported, nothing lost"
' sh "$exe"
