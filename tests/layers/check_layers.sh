#!/usr/bin/env bash
# What the include folders of the build enforce, checked once more over the
# sources: no core folder reaches up to the window or the command line, keeps
# mutable state at namespace scope, or names the window's port or controls.
set -u
src="$1/src"
fail=0
core="device platform versions backup packages packaging station engine menu"

for dir in $core; do
  if grep -rnE '#include "(app|gui|cli|widgets)/' "$src/$dir"; then
    echo "FAIL: src/$dir includes the window or the command line"; fail=1
  fi
  if grep -rnP '^\s*extern\s+(?!"C")(?!const\b)(?!constexpr\b)' "$src/$dir"; then
    echo "FAIL: src/$dir declares an extern variable"; fail=1
  fi
  if grep -rnE '\bWindowPort\b|\bIDC_[A-Z_]+|\bIDD_[A-Z_]+|res/resource\.h' "$src/$dir"; then
    echo "FAIL: src/$dir names the window's port or its controls"; fail=1
  fi
done
if grep -rnE '#include "(app|gui|widgets)/' "$src/cli"; then
  echo "FAIL: src/cli includes the window's logic"; fail=1
fi
if grep -rnE '\bWindowPort\b|\bIDC_[A-Z_]+' "$src/cli" "$src/sim"; then
  echo "FAIL: the command line or the virtual device names the window's port or controls"; fail=1
fi
[ $fail = 0 ] && echo "layers: every check passed"
exit $fail
