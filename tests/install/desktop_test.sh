#!/usr/bin/env bash
# The files a desktop reads beside the programs: the launcher entry and the
# software centre's description pass their validators, the launcher claims
# only image types the program opens, and the manual pages and the shell
# completion know every option each command's --help lists.
# Usage: desktop_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2
res=$src/resources
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=$((failed + 1))
}
for tool in desktop-file-validate appstreamcli groff; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is missing (scripts/setup installs it)" >&2
    exit 1
  }
done

desktop-file-validate "$res/desktop/vesk-gui.desktop" || fail "desktop-file-validate"
# The component id is the desktop file's name, which the program sets at
# start-up; a reverse-DNS id would need a domain the project does not have.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
  "$res/desktop/vesk-gui.metainfo.xml" >/dev/null || {
  appstreamcli validate --no-net "$res/desktop/vesk-gui.metainfo.xml" >&2 || true
  fail "appstreamcli validate"
}

# Each MIME type of the launcher names a format `vesk formats` lists.
formats=$("$bin/vesk" formats)
mimes=$(sed -n 's/^MimeType=//p' "$res/desktop/vesk-gui.desktop" | tr ';' ' ')
for mime in $mimes; do
  case $mime in
  image/jpeg) name=JPEG ;;
  image/png) name=PNG ;;
  image/webp) name=WEBP ;;
  image/gif) name=GIF ;;
  image/tiff) name=TIFF ;;
  image/avif) name=AVIF ;;
  image/heif | image/heic) name=HEIF ;;
  image/jxl) name=JXL ;;
  image/bmp) name=BMP ;;
  *) name="?$mime" ;;
  esac
  grep -q "^$name " <<<"$formats" || fail "the launcher offers $mime, which the program does not open"
done

for page in vesk.1 vesk-gui.1; do
  warnings=$(groff -man -ww -z "$res/man/$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

# The options a --help text names: words starting with a dash and a letter.
options_in() { { grep -oE '(^|[ ,(])--?[a-z][a-z0-9-]*' || true; } | sed 's/^[ ,(]//' | sort -u; }
man_vesk=$(sed 's/\\-/-/g' "$res/man/vesk.1")
man_gui=$(sed 's/\\-/-/g' "$res/man/vesk-gui.1")

# What the completion offers after `vesk COMMAND -`.
completed() {
  bash -c 'source "$1"; COMP_WORDS=(vesk "$2" -); COMP_CWORD=2; _vesk; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$res/completion/vesk" "$1" | sort -u
}

for cmd in formats inspect optimize score strip; do
  help=$("$bin/vesk" "$cmd" --help | options_in)
  offered=$(completed "$cmd")
  for opt in $help; do
    grep -qxF -- "$opt" <<<"$offered" || fail "completion of vesk $cmd lacks $opt"
    grep -qF -- "$opt" <<<"$man_vesk" || fail "vesk.1 lacks $opt of vesk $cmd"
  done
  for opt in $offered; do
    [ "$opt" = --help ] || grep -qxF -- "$opt" <<<"$help" || fail "completion of vesk $cmd offers $opt, not in its --help"
  done
done
commands=$(bash -c 'source "$1"; COMP_WORDS=(vesk ""); COMP_CWORD=1; _vesk; printf "%s\n" "${COMPREPLY[@]}"' _ "$res/completion/vesk" | grep -v '^-' | sort)
listed=$("$bin/vesk" --help | sed -n 's/^  \([a-z][a-z]*\)  .*/\1/p' | sort)
[ "$commands" = "$listed" ] || fail "completion's commands ($(echo $commands)) are not vesk's ($(echo $listed))"

for opt in $(QT_QPA_PLATFORM=offscreen "$bin/vesk-gui" --help | options_in) --version; do
  # Qt's own options are the toolkit's to document.
  case $opt in -platform | -style) continue ;; esac
  grep -qF -- "$opt" <<<"$man_gui" || fail "vesk-gui.1 lacks $opt"
done

if ((failed)); then
  echo "desktop files: 0 passed, $failed failed"
  exit 1
fi
echo "desktop files: 1 passed, 0 failed"
