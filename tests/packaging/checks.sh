# The harness the packaging tests share: a scratch folder removed at exit,
# check WHAT COMMAND... that counts and shows each failure with the command's
# output, and the summary line whose status ends the test.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() {
  local what=$1
  shift
  if "$@" >"$work/last.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
    sed 's/^/    /' "$work/last.log"
  fi
}

# Usage: summary NAME; the last command of a test.
summary() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
