#!/usr/bin/env bash
# Checks the manual pages: each renders without a warning, from groff with
# every warning on and from man as Debian's lintian runs it, and each names
# every option and command its program's --help shows (for callsignd the
# help of each command too), besides --help and --version.
# Usage: check_pages.sh PAGE_DIR DROVIK DROVIK_FBB CORVANE CALLSIGND
set -euo pipefail
pages="$1"
shift
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# The options and commands a help text names: words that begin with one or
# two dashes after a blank, a comma, a bracket or a quote.
options_in() {
  { grep -oE '(^|[][ ,("|])--?[A-Za-z][A-Za-z0-9-]*' || true; } | sed -E 's/^[][ ,("|]//' | sort -u
}

# The commands of a CLI11 help text: the first word of each line of its
# "Subcommands:" list.
commands_in() {
  sed -n '/^Subcommands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p'
}

# The page as plain text on long lines, never hyphenated, so that every
# option stands whole on one line.
page_text() {
  groff -man -Tascii -P-cbou -rLL=400n -rHY=0 "$1" 2>/dev/null
}

# WORD stands in TEXT as a word of its own, not inside a longer option.
names_word() {
  local word="$1" text="$2"
  grep -qE -- "(^|[^-A-Za-z0-9])${word}([^-A-Za-z0-9]|$)" <<<"$text"
}

check_rendering() {
  local page="$1" warnings
  warnings="$(groff -man -ww -z "$page" 2>&1)" || fail "$page: groff failed"
  [ -z "$warnings" ] || fail "$page: groff warns: $warnings"
  if command -v man >/dev/null; then
    warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
      man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)" || fail "$page: man failed"
    [ -z "$warnings" ] || fail "$page: man warns: $warnings"
  fi
}

# check_program PAGE PROGRAM: the page names what PROGRAM's help shows.
check_program() {
  local page="$1" program="$2" text help wanted
  text="$(page_text "$page")"
  help="$("$program" --help 2>&1)" || true
  [ -n "$help" ] || fail "$(basename "$program") --help shows nothing"
  wanted="$( { printf '%s\n' --help --version; options_in <<<"$help"; } | sort -u)"
  local command
  for command in $(commands_in <<<"$help"); do
    names_word "$command" "$text" || fail "$page does not name the command $command"
    wanted+=$'\n'"$("$program" "$command" --help 2>&1 | options_in)"
  done
  local option
  for option in $(sort -u <<<"$wanted"); do
    names_word "$option" "$text" || fail "$page does not name the option $option"
  done
}

for page in "$pages"/*.[18]; do
  check_rendering "$page"
done
# The programs' pages; the service's is in section 8.
pages_of=(drovik.1 drovik-fbb.1 corvane.1 callsignd.8)
programs=("$@")
for i in "${!pages_of[@]}"; do
  check_program "$pages/${pages_of[$i]}" "${programs[$i]}"
  # Every page shows the commands a sysop types most.
  page_text "$pages/${pages_of[$i]}" | grep -qx 'EXAMPLES' || fail "${pages_of[$i]} has no EXAMPLES"
done
# mandoc's lint, as Debian's reviewers run it, where mandoc is installed.
if command -v mandoc >/dev/null; then
  for page in "$pages"/*.[18]; do
    lint="$(mandoc -Tlint -W warning "$page" 2>&1)" || true
    [ -z "$lint" ] || fail "mandoc -Tlint: $lint"
  done
fi
[ $status -eq 0 ] && echo "The manual pages render cleanly and name every option."
exit $status
