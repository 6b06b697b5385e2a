#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the programs from there,
# as a package would have them: every file in its place, the private
# libraries and the PNG recompressor found through the programs' own folder,
# nothing from the build tree. Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install"
}

for f in bin/vesk bin/vesk-gui bin/ect \
  share/applications/vesk-gui.desktop share/metainfo/vesk-gui.metainfo.xml \
  share/icons/hicolor/scalable/apps/vesk-gui.svg \
  share/man/man1/vesk.1 share/man/man1/vesk-gui.1 \
  share/bash-completion/completions/vesk; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
for p in vesk vesk-gui ect; do [ -x "$prefix/bin/$p" ] || fail "bin/$p is not executable"; done
# Only the programs on PATH: libraries stay in their private folder.
extra=$(find "$prefix/bin" -mindepth 1 ! -name vesk ! -name vesk-gui ! -name ect)
[ -z "$extra" ] || fail "bin/ holds more than the programs: $extra"

# The bitmap icons are PNGs of their folder's size (width and height are
# bytes 16-23 of the file, big-endian).
for s in 16 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${s}x${s}/apps/vesk-gui.png
  [ -f "$png" ] || fail "missing the ${s}x${s} icon"
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [ "$w $h" = "$s $s" ] || fail "the ${s}x${s} icon is ${w}x${h}"
done

glue=$(find "$prefix" -path '*/vesk/libvesk_glue.so' | head -1)
[ -n "$glue" ] || fail "the native layer is not installed in a private lib/.../vesk folder"
if ldd "$glue" | grep -q "not found"; then
  ldd "$glue" >&2
  fail "the native layer's libraries are not all found"
fi

# From here on nothing may come from the build tree or the caller's PATH.
export PATH=/usr/bin:/bin
unset VESK_PNG_ADVANCED
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

"$prefix/bin/vesk" --version | grep -qx "vesk [0-9.]*" || fail "vesk --version"
"$prefix/bin/vesk" formats >"$work/formats.txt" 2>&1 || {
  cat "$work/formats.txt" >&2
  fail "vesk formats (the imaging library did not load)"
}
grep -q "^JPEG " "$work/formats.txt" || fail "vesk formats lists no JPEG"

# The advanced compressor is required here, so this fails unless the
# installed ect beside the program was found and ran.
mkdir "$work/out"
"$prefix/bin/vesk" optimize --format png --png-compressor advanced --out "$work/out" \
  "$prefix/share/icons/hicolor/32x32/apps/vesk-gui.png" >"$work/optimize.txt" 2>&1 || {
  cat "$work/optimize.txt" >&2
  fail "vesk optimize with the installed PNG recompressor"
}
[ -s "$work/out/vesk-gui.png" ] || fail "vesk optimize wrote no PNG"

export QT_QPA_PLATFORM=offscreen
"$prefix/bin/vesk-gui" --version | grep -qx "vesk-gui [0-9.]*" || fail "vesk-gui --version"
# The whole start-up, window shown, then out: the imaging library, the
# resources and the toolkit all load from the installed layout.
VESK_QUIT_WHEN_SHOWN=1 timeout 60 "$prefix/bin/vesk-gui" >"$work/gui.txt" 2>&1 || {
  cat "$work/gui.txt" >&2
  fail "vesk-gui did not start and quit"
}
echo "installed layout: 1 passed, 0 failed"
