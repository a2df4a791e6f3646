#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a desktop finds there: the programs,
# the desktop entry (desktop-file-validate, its Exec, window class and MIME type), the MIME type
# of show files as GIO resolves it from the installed database, and the icon in every size; then
# builds the Debian package with CPack and checks its control data and contents with dpkg-deb.
# usage: tests/package/check_install.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
id=com.kestrova.timecode
mime=application/x-orvalis-project
class=Orvalis
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
# The value of KEY in the [Desktop Entry] group of FILE.
entry() { sed -n "s/^$2=//p" "$1" | head -n 1; }
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$1"; }

# ------------------------------------------------------------------ cmake --install, a prefix
# A space in the prefix: the entry's Exec must still name the program as one word.
prefix="$work/the prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  exit 1
}
for program in orvtime orvtime-headless; do
  [[ -x $prefix/bin/$program ]] || fail "bin/$program is not installed"
done
"$prefix/bin/orvtime" --version | grep -qx 'Orvalis [0-9.]*' || fail "the installed orvtime --version"

desktop="$prefix/share/applications/$id.desktop"
if [[ -f $desktop ]]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
  [[ $(entry "$desktop" Exec) == "\"$prefix/bin/orvtime\" %f" ]] ||
    fail "Exec is '$(entry "$desktop" Exec)', not the installed program with %f"
  [[ $(entry "$desktop" StartupWMClass) == "$class" ]] || fail "StartupWMClass is not $class"
  [[ ";$(entry "$desktop" MimeType)" == *";$mime;"* ]] || fail "MimeType lacks $mime"
  [[ $(entry "$desktop" Icon) == "$id" ]] || fail "Icon is not $id"
  for key in Name GenericName Comment Categories; do
    [[ -n $(entry "$desktop" "$key") ]] || fail "the entry has no $key"
  done
else
  fail "no desktop entry at share/applications/$id.desktop"
fi

# The MIME type as the desktop resolves it: from the database built out of the installed file.
cp -r "$prefix/share/mime" "$work/mime-db"
mkdir -p "$work/data" && mv "$work/mime-db" "$work/data/mime"
update-mime-database "$work/data/mime" >/dev/null 2>&1
printf '{"__format":"orvl"}\n' >"$work/Show.orvl"
cp "$work/Show.orvl" "$work/LOUD.ORVL"
for show in Show.orvl LOUD.ORVL; do
  type=$(XDG_DATA_HOME="$work/none" XDG_DATA_DIRS="$work/data" \
    gio info -a standard::content-type "$work/$show" | sed -n 's/^ *standard::content-type: //p')
  [[ $type == "$mime" ]] || fail "$show is of type '$type', not $mime"
done

hicolor="$prefix/share/icons/hicolor"
for pair in 32x32:32x32 128x128:128x128 128x128@2:256x256 256x256:256x256; do
  folder=${pair%%:*} size=${pair#*:}
  file="$hicolor/$folder/apps/$id.png"
  if [[ -f $file ]]; then
    [[ $(png_size "$file") == "$size" ]] || fail "$folder/apps/$id.png is $(png_size "$file")"
  else
    fail "no icon $folder/apps/$id.png"
  fi
done
python3 -c 'import sys, xml.etree.ElementTree as t; r=t.parse(sys.argv[1]).getroot(); sys.exit(0 if r.tag.endswith("svg") else 1)' \
  "$hicolor/scalable/apps/$id.svg" || fail "no scalable SVG icon"

# ------------------------------------------------------------------------- cpack -G DEB
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb=$(find "$work/package" -maxdepth 1 -name 'orvalis_*.deb' -print -quit)
if [[ -z $deb ]]; then
  fail "cpack made no orvalis_*.deb"
else
  info=$(dpkg-deb --info "$deb")
  depends=$(dpkg-deb --field "$deb" Depends)
  for library in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 librtaudio librtmidi libjack \
    libcpp-httplib libmdnsd zlib1g; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
  done
  [[ $(dpkg-deb --field "$deb" Package) == orvalis ]] || fail "the package is not named orvalis"
  grep -q '^ Version: [0-9]' <<<"$info" || fail "the package has no version"
  contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
  for path in ./usr/bin/orvtime ./usr/bin/orvtime-headless \
    "./usr/share/applications/$id.desktop" "./usr/share/mime/packages/$id.xml" \
    "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
    "./usr/share/icons/hicolor/32x32/apps/$id.png" \
    "./usr/share/icons/hicolor/128x128/apps/$id.png" \
    "./usr/share/icons/hicolor/128x128@2/apps/$id.png"; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
  done
  # Nothing of the build machine: no path outside /usr.
  if grep -v '^\./usr' <<<"$contents" | grep -qv '^\./$'; then
    fail "the package installs outside /usr: $(grep -v '^\./usr' <<<"$contents" | grep -v '^\./$' | head -n 3)"
  fi
  dpkg-deb -x "$deb" "$work/unpacked"
  [[ $(entry "$work/unpacked/usr/share/applications/$id.desktop" Exec) == "/usr/bin/orvtime %f" ]] ||
    fail "the package's entry runs '$(entry "$work/unpacked/usr/share/applications/$id.desktop" Exec)'"
fi

if ((failures)); then
  printf '%d check(s) failed\n' "$failures" >&2
  exit 1
fi
echo "install and package: all checks passed ($(basename "${deb:-none}"))"
