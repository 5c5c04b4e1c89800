#!/usr/bin/env bash
# The English catalogue against the program's texts: every text of src/res
# (the msgids are the Russian texts themselves) has an English translation,
# none is fuzzy, the catalogue compiles with msgfmt's checks, and no English
# text still carries Russian or Korean letters.
set -u
export LC_ALL=C.UTF-8
root="$1"
po="$root/po/en.po"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0

# Every string literal of the text headers is a text the programs show.
if ! xgettext --extract-all --language=C++ --from-code=UTF-8 --no-location --no-wrap \
     -o "$scratch/texts.pot" "$root"/src/res/*.h 2>"$scratch/xgettext.log"; then
  cat "$scratch/xgettext.log"; echo "FAIL: xgettext could not read src/res"; exit 1
fi
if ! msgcmp "$po" "$scratch/texts.pot"; then
  echo "FAIL: texts of src/res without an English translation (above)"; fail=1
fi
fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$po")
if [ -n "$fuzzy" ]; then
  echo "$fuzzy"; echo "FAIL: fuzzy translations"; fail=1
fi
if ! msgfmt --check --output-file=/dev/null "$po"; then
  echo "FAIL: msgfmt --check"; fail=1
fi
foreign=$(msgexec --input="$po" sh -c \
  'if grep -qP "[\x{0400}-\x{04FF}\x{1100}-\x{11FF}\x{3130}-\x{318F}\x{AC00}-\x{D7AF}]"; then
     printf "%s\n" "$MSGEXEC_MSGID"; fi')
if [ -n "$foreign" ]; then
  printf '%s\n' "$foreign"; echo "FAIL: English texts with Russian or Korean letters"; fail=1
fi
[ $fail = 0 ] && echo "catalogue: every text of src/res has its English translation"
exit $fail
