#!/bin/sh
# shellcheck disable=SC2059 # the forms below are printf formats
# The commit hook in a scratch repository: clean forms pass, a staged form that
# still needs converting refuses the commit with the program's own line, and
# what counts is the staged content. Exit code 77 tells CTest it was skipped.
set -eu
hook=$1
export QUOVANE="$2"
if ! command -v git >/dev/null 2>&1; then
  echo "skipped: needs git"; exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The hook's own scratch directories go to tmp/, to see that none is left.
mkdir "$dir/repo" "$dir/tmp"
export TMPDIR="$dir/tmp"
err=$dir/err
cd "$dir/repo"
git init -q .
git config user.name Test
git config user.email test@example.invalid
git config commit.gpgsign false
cp "$hook" .git/hooks/pre-commit

clean='object F: TF\r\n  Left = 8\r\nend\r\n'
dirty='object F: TF\r\n  ExplicitLeft = 8\r\nend\r\n'
fail() { echo "FAIL: $*"; [ -f "$err" ] && cat "$err"; exit 1; }
commits() { git rev-list --count HEAD 2>/dev/null || echo 0; }
# commit_ok MESSAGE / commit_refused MESSAGE: the hook's verdict on what is staged.
commit_ok() { git commit -q -m "$1" 2>"$err" || fail "$1: refused"; }
commit_refused() {
  before=$(commits)
  if git commit -q -m "$1" 2>"$err"; then fail "$1: accepted"; fi
  [ "$(commits)" = "$before" ] || fail "$1: a commit was made"
}

# The first commit, of a clean form and of a unit that is no form.
mkdir "sub dir"
printf "$clean" >"sub dir/clean form.dfm"
printf 'ExplicitLeft = 1\n' >Unit1.pas
git add .
commit_ok "first commit"

# A dirty form beside a changed clean one: refused, naming only the dirty one,
# and nothing in the working tree is changed or added.
printf "$dirty" >"sub dir/dirty form.dfm"
printf "$clean" >>"sub dir/clean form.dfm"
git add .
commit_refused "dirty form"
grep -qxF "./sub dir/dirty form.dfm" "$err" || fail "the program's line is missing"
if grep -q "clean form" "$err"; then fail "the clean form was listed"; fi
printf "$dirty" | cmp -s - "sub dir/dirty form.dfm" || fail "the dirty form changed"
[ -z "$(git ls-files --others)" ] || fail "files left: $(git ls-files --others)"

# Fixed in the working tree but not staged: still refused. Staged: accepted.
printf "$clean" >"sub dir/dirty form.dfm"
commit_refused "fix not staged"
git add "sub dir/dirty form.dfm"
commit_ok "fix staged"

# A clean change staged while the working tree holds a dirty one: accepted.
printf "$clean" >>"sub dir/clean form.dfm"
git add "sub dir/clean form.dfm"
printf "$dirty" >"sub dir/clean form.dfm"
commit_ok "clean change staged"
git checkout -q -- "sub dir/clean form.dfm"

# The mask takes any letter case; the further switches come from git config.
printf "$dirty" >UPPER.DFM
git add UPPER.DFM
commit_refused "upper-case name"
grep -qxF "./UPPER.DFM" "$err" || fail "UPPER.DFM was not listed"
git rm -q --cached UPPER.DFM
rm UPPER.DFM
printf 'object F: TF\r\n  AlignWithMargins = True\r\nend\r\n' >D7.dfm
git add D7.dfm
git config quovane.switches /d7
commit_refused "property of the /d7 set"
git config --unset quovane.switches
commit_ok "the four properties only"

# Deleting a form that would need converting is never refused.
printf "$dirty" >Old.dfm
git add Old.dfm
git commit -q --no-verify -m "dirty, hook skipped"
git rm -q Old.dfm
commit_ok "dirty form deleted"

# Without the program nothing is committed unchecked.
printf "$clean" >>D7.dfm
git add D7.dfm
export QUOVANE=/nonexistent/quovane
commit_refused "program missing"
grep -q "not found" "$err" || fail "no word of the missing program"

[ -z "$(ls -A "$TMPDIR")" ] || fail "scratch left: $(ls -A "$TMPDIR")"
echo "pre-commit hook: clean forms pass, staged forms that need converting are refused"
