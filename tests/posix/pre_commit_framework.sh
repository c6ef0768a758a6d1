#!/bin/sh
# The hook of .pre-commit-hooks.yaml under the pre-commit framework, in a
# scratch repository: a clean staged form passes, a dirty one fails the commit
# with the program's own line. The hook comes from a scratch clone of that
# file, so no network is used. Exit code 77 tells CTest it was skipped.
set -eu
hooks=$1
program=$2
case $program in /*) ;; *) program=$PWD/$program ;; esac
for tool in git pre-commit; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "skipped: needs $tool (Debian: apt-get install $tool)"; exit 77
  fi
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; [ -f "$dir/err" ] && cat "$dir/err"; exit 1; }
# The program as the hook's entry names it, and the framework's cache, here.
mkdir "$dir/bin" "$dir/hooks" "$dir/repo"
ln -s "$program" "$dir/bin/quovane"
export PATH="$dir/bin:$PATH" PRE_COMMIT_HOME="$dir/cache" HOME="$dir"
export GIT_CONFIG_GLOBAL="$dir/gitconfig" GIT_CONFIG_NOSYSTEM=1
git config --global user.name Test
git config --global user.email test@example.invalid
git config --global commit.gpgsign false
git config --global init.defaultBranch main

# The hooks repository: the file as the project ships it.
cd "$dir/hooks"
git init -q .
cp "$hooks" .pre-commit-hooks.yaml
git add .pre-commit-hooks.yaml
git commit -q -m hooks
rev=$(git rev-parse HEAD)

# A user's repository with the three lines of config.
cd "$dir/repo"
git init -q .
cat >.pre-commit-config.yaml <<CONFIG
repos:
  - repo: $dir/hooks
    rev: $rev
    hooks: [{id: quovane}]
CONFIG
git add .pre-commit-config.yaml
git commit -q -m config
pre-commit install >/dev/null || fail "pre-commit install"

printf 'object F: TF\r\n  Left = 8\r\nend\r\n' >"Clean Form.dfm"
printf 'ExplicitLeft = 1\n' >Unit1.pas
git add .
git commit -q -m clean 2>"$dir/err" >"$dir/err" || fail "a clean form was refused"

mkdir sub
printf 'object F: TF\r\n  ExplicitLeft = 8\r\nend\r\n' >sub/Dirty.DFM
git add sub/Dirty.DFM
before=$(git rev-parse HEAD)
if git commit -q -m dirty >"$dir/err" 2>&1; then fail "a dirty form was accepted"; fi
[ "$(git rev-parse HEAD)" = "$before" ] || fail "a commit was made"
grep -qxF "sub/Dirty.DFM" "$dir/err" || fail "the program's line is missing"
printf 'object F: TF\r\n  ExplicitLeft = 8\r\nend\r\n' | cmp -s - sub/Dirty.DFM || fail "the form changed"
echo "pre-commit framework: a clean staged form passes, a dirty one fails the commit"
