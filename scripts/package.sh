#!/usr/bin/env bash
# Builds the Debian package of Tralvik from this tree with the debian/ directory (debhelper):
#   scripts/package.sh [OUTPUT_DIR]        (default: build-package/)
# The tree's files (tracked, or new and not ignored) are copied to OUTPUT_DIR/src, so that the
# build leaves the working tree alone; the package lands in OUTPUT_DIR as tralvik_VERSION_ARCH.deb.
# Needs dpkg-buildpackage and debhelper (scripts/install-deps.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-package}
for tool in dpkg-buildpackage dh; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing: run bash scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
src="$out/src"
rm -rf "$src"
mkdir -p "$src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$src" -xf -
else
  tar -C "$root" --exclude='./build*' -cf - . | tar -C "$src" -xf -
fi

# The project's compiler cache: debhelper gives the build a home of its own, where ccache would
# start empty.
if command -v ccache >/dev/null; then
  export TRALVIK_CCACHE=1
  CCACHE_DIR=$(ccache -k cache_dir 2>/dev/null || true)
  [ -n "$CCACHE_DIR" ] && export CCACHE_DIR
  # Paths inside the copy count as relative, so that copies in other places share the cache.
  export CCACHE_BASEDIR="$src"
fi

rm -f "$out"/tralvik_*.deb "$out"/tralvik-dbgsym_*.deb "$out"/tralvik_*.buildinfo "$out"/tralvik_*.changes
echo "Building the package in $src (log: $out/build.log)"
if ! (cd "$src" && dpkg-buildpackage -b -us -uc -j"$(nproc)") >"$out/build.log" 2>&1; then
  tail -15 "$out/build.log" | cut -c1-300 >&2
  echo "package.sh: the package build failed; see $out/build.log" >&2
  exit 1
fi
ls "$out"/tralvik_*.deb
