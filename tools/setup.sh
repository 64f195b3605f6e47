#!/bin/sh
# Makes sure the Debian packages of the named groups of tools/packages.txt are installed, and
# installs the missing ones: through apt-get as root, else through sudo (asking for the
# password when there is a terminal to ask on, else only if sudo needs none). When all are
# there it costs one dpkg-query for the whole list and nothing else.
# usage: tools/setup.sh [--optional] GROUP...
#   Without --optional, packages it cannot install stop it (status 1) with their names, one a
#   line. With it, each is named with the command that adds it, and the caller goes on
#   without them (make bench leaves their rows out).
set -eu
list=$(dirname "$0")/packages.txt
optional=0
if [ "${1:-}" = --optional ]; then
    optional=1
    shift
fi
groups=" $* "
say() { printf 'setup: %s\n' "$*" >&2; }

# The packages of the groups asked for, each once, in the order of the list.
set -f
wanted=" "
seen=" "
group=
while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    for word in $line; do
        case $word in
        \[*\])
            group=${word#\[}
            group=${group%\]}
            seen="$seen$group "
            ;;
        *)
            case $groups in *" $group "*)
                case $wanted in *" $word "*) ;; *) wanted="$wanted$word " ;; esac
                ;;
            esac
            ;;
        esac
    done
done <"$list"
for g in $groups; do
    case $seen in *" $g "*) ;; *)
        say "no group '$g' in $list"
        exit 2
        ;;
    esac
done

if ! command -v dpkg-query >/dev/null 2>&1; then
    say "no dpkg-query here: the Debian packages of $list (groups $*) are not checked"
    exit 0
fi

# The wanted packages that dpkg does not have installed (an unknown name counts as missing).
missing_now() {
    installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' $wanted 2>/dev/null || true)
    missing=
    for p in $wanted; do
        case "
$installed
" in
        *"
installed $p
"*) ;;
        *) missing="$missing $p" ;;
        esac
    done
}
missing_now
[ -z "$missing" ] && exit 0

cannot() {
    if [ "$optional" = 1 ]; then
        for p in $missing; do
            say "not installed: $p (\`sudo apt-get install $p\` adds it; left out until then)"
        done
        exit 0
    fi
    say "$1; the missing packages are:"
    for p in $missing; do
        printf '%s\n' "$p" >&2
    done
    exit 1
}

command -v apt-get >/dev/null 2>&1 || cannot "no apt-get here to install them"
if [ "$(id -u)" = 0 ]; then
    sudo=
elif ! command -v sudo >/dev/null 2>&1; then
    cannot "not root and no sudo, so they cannot be installed"
elif (: </dev/tty) 2>/dev/null; then
    sudo=sudo
else
    sudo="sudo -n"
    $sudo true 2>/dev/null || cannot "sudo needs a password and there is no terminal to ask on"
fi

apt() {
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=300 "$@"
}
say "installing${missing} (the groups $* of $list)"
# The package lists are read again only when the install fails on them (none yet, or stale).
if ! apt install -y --no-install-recommends $missing; then
    say "reading the package lists again"
    apt update && apt install -y --no-install-recommends $missing ||
        cannot "apt-get could not install them"
fi
missing_now
[ -z "$missing" ] || cannot "apt-get left them uninstalled"
say "installed"
