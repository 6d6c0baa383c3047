#!/usr/bin/env bash
# Usage: install-packages.sh GROUP...
# Installs those packages of the given groups in packages.txt that this machine lacks.
set -euo pipefail

have() { command -v "$1" >/dev/null; }
installed() { [[ $(dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null) == installed* ]]; }

missing=()
while read -r group packages; do
    [[ -n $group && " $* " == *" $group "* ]] || continue
    for package in $packages; do
        installed "$package" || missing+=("$package")
    done
done <"${0%/*}/packages.txt"
((${#missing[@]} > 0)) || exit 0

give_up() {
    echo "These Debian packages are missing, and $1: ${missing[*]}" >&2
    exit 1
}
have apt-get || give_up "there is no apt to install them with"
as_root=()
if (($(id -u) != 0)); then
    have sudo || give_up "without sudo only root can install them"
    as_root=(sudo)
fi

echo "Installing missing packages: ${missing[*]}"
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=300)
# One unreachable source fails the update, though the others may have all that is needed.
"${apt[@]}" update || echo "Could not refresh every package list; trying with those at hand." >&2
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
