#!/usr/bin/env bash
# Registers the built Mirvanto for the current user as the handler of its
# "com.trundix.mirvanto://" links (the sign-in and password-reset callbacks),
# so `xdg-open 'com.trundix.mirvanto://login-callback/?code=...'` reaches it.
#
#   scripts/register-url-handler.sh [path/to/mirvanto]
#
# The default is the build tree's build/host/mirvanto. Run as the desktop
# user, not as root: the entry goes to that user's applications folder.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$repo/build/host/mirvanto}"
desktop_id="com.trundix.mirvanto.desktop"
scheme_type="x-scheme-handler/com.trundix.mirvanto"

if [ ! -x "$exe" ]; then
  echo "register-url-handler: no executable at $exe (build first, or pass its path)" >&2
  exit 1
fi
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"
case "$exe" in
  *[[:space:]\"\'\\\`\$%\|\&]*)
    # The Exec key would need quoting rules of its own for these characters.
    echo "register-url-handler: the path $exe holds characters a desktop entry cannot carry unquoted" >&2
    exit 1
    ;;
esac

apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
target="$apps/$desktop_id"
tmp="$(mktemp "$apps/.${desktop_id}.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
sed "s|@MIRVANTO_EXEC@|$exe|" "$repo/packaging/$desktop_id" >"$tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$target"
trap - EXIT

if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$target"
fi
xdg-mime default "$desktop_id" "$scheme_type"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$apps"
else
  echo "register-url-handler: update-desktop-database not found (package desktop-file-utils); xdg-mime's entry is enough for xdg-open" >&2
fi
echo "Registered $target for $scheme_type ($(xdg-mime query default "$scheme_type"))"
