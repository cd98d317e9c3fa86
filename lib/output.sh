# shellcheck shell=bash
# Sourced by the scripts that write an output folder made from input files
# and folders (the apt and dnf repositories, the distcheck's work folder):
# how such a script takes its OUT so that nothing there before is lost.
#   output_apart OUT INPUT...  refuses an OUT that is, holds or lies inside
#       one of the INPUTs (each must exist); sets output_path, OUT's
#       absolute path
#   output_check OUT MARK INPUT...  output_apart, and refuses an OUT that
#       is not a folder, that is or holds a mount point, or that holds
#       files but not MARK, the path that only this script's own output
#       holds (OUT is then not one it made)
#   output_stage    makes output_new, a new folder beside OUT, on its file
#       system, for the new tree: the replacement is then a rename
#   output_replace  puts output_new in OUT's place; the older OUT is moved
#       aside first and removed only once the new one stands in its place,
#       and put back when the new one cannot be
#   output_discard  for the caller's EXIT trap: removes output_new, and puts
#       an older OUT set aside back when the new one is not in its place
# Each function returns 1 on a fault, saying why on standard error as
# "NAME: ..." (report_name, as lib/report.sh).
# May change: OUT, and the folders .OUT.new.XXXXXX and .OUT.old.XXXXXX that
# it makes beside OUT, and removes.
declare -F complain >/dev/null || source "$(dirname "${BASH_SOURCE[0]}")/report.sh"

output_path="" output_new="" output_old=""

output_apart() {
    local out=$1 input resolved
    shift
    output_path=$(realpath -m -- "$out") || complain "cannot resolve $out" || return 1
    for input in "$@"; do
        resolved=$(realpath -e -- "$input" 2>/dev/null) || complain "no input $input" || return 1
        if [[ $output_path == "$resolved" ]]; then
            complain "$out is the input $input: name a new folder for the output" || return 1
        elif [[ $output_path == / || $resolved == "$output_path"/* ]]; then
            complain "$out holds the input $input: name a new folder for the output" || return 1
        elif [[ $output_path == "$resolved"/* ]]; then
            complain "$out lies inside the input $input: name a new folder for the output" || return 1
        fi
    done
}

output_check() {
    local out=$1 mark=$2 mounts
    shift 2
    output_apart "$out" "$@" || return 1
    [[ -e $output_path || -L $output_path ]] || return 0
    [[ -d $output_path ]] || complain "$out is not a folder" || return 1
    # A mount point cannot be renamed, and a removal must not reach through
    # one into another file system.
    mounts=$(awk -v dir="$output_path" '$2 == dir || index($2, dir "/") == 1 { print $2 }' /proc/self/mounts)
    [[ -z $mounts ]] ||
        complain "$out is or holds a mount point (${mounts//$'\n'/, }): name a new folder inside it" || return 1
    if [[ -n $(find "$output_path" -mindepth 1 -maxdepth 1 -print -quit) && ! -e $output_path/$mark ]]; then
        complain "$out holds files but no $mark, so it is not an output of ${report_name:-$0}: name a new or empty folder" ||
            return 1
    fi
}

output_stage() {
    local parent=${output_path%/*}
    [[ -n $output_path ]] || complain "output_stage before output_check" || return 1
    mkdir -p -- "${parent:-/}" || complain "cannot make the folder ${parent:-/}" || return 1
    output_new=$(mktemp -d -- "${parent}/.${output_path##*/}.new.XXXXXX") ||
        complain "cannot make a folder in ${parent:-/}" || return 1
    # mktemp makes it 0700; the output is for others to read, as the umask says.
    chmod "$(printf '%o' $((0777 & ~8#$(umask))))" "$output_new"
}

output_replace() {
    local parent=${output_path%/*}
    [[ -n $output_new ]] || complain "output_replace before output_stage" || return 1
    if [[ -e $output_path ]]; then
        output_old=$(mktemp -d -- "${parent}/.${output_path##*/}.old.XXXXXX") &&
            mv -T -- "$output_path" "$output_old/tree" ||
            complain "cannot move the older $output_path aside" || return 1
    fi
    if ! mv -T -- "$output_new" "$output_path"; then
        [[ -z $output_old ]] || mv -T -- "$output_old/tree" "$output_path"
        complain "cannot put the new tree in place of $output_path" || return 1
    fi
    output_new=""
    if [[ -n $output_old ]]; then
        rm -rf --one-file-system -- "$output_old" || complain "cannot remove the older tree in $output_old" || return 1
        output_old=""
    fi
}

output_discard() {
    if [[ -n $output_new ]]; then
        chmod -R u+w -- "$output_new" 2>/dev/null || true
        rm -rf --one-file-system -- "$output_new"
    fi
    if [[ -n $output_old && -e $output_old/tree && ! -e $output_path ]]; then
        mv -T -- "$output_old/tree" "$output_path"
    fi
    if [[ -n $output_old && ! -e $output_old/tree ]]; then
        rm -rf --one-file-system -- "$output_old"
    fi
    output_new="" output_old=""
}
