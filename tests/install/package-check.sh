#!/usr/bin/env bash
# Checks the Debian package made from the build given as the first argument (as root, on a
# machine that may install it): its files and declared dependencies, then installs it with
# apt-get, runs the installed program's --version, validates the installed desktop entry and
# AppStream description and the manual page, and removes the package again.
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/package/corvisto_${version}_amd64.deb"
[ -f "$deb" ] || fail "no package $deb"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in ./usr/lib/corvisto/corvisto ./usr/lib/corvisto/libombrix.so ./usr/lib/corvisto/Fenwa_avcodec.so \
    ./usr/lib/corvisto/Fenwa_aac.so ./usr/lib/corvisto/config.ini ./usr/lib/corvisto/images/layout/1.png \
    ./usr/bin/corvisto ./usr/bin/corvisto-mediaserver ./usr/bin/corvisto-democourse \
    ./usr/share/applications/corvisto.desktop ./usr/share/icons/hicolor/48x48/apps/corvisto.png \
    ./usr/share/man/man1/corvisto.1.gz ./usr/share/metainfo/org.corvisto.Corvisto.metainfo.xml; do
  grep -qxF -- "$path" <<<"$contents" || fail "$deb holds no $path"
done
if grep -q '^\./usr/lib/corvisto/log' <<<"$contents"; then fail "$deb holds a log folder"; fi

# What the programs link (found by dpkg-shlibdeps) and what the plug-ins and the
# time-stretching filter load by name.
depends=$(dpkg-deb --field "$deb" Depends)
for package in libc6 libgtk-3-0 libsdl2-2.0-0 libcurl4 libavformat59 libavcodec59 libavutil57 libfaad2 libavfilter8; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$(realpath "$deb")" >/dev/null
[ "$(corvisto --version)" = "corvisto $version" ] || fail "corvisto --version says $(corvisto --version)"
desktop-file-validate /usr/share/applications/corvisto.desktop || fail "the installed desktop entry is not valid"
appstreamcli validate --no-net /usr/share/metainfo/org.corvisto.Corvisto.metainfo.xml >/dev/null ||
  fail "the installed AppStream description does not validate"
man -w corvisto >/dev/null || fail "man finds no corvisto(1)"
[ -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings corvisto 2>&1 >/dev/null)" ] || fail "corvisto(1) has warnings"
apt-get remove -y -qq -o DPkg::Lock::Timeout=300 corvisto >/dev/null
[ ! -e /usr/bin/corvisto ] && [ ! -e /usr/lib/corvisto/corvisto ] || fail "the removal left the program behind"
echo "package $deb installs, runs and removes cleanly"
