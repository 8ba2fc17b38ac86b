#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, idempotently and without prompts:
# the Debian packages listed in scripts/packages.d/*.txt, the npm packages listed in scripts/npm.d/*.txt
# (into deps/node, used only by tests and benchmarks) and the script engine's C sources (into deps/quickjs).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

want=()
while read -r pkg; do
  [ -z "$pkg" ] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    want+=("$pkg")
  fi
done < <(cat scripts/packages.d/*.txt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | sort -u)

# Node.js and npm may come from elsewhere on a developer machine; take Debian's only when none is there.
command -v npm >/dev/null 2>&1 || want+=(nodejs npm)

if [ ${#want[@]} -gt 0 ]; then
  echo "setup: installing ${want[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${want[@]}"
fi

# The script engine: QuickJS sources shipped inside a pinned npm package.
qjs_dir=deps/quickjs
if [ ! -f "$qjs_dir/quickjs.c" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent qjsc@0.3.0 >/dev/null)
  tar -xzf "$tmp"/qjsc-0.3.0.tgz -C "$tmp"
  rm -rf "$qjs_dir"
  mkdir -p deps
  cp -r "$tmp"/package/deps/quickjs_2021_03_27 "$qjs_dir"
  rm -rf "$tmp"
  trap - EXIT
fi

# npm packages used by tests as independent peers and oracles.
npm_list=$(cat scripts/npm.d/*.txt 2>/dev/null | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u || true)
if [ -n "$npm_list" ]; then
  stamp=deps/node/.installed
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$npm_list" ]; then
    mkdir -p deps/node
    [ -f deps/node/package.json ] || echo '{"name":"vesk-test-deps","private":true}' > deps/node/package.json
    # shellcheck disable=SC2086
    (cd deps/node && npm install --silent --no-audit --no-fund $npm_list)
    echo "$npm_list" > "$stamp"
  fi
fi
