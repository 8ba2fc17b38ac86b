#!/usr/bin/env bash
# Writes the licence texts of what the program links and ships into one file beside it. Run by the build right
# after the program is linked, since only the link says which libraries it needs:
#   - for each shared library the executable names (its NEEDED entries, found where the dynamic linker finds
#     them), the copyright file of the Debian package that installed it;
#   - for each library the program opens itself at run time (--library SONAME, the native dialog add-on), the
#     copyright file of its package, found where the dynamic linker's cache puts that soname;
#   - for each further shipped file (--file PATH, the interface font), the copyright file of its package;
#   - for each library compiled in from its sources (--source NAME LICENCE_FILE), that licence.
# Usage: scripts/third_party_licenses.sh EXECUTABLE OUTPUT [--binary PATH]... [--library SONAME]...
#          [--file PATH]... [--source NAME LICENCE_FILE]...
# --binary names a further program file whose libraries count too (the window module the executable loads).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 EXECUTABLE OUTPUT [--binary PATH]... [--library SONAME]... [--file PATH]..." \
    "[--source NAME LICENCE_FILE]..." >&2
  exit 2
fi
exe=$1
out=$2
shift 2
binaries=("$exe")
libraries=()
files=()
source_names=()
source_licences=()
while [ $# -gt 0 ]; do
  case $1 in
    --binary)
      [ $# -ge 2 ] || { echo "$0: --binary needs a path" >&2; exit 2; }
      binaries+=("$2")
      shift 2 ;;
    --library)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "$0: --library needs a soname" >&2; exit 2; }
      libraries+=("$2")
      shift 2 ;;
    --file)
      [ $# -ge 2 ] || { echo "$0: --file needs a path" >&2; exit 2; }
      [ -n "$2" ] && files+=("$2")
      shift 2 ;;
    --source)
      [ $# -ge 3 ] || { echo "$0: --source needs a name and a licence file" >&2; exit 2; }
      source_names+=("$2")
      source_licences+=("$3")
      shift 3 ;;
    *)
      echo "$0: unknown argument $1" >&2
      exit 2 ;;
  esac
done

# The package that installed a file, "" when none did. With /usr merged, the linker may name a library by its
# /lib path while the package lists it under /usr/lib, or the other way round: each spelling is asked for.
package_of() {
  local path=$1 real candidates=() c owner
  real=$(readlink -f -- "$path" 2>/dev/null || true)
  for c in "$path" "$real"; do
    [ -n "$c" ] || continue
    candidates+=("$c")
    case $c in
      /usr/*) candidates+=("${c#/usr}") ;;
      /*) candidates+=("/usr$c") ;;
    esac
  done
  for c in "${candidates[@]}"; do
    # "pkg:arch, other: /path" -> the first package, without its architecture.
    owner=$(dpkg-query -S -- "$c" 2>/dev/null | head -n1 | sed -e 's/: .*//' -e 's/,.*//' -e 's/:.*//') || true
    if [ -n "$owner" ]; then
      echo "$owner"
      return
    fi
  done
}

# NEEDED entries of the program files (each library once), and where the dynamic linker finds each.
needed=()
declare -A lib_path=() seen=()
for bin in "${binaries[@]}"; do
  while read -r name; do
    [ -n "$name" ] && [ -z "${seen[$name]+set}" ] && { seen[$name]=1; needed+=("$name"); }
  done < <(LC_ALL=C readelf -d -- "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  while read -r name arrow path _; do
    [ "$arrow" = "=>" ] && [ -n "$path" ] && lib_path[$name]=$path
  done < <(LC_ALL=C ldd -- "$bin" 2>/dev/null || true)
done

# Libraries opened by soname at run time: where the dynamic linker's cache has them, as dlopen finds them
# (ldconfig lives in /sbin, off the PATH of a build that does not run as root).
ldconfig_bin=$(command -v ldconfig || echo /sbin/ldconfig)
for name in "${libraries[@]}"; do
  [ -z "${seen[$name]+set}" ] || continue
  seen[$name]=1
  needed+=("$name")
  path=$(LC_ALL=C "$ldconfig_bin" -p 2>/dev/null | awk -v n="$name" '$1 == n && $3 == "=>" { print $4; exit }' || true)
  [ -n "$path" ] && lib_path[$name]=$path
done

have_dpkg=0
command -v dpkg-query >/dev/null 2>&1 && have_dpkg=1

declare -A package_items=()
packages=()
unowned=()
add_item() { # package, what of it the program uses
  if [ -z "${package_items[$1]+set}" ]; then
    packages+=("$1")
    package_items[$1]=$2
  else
    package_items[$1]="${package_items[$1]}, $2"
  fi
}
for name in "${needed[@]}"; do
  path=${lib_path[$name]:-}
  pkg=""
  [ $have_dpkg = 1 ] && [ -n "$path" ] && pkg=$(package_of "$path")
  if [ -n "$pkg" ]; then
    add_item "$pkg" "$name"
  else
    unowned+=("$name${path:+ ($path)}")
  fi
done
for file in "${files[@]}"; do
  pkg=""
  [ $have_dpkg = 1 ] && [ -e "$file" ] && pkg=$(package_of "$file")
  if [ -n "$pkg" ]; then
    add_item "$pkg" "$(basename -- "$file")"
  else
    unowned+=("$file")
  fi
done

rule='================================================================================'
tmp="$out.tmp.$$"
trap 'rm -f "$tmp"' EXIT
{
  echo "Third-party licences of Vesk"
  echo
  echo "Vesk uses the libraries and the font below. Each is named with the files of it that Vesk uses, followed"
  echo "by its licence: for a library compiled into the program, the licence that comes with its sources; for a"
  echo "Debian package, the package's copyright file (/usr/share/doc/PACKAGE/copyright)."
  echo
  for i in "${!source_names[@]}"; do
    echo "  ${source_names[$i]} (compiled into the program)"
  done
  for pkg in "${packages[@]}"; do
    echo "  Debian package $pkg: ${package_items[$pkg]}"
  done
  for item in "${unowned[@]}"; do
    echo "  $item: installed by no Debian package; see its own distribution for its licence"
  done
  for i in "${!source_names[@]}"; do
    echo
    echo "$rule"
    echo "${source_names[$i]} (compiled into the program)"
    echo "$rule"
    echo
    if [ -r "${source_licences[$i]}" ]; then
      cat -- "${source_licences[$i]}"
    else
      echo "(licence file ${source_licences[$i]} was not found at build time)"
    fi
  done
  for pkg in "${packages[@]}"; do
    echo
    echo "$rule"
    echo "Debian package $pkg: ${package_items[$pkg]}"
    echo "$rule"
    echo
    if [ -r "/usr/share/doc/$pkg/copyright" ]; then
      cat -- "/usr/share/doc/$pkg/copyright"
    else
      echo "(the package has no /usr/share/doc/$pkg/copyright on the build machine)"
    fi
  done
} > "$tmp"
mv -f -- "$tmp" "$out"
trap - EXIT
