#!/usr/bin/env bash
# The two .deb files as an office installs them: packed from the binaries the build made,
# installed with apt-get into a clean minimal Debian 12 root (mmdebstrap --variant=minbase, from
# the sources apt uses on this machine), which pulls the runtime dependencies. First zpack-cli
# alone, as on a server:
#   install-cli     apt-get installs zpack-cli; no Qt package and no development package comes
#                   with it (dpkg's list in the root), and ldd finds no Qt library in the program;
#   then, as a new normal user:
#   version         zpack-cli --version names the project's version;
#   cli             zpack-cli builds a package from a scan and two request files with Cyrillic
#                   names, and zpack-cli --verify finds it good;
#   man-cli         man -w finds zpack-cli(1), in English and in Russian;
# then the window:
#   install-window  apt-get installs zpack beside it, no development package with it;
#   window          zpack starts on this machine's Xvfb (reached through its abstract socket),
#                   its window appears (found by its caption; window.png is kept here) with the
#                   xcb and SVG plugins loaded, and Alt+F4 ends it with status 0;
#   man-window      man -w finds zpack(1), in English and in Russian;
#   validate        desktop-file-validate and appstreamcli validate pass on the installed files;
#   remove          dpkg -r zpack leaves zpack-cli working, dpkg -r zpack-cli after it; no file
#                   of either package is left behind.
# A failure names its step. Downloaded .debs are kept in ARTEFACTS/apt-cache for the next run.
#   InstallTest.sh CPACK BUILD_DIR VERSION ARTEFACTS
# Exit 77 (skipped) when not run as root, which building the root needs.
set -uo pipefail

if [ "${1:-}" = --step ]; then
    in_hook=1
    shift
fi

# Notes a step that begins, with its start, in a list that the hooks share with this script.
begin() {
    step=$1
    echo "$1 $(date +%s)" >>"$ZPACK_STEPS/begun"
    echo "step $1" >&2
}
fail() {
    echo "FAIL: step $step: $*" | tee -a "$ZPACK_STEPS/failure" >&2
    exit 1
}

if [ -z "${in_hook:-}" ]; then
    cpack=$1 build=$2 version=$3 artefacts=$4
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIP: building the Debian root needs root"
        exit 77
    fi
    for tool in mmdebstrap Xvfb xdotool import desktop-file-validate appstreamcli; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAIL: $tool is not installed (scripts/install-deps installs it)"
            exit 1
        fi
    done

    mkdir -p "$artefacts/apt-cache"
    rm -rf "$artefacts/packages" "$artefacts/steps" "$artefacts"/*.log "$artefacts"/*.list "$artefacts/window.png"
    export ZPACK_STEPS=$artefacts/steps
    mkdir -p "$ZPACK_STEPS"
    started=$(date +%s)
    report_times() {
        local name start prev= prev_start=
        echo "times (seconds):"
        while read -r name start; do
            [ -n "$prev" ] && echo "  $prev $((start - prev_start))"
            prev=$name prev_start=$start
        done <"$ZPACK_STEPS/begun"
        echo "  $prev $(($(date +%s) - prev_start))"
        echo "  total $(($(date +%s) - started))"
    }
    trap report_times EXIT

    # 1. The .deb files, from the binaries already built.
    begin package
    "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$artefacts/packages" >"$artefacts/cpack.log" 2>&1 ||
        { cat "$artefacts/cpack.log"; fail "cpack failed"; }
    for name in zpack-cli zpack; do
        [ -f "$artefacts/packages/${name}_${version}_amd64.deb" ] ||
            { cat "$artefacts/cpack.log"; fail "no ${name}_${version}_amd64.deb"; }
    done
    export ZPACK_CLI_DEB=$artefacts/packages/zpack-cli_${version}_amd64.deb
    export ZPACK_WINDOW_DEB=$artefacts/packages/zpack_${version}_amd64.deb
    export ZPACK_VERSION=$version ZPACK_ARTEFACTS=$artefacts

    # The display the program in the root will use: Xvfb on this machine, which listens on an
    # abstract socket, reachable from the root as it shares the network namespace.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$artefacts/display" 2>"$artefacts/xvfb.log" &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null; report_times' EXIT
    for _ in $(seq 100); do
        [ -s "$artefacts/display" ] && break
        sleep 0.1
    done
    [ -s "$artefacts/display" ] || { cat "$artefacts/xvfb.log"; fail "Xvfb did not start"; }
    export DISPLAY=":$(head -n1 "$artefacts/display")"

    # 2. The root and every step in it, as hooks of mmdebstrap, which mounts /proc and /dev
    # for them and removes the root however they end. It is made in memory when there is
    # room: on a disk, unpacking and removing it take several times longer. What apt
    # downloaded is kept once both packages are in, before the window's steps.
    begin root
    root_tmp=$build
    [ -w /dev/shm ] && root_tmp=/dev/shm
    sources=(/etc/apt/sources.list.d/*.sources)
    [ -e "${sources[0]}" ] || fail "no /etc/apt/sources.list.d/*.sources to take the registry from"
    self=$(realpath "$0")
    cd "$artefacts" || fail "no folder $artefacts"
    TMPDIR=$root_tmp mmdebstrap --variant=minbase --include=man-db --dpkgopt=force-unsafe-io \
        --skip=essential/unlink \
        --setup-hook='mkdir -p "$1"/var/cache/apt/archives' \
        --setup-hook='sync-in apt-cache /var/cache/apt/archives/' \
        --customize-hook="\"$self\" --step cli \"\$1\"" \
        --customize-hook="\"$self\" --step install-window \"\$1\"" \
        --customize-hook='sync-out /var/cache/apt/archives apt-cache' \
        --customize-hook="\"$self\" --step window \"\$1\"" \
        bookworm /dev/null "${sources[@]}" >"$artefacts/mmdebstrap.log" 2>&1
    status=$?
    # A failing hook has said which step broke; else the root itself could not be made.
    if [ -s "$ZPACK_STEPS/failure" ]; then
        cat "$ZPACK_STEPS/failure"
        exit 1
    fi
    if [ $status -ne 0 ]; then
        tail -n 30 "$artefacts/mmdebstrap.log" >&2
        fail "mmdebstrap ended with status $status (log: $artefacts/mmdebstrap.log)"
    fi
    last=$(tail -n1 "$ZPACK_STEPS/begun" | cut -d' ' -f1)
    [ "$last" = remove ] || fail "the steps in the root did not all run (log: $artefacts/mmdebstrap.log)"
    echo "PASS"
    exit 0
fi

# The steps in the root, run by mmdebstrap as its hooks: --step PART ROOT, for the parts cli,
# install-window and window in this order.
part=$1 root=$2
user=clerk
home=/home/$user
# Runs a command in the root as the new user, with a plain environment.
as_user() {
    chroot --userspec=$user:$user "$root" env -i HOME=$home PATH=/usr/bin:/bin LANG=C.UTF-8 USER=$user \
        "$@"
}
packages_in_root() {
    chroot "$root" dpkg-query -W -f='${Package}\n' | sort
}

# Installs the .deb file DEB with apt-get (its log: apt-install-NAME.log) and writes the
# packages that came with it, the package itself among them, into NAME-brought.list.
apt_install() {
    local deb=$1 name=$2 before dev log=$ZPACK_ARTEFACTS/apt-install-$2.log
    before=$(packages_in_root)
    cp "$deb" "$root/tmp/" || fail "cannot copy $deb into the root"
    deb=/tmp/$(basename "$deb")
    chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" \
        >"$log" 2>&1 || { tail -n 30 "$log" >&2; fail "apt-get install $deb failed"; }
    rm -f "$root$deb"
    comm -13 <(echo "$before") <(packages_in_root) >"$ZPACK_ARTEFACTS/$name-brought.list"
    grep -qx "$name" "$ZPACK_ARTEFACTS/$name-brought.list" || fail "$name is not installed"
    # What apt brought must run the programs; a development package among it would mean a
    # wrong dependency.
    dev=$(grep -- '-dev$' "$ZPACK_ARTEFACTS/$name-brought.list")
    [ -z "$dev" ] || fail "development packages installed: $(echo $dev)"
}

# zpack-cli alone, as on a server.
part_cli() {
    local out verdict name qt docs
    begin install-cli
    apt_install "$ZPACK_CLI_DEB" zpack-cli
    [ ! -e "$root/usr/bin/zpack" ] || fail "zpack-cli brought the window program /usr/bin/zpack"
    # Neither the command nor anything in the root may be Qt.
    qt=$(packages_in_root | grep -E '^(lib)?qt')
    [ -z "$qt" ] || fail "Qt packages came with zpack-cli: $(echo $qt)"
    out=$(chroot "$root" ldd /usr/bin/zpack-cli 2>&1) || fail "ldd /usr/bin/zpack-cli failed: $out"
    grep -qi qt <<<"$out" && fail "zpack-cli links Qt: $out"

    begin user
    chroot "$root" useradd --create-home --shell /bin/sh $user || fail "useradd failed"

    begin version
    out=$(as_user zpack-cli --version 2>&1) || fail "zpack-cli --version failed: $out"
    [ "$out" = "zpack-cli $ZPACK_VERSION" ] ||
        fail "zpack-cli --version said \"$out\", not \"zpack-cli $ZPACK_VERSION\""

    begin cli
    docs=$home/документы
    as_user mkdir "$docs" || fail "mkdir $docs"
    head -c 300000 /dev/urandom >"$root$docs/скан договора.pdf"
    # One real Excel 97-2003 workbook (written here by xlwt) and one text file under .xls,
    # of which the installed command warns on standard error (libgsf reads the workbook).
    /usr/bin/python3 -c 'import sys, xlwt; b = xlwt.Workbook(); b.add_sheet("1").write(0, 0, "заявка 1"); b.save(sys.argv[1])' \
        "$root$docs/заявка 1.xls" || fail "xlwt could not write a workbook"
    printf 'заявка 2\n' >"$root$docs/Заявка 2.xls"
    chroot "$root" chown -R $user:$user "$docs"
    local warned="«Заявка 2.xls»: Файл не похож на книгу Excel 97-2003: это текст"
    out=$(as_user zpack-cli --output "$docs/пакет" "$docs/скан договора.pdf" "$docs/заявка 1.xls" \
        "$docs/Заявка 2.xls" 2>"$ZPACK_STEPS/cli-stderr") || fail "zpack-cli did not build the package: $out $(cat "$ZPACK_STEPS/cli-stderr")"
    [ "$out" = "$docs/пакет.zip" ] || fail "zpack-cli printed \"$out\", not the saved path $docs/пакет.zip"
    [ "$(cat "$ZPACK_STEPS/cli-stderr")" = "$warned" ] ||
        fail "zpack-cli warned \"$(cat "$ZPACK_STEPS/cli-stderr")\", not \"$warned\""
    out=$(as_user zpack-cli --verify "$docs/пакет.zip" 2>&1) || fail "zpack-cli --verify found fault: $out"
    verdict=$(tail -n1 <<<"$out")
    [[ $verdict == "Пакет в порядке: 4 файла"* ]] || fail "zpack-cli --verify ended with \"$verdict\""
    grep -qxF "$warned" <<<"$out" || fail "zpack-cli --verify did not note the text request file: $out"
    for name in "скан договора.pdf" "заявка 1.xls" "Заявка 2.xls" FileList.xml; do
        grep -q "^$name " <<<"$out" || fail "the package lacks $name: $out"
    done

    begin man-cli
    expect_man zpack-cli
}

# man -w finds PAGE(1) in English and in Russian.
expect_man() {
    local page=$1 out
    out=$(as_user man -w "$page" 2>&1)
    [ "$out" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page said \"$out\""
    out=$(as_user man -L ru -w "$page" 2>&1)
    [ "$out" = "/usr/share/man/ru/man1/$page.1.gz" ] || fail "man -L ru -w $page said \"$out\""
}

part_install_window() {
    begin install-window
    apt_install "$ZPACK_WINDOW_DEB" zpack
}

part_window() {
    local caption program_pid window status plugin out metainfo package path left leftovers
    begin window
    caption='Формирование файла отправки заявок'
    chroot --userspec=$user:$user "$root" env -i HOME=$home PATH=/usr/bin:/bin LANG=C.UTF-8 USER=$user \
        DISPLAY="$DISPLAY" QT_DEBUG_PLUGINS=1 zpack >"$ZPACK_ARTEFACTS/window.log" 2>&1 &
    program_pid=$!
    # Searched again and again rather than once with --sync: xdotool quits on the X error of a
    # window that goes away while it looks at it, and Qt makes and drops some as it starts.
    window=
    for _ in $(seq 150); do
        window=$(xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n1)
        [ -n "$window" ] && break
        sleep 0.2
    done
    if [ -z "$window" ]; then
        kill $program_pid 2>/dev/null
        wait $program_pid 2>/dev/null
        grep -v '^qt\.core\.\|^ ' "$ZPACK_ARTEFACTS/window.log" | tail -n 20 >&2
        fail "no window \"$caption\" within 30 s (output: $ZPACK_ARTEFACTS/window.log)"
    fi
    sleep 1 # let it finish drawing
    import -window "$window" "$ZPACK_ARTEFACTS/window.png" || fail "no screenshot of the window"
    xdotool windowfocus --sync "$window" key --clearmodifiers alt+F4
    for _ in $(seq 100); do
        kill -0 $program_pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $program_pid 2>/dev/null; then
        kill $program_pid
        wait $program_pid
        fail "zpack still ran 10 s after Alt+F4"
    fi
    wait $program_pid
    status=$?
    [ $status -eq 0 ] || fail "zpack ended with status $status (output: $ZPACK_ARTEFACTS/window.log)"
    for plugin in platforms/libqxcb.so iconengines/libqsvgicon.so; do
        grep -q "plugins/$plugin\" loaded library" "$ZPACK_ARTEFACTS/window.log" ||
            fail "zpack did not load the plugin $plugin (output: $ZPACK_ARTEFACTS/window.log)"
    done

    begin man-window
    expect_man zpack

    begin validate
    out=$(desktop-file-validate "$root/usr/share/applications/zpack.desktop" 2>&1) && [ -z "$out" ] ||
        fail "desktop-file-validate: $out"
    metainfo=("$root"/usr/share/metainfo/*zpack*.metainfo.xml)
    [ -e "${metainfo[0]}" ] || fail "no AppStream metainfo of zpack in /usr/share/metainfo"
    out=$(appstreamcli validate --no-net "${metainfo[@]}" 2>&1) || fail "appstreamcli validate: $out"

    begin remove
    for package in zpack zpack-cli; do
        chroot "$root" dpkg -L $package || fail "dpkg -L $package failed"
    done >"$ZPACK_ARTEFACTS/files.list"
    chroot "$root" dpkg -r zpack >"$ZPACK_ARTEFACTS/dpkg-remove.log" 2>&1 || fail "dpkg -r zpack failed"
    out=$(as_user zpack-cli --version 2>&1) || fail "zpack-cli --version failed once zpack was removed: $out"
    chroot "$root" dpkg -r zpack-cli >>"$ZPACK_ARTEFACTS/dpkg-remove.log" 2>&1 || fail "dpkg -r zpack-cli failed"
    left=()
    while read -r path; do
        [ "$path" = /. ] && continue
        [ -e "$root$path" ] || [ -L "$root$path" ] || continue
        # A folder stays when another package still has files in it.
        [ -d "$root$path" ] && [ ! -L "$root$path" ] && chroot "$root" dpkg -S "$path" >/dev/null 2>&1 && continue
        left+=("$path")
    done <"$ZPACK_ARTEFACTS/files.list"
    [ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"
    leftovers=$(ls -d "$root"/tmp/zpack-build-* 2>/dev/null)
    [ -z "$leftovers" ] || fail "a build left its temporary folder: $leftovers"
}

case $part in
    cli) part_cli ;;
    install-window) part_install_window ;;
    window) part_window ;;
    *) fail "no part $part" ;;
esac
exit 0
