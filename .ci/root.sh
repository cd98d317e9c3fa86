# shellcheck shell=bash
# Sourced by the CI scripts that work in a minimal Debian root of their own.
#   root_suites               the suites a root is made of: this machine's
#                             release, and the mirror's stable
#   make_root SUITE TARBALL   mmdebstrap's minbase of SUITE, from this
#                             machine's Debian mirror, as a tarball
#   unpack_root TARBALL DIR   the root of TARBALL in DIR, DIR made anew
#   in_root DIR SCRIPT        runs the bash SCRIPT as root inside DIR, in
#                             mount and PID namespaces of its own
#   remove_root DIR           removes DIR, once nothing is mounted there
#   root_names TARBALL        the names of the Debian release of the root in
#                             TARBALL, one a line: its code name, as its
#                             os-release gives it, and each suite its apt
#                             sources name ("stable" for a root made so)
# Every mount is made inside a namespace that in_root makes for it, and ends
# with it: nothing is ever mounted in this machine's namespace, so nothing
# stays mounted when a run is killed, and a removal cannot reach through a
# mount into this machine's /dev, /proc or /sys. They need root.
# May change: the tarball and the folder they are given, nothing else.
# Its failures say why as lib/report.sh says it (complain).
declare -F complain >/dev/null || source "$(dirname "${BASH_SOURCE[0]}")/../lib/report.sh"

# The Debian archive this machine installs from, as its apt sources name it.
debian_mirror() {
    local mirror
    mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }')
    if [[ -z $mirror ]]; then
        mirror=$(cat /etc/apt/sources.list 2>/dev/null |
            awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }')
    fi
    [[ -n $mirror ]] || { complain "no Debian mirror in /etc/apt/sources.list*"; return 1; }
    echo "$mirror"
}

# This machine's release, by its code name, then the mirror's current
# stable release, by the suite's name.
root_suites() {
    local codename
    # shellcheck source=/dev/null
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [[ -n $codename ]] || { complain "/etc/os-release names no VERSION_CODENAME"; return 1; }
    printf '%s\n' "$codename" stable
}

root_names() {
    local codename
    codename=$(tar -xzOf "$1" ./usr/lib/os-release 2>/dev/null | sed -n 's/^VERSION_CODENAME=//p')
    [[ -n $codename ]] || { complain "$1 names no VERSION_CODENAME in /usr/lib/os-release"; return 1; }
    {
        echo "$codename"
        tar -xzOf "$1" --wildcards ./etc/apt/sources.list './etc/apt/sources.list.d/*' 2>/dev/null |
            awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i ~ /:\/\//) { print $(i + 1); break } }
                $1 == "Suites:" { for (i = 2; i <= NF; i++) print $i }' || true
    } | awk '!seen[$0]++'
}

make_root() {
    local suite=$1 tarball=$2 mirror
    command -v mmdebstrap >/dev/null ||
        { complain "mmdebstrap is not installed (apt-get install mmdebstrap)"; return 1; }
    mirror=$(debian_mirror)
    note "a minimal Debian $suite root in $tarball, from $mirror"
    mkdir -p "$(dirname "$tarball")"
    rm -f "$tarball"
    mmdebstrap --quiet --mode=unshare --variant=minbase "$suite" "$tarball.new.tar.gz" "$mirror" ||
        { rm -f "$tarball.new.tar.gz" && return 1; }
    mv "$tarball.new.tar.gz" "$tarball"
}

# Mounts left under DIR in this namespace, one a line.
mounts_under() {
    awk -v dir="$1" '$2 == dir || index($2, dir "/") == 1 { print $2 }' /proc/self/mounts
}

remove_root() {
    local dir left
    dir=$(realpath -e "$1" 2>/dev/null) || return 0
    [[ $dir != / ]] || { complain "will not remove /"; return 1; }
    left=$(mounts_under "$dir")
    if [[ -n $left ]]; then
        complain "not removing $dir, where something is mounted: $left"
        return 1
    fi
    rm -rf --one-file-system "$dir"
}

unpack_root() {
    local tarball=$1 dir=$2
    [[ -f $tarball ]] || { complain "no root tarball $tarball"; return 1; }
    remove_root "$dir"
    mkdir -p "$dir"
    tar -C "$dir" -xzf "$tarball"
    # The root resolves the mirror's name as this machine does.
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
    # A root lives for one check and is removed after it, whatever happens:
    # dpkg need not sync every file it unpacks to the disk, which halves
    # the time an install takes.
    echo force-unsafe-io >"$dir/etc/dpkg/dpkg.cfg.d/ci-unsafe-io"
}

in_root() {
    local dir extra=()
    dir=$(realpath -e "$1") || return 1
    # The certificates that this machine adds for node's TLS (its network's
    # own authority, where it has one), so that npm reaches the registry
    # from the root as it does from here.
    if [[ -n ${NODE_EXTRA_CA_CERTS:-} && -f $NODE_EXTRA_CA_CERTS ]]; then
        mkdir -p "$dir/etc/ssl"
        cp "$NODE_EXTRA_CA_CERTS" "$dir/etc/ssl/node-extra-ca-certs.crt"
        extra+=(NODE_EXTRA_CA_CERTS=/etc/ssl/node-extra-ca-certs.crt)
    fi
    # --kill-child: when this ends, however it ends, so does everything in
    # the PID namespace, and with its last process the mount namespace.
    unshare --mount --propagation private --pid --fork --kill-child -- bash -euo pipefail -c '
        dir=$1 host=$2 report_name=$3
        eval "$4"
        shift 4
        [[ $(readlink /proc/self/ns/mnt) != "$host" ]] ||
            fail "refusing to mount in this machine'\''s own mount namespace"
        mkdir -p "$dir/proc" "$dir/sys" "$dir/dev"
        mount -t proc proc "$dir/proc"
        mount -t sysfs sysfs "$dir/sys"
        mount --rbind /dev "$dir/dev"
        exec chroot "$dir" "$@"' - "$dir" "$(readlink /proc/self/ns/mnt)" "${report_name:-$0}" "$(declare -f warn fail)" \
        /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive CI="${CI:-}" "${extra[@]}" bash -euo pipefail -c "$2" </dev/null
}
