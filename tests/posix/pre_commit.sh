#!/bin/sh
# shellcheck disable=SC2059 # the forms below are printf formats
# The commit hook in a scratch repository: clean forms pass, a staged form that
# still needs converting refuses the commit with the program's own line, also
# when renamed or put in place of a link, what counts is the staged content,
# and one run checks them all. Exit code 77 tells CTest it was skipped.
set -eu
hook=$1
program=$2
case $program in /*) ;; *) program=$PWD/$program ;; esac
if ! command -v git >/dev/null 2>&1; then
  echo "skipped: needs git"; exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The hook's own scratch directories go to tmp/, to see that none is left.
mkdir "$dir/repo" "$dir/tmp"
export TMPDIR="$dir/tmp"
# The program as the hook sees it, noting each run.
printf '#!/bin/sh\necho run >>"%s/runs"\nexec "%s" "$@"\n' "$dir" "$program" >"$dir/quovane"
chmod +x "$dir/quovane"
export QUOVANE="$dir/quovane"
runs() { if [ -f "$dir/runs" ]; then wc -l <"$dir/runs" | tr -d ' '; else echo 0; fi; rm -f "$dir/runs"; }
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
# A form with bytes $2 staged alone is refused and listed; then it goes again.
refused_and_listed() {
  printf "$2" >"$1"
  git add "$1"
  commit_refused "$3"
  grep -qxF "./$1" "$err" || fail "$1 was not listed"
  git rm -q --cached "$1"
  rm "$1"
}

# The first commit, of a clean form and of a unit that is no form.
mkdir "sub dir"
printf "$clean" >"sub dir/clean form.dfm"
printf 'ExplicitLeft = 1\n' >Unit1.pas
git add .
commit_ok "first commit"

# Dirty forms beside a changed clean one: refused in one run, naming only the
# dirty ones, and nothing in the working tree is changed or added.
runs >/dev/null
printf "$dirty" >"sub dir/dirty form.dfm"
printf "$dirty" >"-Dash.dfm"
printf "$clean" >>"sub dir/clean form.dfm"
git add .
commit_refused "dirty form"
grep -qxF "./sub dir/dirty form.dfm" "$err" || fail "the program's line is missing"
grep -qxF "./-Dash.dfm" "$err" || fail "the form whose name begins with - is missing"
if grep -q "clean form" "$err"; then fail "the clean form was listed"; fi
[ "$(runs)" = 1 ] || fail "not one run for all the forms"
git rm -q --cached -- -Dash.dfm
rm -- -Dash.dfm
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
refused_and_listed UPPER.DFM "$dirty" "upper-case name"
printf 'object F: TF\r\n  AlignWithMargins = True\r\nend\r\n' >D7.dfm
git add D7.dfm
git config quovane.switches /d7
commit_refused "property of the /d7 set"
git config --unset quovane.switches
commit_ok "the four properties only"

# A skip list named relative to the repository is read from its top, in both
# spellings; a form that does not read is named where it lies in the repository.
mkdir lists
printf '*.PopupMode\n' >lists/version7.txt
for setting in '/skiplist lists/version7.txt' '--SkipList=lists/version7.txt'; do
  git config quovane.switches "$setting"
  printf "$clean" >>D7.dfm
  git add D7.dfm
  commit_ok "clean, with $setting"
  refused_and_listed Popup.dfm 'object F: TF\r\n  PopupMode = pmAuto\r\nend\r\n' "a property of the list, with $setting"
done
git config --unset quovane.switches
printf 'object F: TF\r\n  ExplicitLeft = (\r\nend\r\n' >Broken.dfm
git add Broken.dfm
commit_refused "a form that does not read"
grep -qF "\"$PWD/Broken.dfm\"" "$err" || fail "the failure does not name the form in the repository"
if grep -q quovane-pre-commit "$err"; then fail "a line names the scratch copy"; fi
git rm -q --cached Broken.dfm
rm Broken.dfm

# Deleting a form that would need converting is never refused.
printf "$dirty" >Old.dfm
git add Old.dfm
git commit -q --no-verify -m "dirty, hook skipped"
git rm -q Old.dfm
commit_ok "dirty form deleted"

# Renamed and edited: refused. A link replaced by a dirty form: refused; a
# form replaced by a link is no form.
git mv "sub dir/clean form.dfm" Renamed.dfm
{ printf 'object F: TF\r\n  ExplicitTop = 1\r\n'; tail -n +2 Renamed.dfm; } >Renamed.new && mv Renamed.new Renamed.dfm
git add Renamed.dfm
git diff --cached --name-status | grep -q '^R' || fail "the test needs a rename"
commit_refused "renamed and edited"
grep -qxF "./Renamed.dfm" "$err" || fail "the renamed form was not listed"
git reset -q --hard
ln -s Unit1.pas Link.dfm
git add Link.dfm
commit_ok "a link under a form name"
rm Link.dfm
printf "$dirty" >Link.dfm
git add Link.dfm
git diff --cached --name-status | grep -q '^T' || fail "the test needs a type change"
commit_refused "link replaced by a form"
grep -qxF "./Link.dfm" "$err" || fail "the form in place of the link was not listed"
rm Link.dfm
ln -s Unit1.pas Link.dfm
git add Link.dfm
git rm -q --cached "sub dir/clean form.dfm"
ln -sf Unit1.pas "sub dir/clean form.dfm"
git add "sub dir/clean form.dfm"
commit_ok "a form replaced by a link"

# Without the program nothing is committed unchecked.
printf "$clean" >>D7.dfm
git add D7.dfm
export QUOVANE=/nonexistent/quovane
commit_refused "program missing"
grep -q "not found" "$err" || fail "no word of the missing program"

[ -z "$(ls -A "$TMPDIR")" ] || fail "scratch left: $(ls -A "$TMPDIR")"
echo "pre-commit hook: clean forms pass, staged forms that need converting are refused"
