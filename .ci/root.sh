# Sourced by the CI scripts that work in a minimal Debian root of their own.
#   make_root SUITE DIR   debootstrap's minbase of SUITE (bookworm, trixie)
#                         into DIR, from this machine's Debian mirror
#   in_root DIR COMMAND   runs COMMAND (a bash script) as root inside DIR,
#                         with /proc, /dev and /sys mounted for it
#   unmount_root DIR      undoes every mount in_root made (their EXIT trap)
# They need root and debootstrap.

# The Debian archive this machine installs from, as its apt sources name it.
debian_mirror() {
    local mirror
    mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }')
    if [[ -z $mirror ]]; then
        mirror=$(cat /etc/apt/sources.list 2>/dev/null |
            awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }')
    fi
    [[ -n $mirror ]] || { echo "root.sh: no Debian mirror in /etc/apt/sources.list*" >&2; return 1; }
    echo "$mirror"
}

make_root() {
    local suite=$1 dir=$2 mirror
    command -v debootstrap >/dev/null ||
        { echo "root.sh: debootstrap is not installed (apt-get install debootstrap)" >&2; return 1; }
    mirror=$(debian_mirror)
    echo "root.sh: a minimal Debian $suite root in $dir, from $mirror"
    debootstrap --variant=minbase "$suite" "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 ||
        { tail -n 20 "$dir.debootstrap.log" >&2; return 1; }
    # The root resolves the mirror's name as this machine does.
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
}

unmount_root() {
    local dir mount
    # Never a prefix that every mount of this machine has.
    dir=$(realpath -e "$1" 2>/dev/null) || return 0
    [[ $dir != / ]] || return 1
    # The innermost first.
    for mount in $(awk -v dir="$dir" '$2 == dir || index($2, dir "/") == 1 { print $2 }' \
        /proc/self/mounts | sort -r); do
        umount -R -l "$mount" 2>/dev/null || true
    done
}

in_root() {
    local dir=$1
    shift
    mkdir -p "$dir/proc" "$dir/sys" "$dir/dev"
    mountpoint -q "$dir/proc" || mount -t proc proc "$dir/proc"
    mountpoint -q "$dir/sys" || mount -t sysfs sysfs "$dir/sys"
    # This machine's /dev with what is mounted under it (pts, shm); mounts
    # made under it in the root do not spread back to this machine.
    if ! mountpoint -q "$dir/dev"; then
        mount --rbind /dev "$dir/dev"
        mount --make-rslave "$dir/dev"
    fi
    # The certificates that this machine adds for node's TLS (its network's
    # own authority, where it has one), so that npm reaches the registry
    # from the root as it does from here.
    local extra=()
    if [[ -n ${NODE_EXTRA_CA_CERTS:-} && -f $NODE_EXTRA_CA_CERTS ]]; then
        mkdir -p "$dir/etc/ssl"
        cp "$NODE_EXTRA_CA_CERTS" "$dir/etc/ssl/node-extra-ca-certs.crt"
        extra+=(NODE_EXTRA_CA_CERTS=/etc/ssl/node-extra-ca-certs.crt)
    fi
    chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "${extra[@]}" bash -euo pipefail -c "$1" </dev/null
}
