# Sourced by the sanitizer scripts: fresh_log_dir DIR empties DIR for the reports;
# exit_with_reports DIR STATUS prints every report in DIR and exits with STATUS, or 1
# when there is any.
fresh_log_dir() {
  rm -rf "$1"
  mkdir -p "$1"
}

exit_with_reports() {
  local log_dir=$1 status=$2
  if compgen -G "$log_dir/*" > /dev/null; then
    echo "$(basename "$0"): sanitizer reports:" >&2
    for log in "$log_dir"/*; do
      echo "==== $log" >&2
      cat "$log" >&2
    done
    status=1
  fi
  exit "$status"
}
