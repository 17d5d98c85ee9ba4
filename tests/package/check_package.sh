#!/usr/bin/env bash
# Run by the package tests: see CMakeLists.txt beside this file. The packages are built once for
# them by the build step (build_packages.sh: scripts/package into the build folder); each test
# checks one side of them:
#   build      scripts/package succeeded and says how to install; the five packages are there, and
#              every compiler call of their build had the distribution's flags
#   install    installed into a scratch root with dpkg --root, every program run from there the way
#              a user would, and removed again: the root must be left as it was
#   dev        a client built against the installed development package (CMake and pkg-config)
#   hardening  the hardening of every installed binary
set -euo pipefail
top=$1
built=$2
check=$3
work=$BUSLINK_TEST_TMP
out=$built/packages
root=$work/root
# dpkg and the compiler keep their scratch files here, not in the shared /tmp.
export TMPDIR=$work/scratch
mkdir -p "$TMPDIR"

fail() {
    echo "tst_debian_package ($check): $*" >&2
    exit 1
}

status=$(cat "$built/status" 2>/dev/null) ||
    fail "the packages were not built: build the tree first (its target debian_packages)"
if [ "$status" != 0 ]; then
    cat "$built/package.log" >&2
    fail "scripts/package failed"
fi
[ -f "$built/stamp" ] || fail "the package build did not finish"

version=$(cd "$top" && dpkg-parsechangelog -S Version)
mapfile -t debs < <(ls "$out"/*.deb)
names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$triplet
in_root=(dpkg --root="$root" --force-not-root --log=/dev/null)

check_build() {
    grep -q '^install: cd .* && \(sudo \)\?apt install \./' "$built/package.log" ||
        fail "scripts/package does not say how to install the packages"
    for want in libbuslink3 libbuslink-dev buslink remotepanel tqv318-sim; do
        [[ " ${names[*]} " == *" $want "* ]] || fail "no package $want among: ${names[*]}"
    done
    # Every compiler call of the package build had the distribution's flags.
    local compiles missing flag
    compiles=$(grep -E '/usr/bin/c\+\+ .* -o CMakeFiles/.* -c ' "$out/build.log" || true)
    [ -n "$compiles" ] || fail "the package build log shows no compiler call"
    for flag in -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Werror=format-security; do
        missing=$(grep -v -c -e " $flag " <<<"$compiles" || true)
        [ "$missing" -eq 0 ] || fail "$missing compiler calls of the package build lack $flag"
    done
    echo "tst_debian_package: ${names[*]} built with the distribution's flags"
}

# Into an empty scratch root. Qt and the C library come from the real system; the root holds
# only our packages.
install_packages() {
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    : >"$root/var/lib/dpkg/available"
    "${in_root[@]}" --force-depends -i "${debs[@]}" >"$work/dpkg.log" 2>&1 ||
        { cat "$work/dpkg.log" >&2; fail "dpkg could not install the packages"; }
}

# As a user runs them: no display, the library from the scratch root's library folder.
home=$work/home
ports=$work/ports
run() {
    env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" LD_LIBRARY_PATH="$libdir" \
        BUSLINK_PORTS_DIR="$ports" XDG_RUNTIME_DIR="$work" "$@"
}

check_install() {
    mkdir -p "$root/var/lib/dpkg"
    local before after left program ask said reply fifo sim
    before=$(cd "$root" && find . | grep -v '^\./var/lib/dpkg' | sort)
    install_packages
    [ -z "$(find "$root/var/lib/dpkg/info" -name '*.postinst' -o -name '*.prerm' -o -name '*.postrm' \
        -o -name '*.preinst')" ] || fail "a package has maintainer scripts: $(ls "$root/var/lib/dpkg/info")"
    grep -qx 'activate-noawait ldconfig' "$root/var/lib/dpkg/info/libbuslink3:"*.triggers ||
        grep -qx 'activate-noawait ldconfig' "$root/var/lib/dpkg/info/libbuslink3.triggers" ||
        fail "libbuslink3 has no ldconfig trigger"

    mkdir -p "$home" "$ports"
    for program in buslink-tool buslink remotepanel tqv318-sim; do
        [ -x "$root/usr/bin/$program" ] || fail "$program is not installed"
        said=$(run "$program" --version) || fail "$program --version failed"
        [ "$said" = "$program $version" ] || fail "$program --version says: $said"
        for ask in --help --help-all; do
            run "$program" "$ask" >"$work/help.txt" 2>&1 || fail "$program $ask failed: $(cat "$work/help.txt")"
            grep -q -- '--version' "$work/help.txt" || fail "$program $ask prints no options"
        done
        [ -z "$(ls -A "$home")" ] || fail "$program --help-all left files in the home: $(cd "$home" && find .)"
        zcat "$root/usr/share/man/man1/$program.1.gz" | grep -q "^\.TH" || fail "no manual page for $program"
    done

    # The simulator and the tool from the packages talk to each other.
    fifo=$work/sim.in
    mkfifo "$fifo"
    run tqv318-sim --port 2 <"$fifo" >"$work/sim.out" 2>"$work/sim.err" &
    sim=$!
    exec 3>"$fifo"
    trap 'exec 3>&-; wait "$sim" 2>/dev/null || true' EXIT
    for _ in $(seq 400); do
        grep -q 'COM2' "$work/sim.out" 2>/dev/null && break
        kill -0 "$sim" 2>/dev/null || fail "tqv318-sim ended: $(cat "$work/sim.err")"
        sleep 0.05
    done
    grep -q 'COM2' "$work/sim.out" || fail "tqv318-sim did not say it is ready"
    reply=$(run buslink-tool -p 2 enquire 01M100) || fail "buslink-tool could not enquire: $reply"
    [[ $reply == *2x16* ]] || fail "buslink-tool got: $reply"
    exec 3>&-
    wait "$sim" || fail "tqv318-sim did not end cleanly at the end of its input"
    trap - EXIT

    grep -qx "Exec=/usr/bin/buslink" "$root/usr/share/dbus-1/services/org.tqv318.Buslink.service" ||
        fail "the D-Bus service file does not start /usr/bin/buslink"
    grep -qx "Exec=remotepanel" "$root/usr/share/applications/remotepanel.desktop" ||
        fail "the desktop file does not start remotepanel"

    "${in_root[@]}" --purge "${names[@]}" >>"$work/dpkg.log" 2>&1 ||
        { cat "$work/dpkg.log" >&2; fail "dpkg could not remove the packages"; }
    after=$(cd "$root" && find . | grep -v '^\./var/lib/dpkg' | sort)
    [ "$after" = "$before" ] || fail "removing the packages left: $(comm -13 <(echo "$before") <(echo "$after"))"
    left=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Status} ${Package}\n' 2>/dev/null |
        grep -v '^not-installed ' || true)
    [ -z "$left" ] || fail "dpkg still knows: $left"
    echo "tst_debian_package: ${names[*]} installed, run and removed"
}

# The development package on its own: the CMake package and pkg-config find the library.
check_dev() {
    local client=$work/client pc
    install_packages
    mkdir -p "$home" "$ports"
    cmake -S "$top/tests/install/client" -B "$client" -DCMAKE_PREFIX_PATH="$root/usr" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/client.log" 2>&1 ||
        { cat "$work/client.log" >&2; fail "the CMake package of libbuslink-dev does not configure"; }
    cmake --build "$client" >>"$work/client.log" 2>&1 ||
        { cat "$work/client.log" >&2; fail "a client of libbuslink-dev does not build"; }
    run "$client/client" >/dev/null || fail "the client of libbuslink-dev does not run"
    pc=$(PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$libdir/pkgconfig:/usr/lib/$triplet/pkgconfig:/usr/share/pkgconfig" \
        pkg-config --cflags --libs buslink) || fail "pkg-config does not know buslink"
    [[ $pc == *-lbuslink* && $pc != *..* ]] || fail "pkg-config --cflags --libs buslink says: $pc"
    echo "tst_debian_package: a client of libbuslink-dev built with CMake and found by pkg-config"
}

# Hardening of every installed binary. Debian 12's own start files carry no CET marking, so no
# program of this release can show control-flow protection; and a binary whose every call to a
# fortifiable function is proven safe at compile time shows no checked one (the build log shows
# FORTIFY was on).
check_hardening() {
    local f report
    command -v hardening-check >/dev/null ||
        { echo "tst_debian_package: hardening-check (devscripts) is missing; the binaries' hardening is not checked"; return; }
    install_packages
    while IFS= read -r -d '' f; do
        [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
        report=$(hardening-check --nocfprotection "$f") && continue
        if grep -q 'Fortify Source functions: no, only unprotected functions found' <<<"$report"; then
            hardening-check --nocfprotection --nofortify "$f" >/dev/null && continue
        fi
        fail "hardening-check: $report"
    done < <(find "$root/usr/bin" "$libdir" -type f -print0)
    echo "tst_debian_package: the installed binaries are hardened"
}

case $check in
build | install | dev | hardening) "check_$check" ;;
*) fail "no such check: $check" ;;
esac
rm -rf "$root" "$work/client"
