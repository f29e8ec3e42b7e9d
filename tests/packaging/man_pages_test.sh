#!/usr/bin/env bash
# The manual pages against the programs: each page renders without a warning
# from man, names its program, and names exactly the long options that the
# program's --help lists (every one it lists, and none it does not), and the
# same exit statuses where --help gives them; the runner's page names every
# state of a port that the README's table of `ports` explains.
# Usage: man_pages_test.sh README PAGE=PROGRAM...
#   PAGE is a manual page source; PROGRAM the built program, or - for one that
#   has no --help (its page must then name no long option).
set -uo pipefail

# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

# The page as a reader sees it, on lines long enough that nothing is broken.
render() {
  MANWIDTH=1000 LC_ALL=C.UTF-8 man --no-hyphenation --no-justification -E UTF-8 -l "$1"
}

# The long options a text names, one a line, sorted and unique.
long_options() { grep -oE -- '(^|[^[:alnum:]-])--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+' | sort -u; }

renders_cleanly() {
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; return 1; }
}

names_program() {
  render "$1" | grep -A1 -x 'NAME' | grep -E "^ +$2 - " >/dev/null ||
    { echo "the NAME section does not start with '$2 - '"; return 1; }
}

shows_usage() { "$1" --help >"$2" && grep -q -- '--' "$2"; }

# Both lists, and each option that is in one only.
same_options() {
  local page=$1 help=$2
  local missing extra
  missing=$(comm -23 "$help" "$page")
  extra=$(comm -13 "$help" "$page")
  [ -z "$missing" ] && [ -z "$extra" ] && return 0
  [ -n "$missing" ] && echo "listed by --help, not in the page:" $missing
  [ -n "$extra" ] && echo "in the page, not listed by --help:" $extra
  return 1
}

# The exit statuses --help names after "Exit status:", and those the page's
# EXIT STATUS section lists, one a line ("128+n" for the signal statuses).
help_statuses() {
  sed -n '/^Exit status:/,/^$/p' "$1" | tr '\n' ' ' | grep -oE '(^|[ ,:])[0-9]+(\+signal)?' |
    grep -oE '[0-9]+(\+signal)?' | sed 's/+signal/+n/' | sort -u
}
page_statuses() {
  render "$1" | sed -n '/^EXIT STATUS/,/^[A-Z]/p' | grep -oE '^ {7}[0-9]+(\+n)?( |$)' | tr -d ' ' | sort -u
}
same_statuses() {
  [ "$(cat "$1")" = "$(cat "$2")" ] && return 0
  echo "--help:" $(cat "$2")
  echo "page:  " $(cat "$1")
  return 1
}

# The states in the README's table of what `ports` shows, one a line.
readme_port_states() {
  sed -n '/^| state |/,/^$/p' "$1" | tail -n +3 | cut -d'|' -f2 | sed 's/^ *//; s/ *$//'
}
names_port_states() {
  local page=$1 readme=$2 state missing=""
  render "$page" | tr -s ' \n' ' ' >"$work/page.text"
  while IFS= read -r state; do
    grep -qF -- "$state" "$work/page.text" || missing="$missing '$state'"
  done < <(readme_port_states "$readme")
  [ -n "$(readme_port_states "$readme")" ] || { echo "no states found in $readme"; return 1; }
  [ -z "$missing" ] || { echo "states the README explains, not in the page:$missing"; return 1; }
}

readme=$1
shift
for pair in "$@"; do
  page=${pair%%=*}
  program=${pair#*=}
  name=$(basename "$page")
  name=${name%%.*}
  check "$name(1) renders without warnings" renders_cleanly "$page"
  check "$name(1) names $name" names_program "$page" "$name"
  if [ "$name" = lumiforge-cli ]; then
    check "$name(1) names every state of a port" names_port_states "$page" "$readme"
  fi

  render "$page" | long_options >"$work/$name.page"
  if [ "$program" = - ]; then
    : >"$work/$name.help"
  else
    check "$name --help shows its usage" shows_usage "$program" "$work/$name.usage"
    # --help itself counts as listed: a program that shows its usage for it has it.
    { long_options <"$work/$name.usage"; echo --help; } | sort -u >"$work/$name.help"
  fi
  check "$name(1) and --help name the same options" same_options "$work/$name.page" "$work/$name.help"
  if [ "$program" != - ] && grep -q '^Exit status:' "$work/$name.usage"; then
    help_statuses "$work/$name.usage" >"$work/$name.help-statuses"
    page_statuses "$page" >"$work/$name.page-statuses"
    check "$name(1) and --help give the same exit statuses" same_statuses \
      "$work/$name.page-statuses" "$work/$name.help-statuses"
  fi
done

summary man_pages_test
