#!/bin/sh
# Every benchmark of jd (make bench).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/startup.sh" "$@"
