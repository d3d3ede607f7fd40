# Sourced by the units' checks: systemd-analyze verify asks man for each
# unit's Documentation= page, which is not installed before the package is.
# use_source_pages DIR lays the pages of doc/man out in DIR as man expects
# (DIR/man1, DIR/man8) and points MANPATH at it.
use_source_pages() {
  local dir="$1" page section
  local pages
  pages="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  for page in "$pages"/*.[18]; do
    section="${page##*.}"
    mkdir -p "$dir/man$section"
    cp "$page" "$dir/man$section/"
  done
  # The trailing colon keeps the system's own pages (systemd.socket(5)).
  export MANPATH="$dir:"
}
