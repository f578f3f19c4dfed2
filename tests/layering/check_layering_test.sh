#!/usr/bin/env bash
# The layering check fails on an include against the direction, planted in a small tree, and
# passes the same tree without it.
set -euo pipefail
check="$(dirname "$0")/../../scripts/check-layering"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/src/platform/core" "$t/src/platform/fs" "$t/src/platform/system" "$t/src/model" "$t/src/app"
echo '#pragma once' > "$t/src/platform/system/Layout.h"
echo '#include "platform/core/Error.h"' > "$t/src/platform/fs/FileIO.h"
echo '#pragma once' > "$t/src/platform/core/Error.h"
echo '#include "platform/fs/FileIO.h"' > "$t/src/model/Model.h"
echo '#include "model/Model.h"' > "$t/src/app/App.h"
"$check" "$t/src" >/dev/null || { echo "a tree that keeps the direction was refused"; exit 1; }
fails() {  # fails FILE LINE WHAT: planting LINE in FILE must make the check fail and say WHAT
  cp "$t/src/$1" "$t/keep"
  echo "$2" >> "$t/src/$1"
  if out=$("$check" "$t/src" 2>&1); then echo "not caught: $2 in $1"; exit 1; fi
  grep -q "$3" <<<"$out" || { echo "the check did not say '$3': $out"; exit 1; }
  cp "$t/keep" "$t/src/$1"
}
fails platform/core/Error.h '#include "platform/system/Layout.h"' "platform/core includes platform/system"
fails platform/fs/FileIO.h '#include "platform/Layout.h"' "platform/fs includes platform/system"
fails platform/fs/FileIO.h '#include "model/Model.h"' "the platform layer includes model/"
fails model/Model.h '#include "app/App.h"' "model/ includes app/"
fails model/Model.h '#include <unistd.h>' "only src/platform may include OS headers"
echo "check-layering test: ok"
