#!/usr/bin/env bash
# The Windows installer as an administrator runs it, under Wine, in a fresh Windows
# installation of its own (WORK/prefix, made anew each run; it is removed after a pass and
# kept after a failure). The steps:
#   boot          wineboot makes the installation; its Program Files and system PATH are noted;
#   install-nopath  setup.exe /S /NOPATH: the files are in Program Files\zpack-cli, the
#                 uninstaller is registered (version, publisher, size), PATH is as before;
#   cli           the installed zpack-cli.exe says its version, builds a package from a scan and
#                 two request files with Cyrillic names and finds it good with --verify;
#   install       setup.exe /S over it, as an upgrade: PATH gains ";C:\Program Files\zpack-cli",
#                 of the same registry type, and zpack-cli runs by name from cmd;
#   uninstall     uninstall.exe /S: Program Files as before, no key or value naming zpack in the
#                 registry, PATH as before to the byte;
#   long-path     a system PATH too long for the installer to change safely (over 1,023
#                 characters with the folder added): install and uninstall leave it as it was.
# A failure names its step. Exit 77 (skipped) where Wine is not installed.
#   WindowsInstallTest.sh SETUP_EXE VERSION PUBLISHER WORK
set -uo pipefail

setup=$1 version=$2 publisher=$3 work=$(realpath -m "$4")
wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ] || ! command -v wineserver >/dev/null; then
    echo "SKIP: Wine is not installed (scripts/install-deps windows installs it)"
    exit 77
fi
[ -f "$setup" ] || { echo "FAIL: no installer $setup (the Windows build makes it)"; exit 1; }

step=start
started=$(date +%s)
step_started=$started
times=()
begin() {
    local now
    now=$(date +%s)
    times+=("$step $((now - step_started))")
    step=$1 step_started=$now
    echo "step $1"
}
report_times() {
    times+=("$step $(($(date +%s) - step_started))")
    echo "times (seconds): ${times[*]:1}, total $(($(date +%s) - started))"
}
fail() {
    echo "FAIL: step $step: $*"
    wineserver -k >/dev/null 2>&1
    report_times
    echo "(the Windows installation is kept in $WINEPREFIX, its programs' output in $work/*.out and *.err)"
    exit 1
}

export WINEPREFIX=$work/prefix WINEDEBUG=-all
# Every Wine program's output goes into a file, never into a pipe: the services Wine starts
# beside a program would hold a pipe open until the installation's server ends.
run() {
    local log=$1
    shift
    "$wine" "$@" </dev/null >"$work/$log.out" 2>"$work/$log.err"
}
# Waits until every program of the installation has ended and its server has written the
# registry files (the uninstaller goes on in a copy of itself after uninstall.exe returns).
settle() {
    timeout 120 wineserver -w >/dev/null 2>&1 || fail "the Wine programs did not end within 120 s"
}

# The registry files of the installation, once settled.
system_reg=$WINEPREFIX/system.reg
registry=("$system_reg" "$WINEPREFIX/user.reg" "$WINEPREFIX/userdef.reg")
# The value NAME (any case) of the HKEY_LOCAL_MACHINE key KEY as system.reg holds it (type and
# data, as in str(2):"..." or dword:00000001); nothing when it is not there.
#   machine_value KEY NAME
machine_value() {
    # (through the environment: awk -v would take the doubled backslashes for escapes)
    section="[${1//\\/\\\\}]" name="\"$(tr '[:upper:]' '[:lower:]' <<<"$2")\"=" awk '
        BEGIN { section = ENVIRON["section"]; name = ENVIRON["name"] }
        index($0, section " ") == 1 { inside = 1; next }
        /^\[/ { inside = 0 }
        inside && index(tolower($0), name) == 1 { print substr($0, length(name) + 1) }' "$system_reg"
}
environment='System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\zpack-cli'
system_path() {
    machine_value "$environment" Path
}
program_files() {
    (cd "$WINEPREFIX/drive_c/Program Files" && find . | sort)
}
folder=$WINEPREFIX/drive_c/Program\ Files/zpack-cli
installed_exe='C:\Program Files\zpack-cli\zpack-cli.exe'
uninstaller='C:\Program Files\zpack-cli\uninstall.exe'

# Checks that the uninstaller left Program Files, PATH and the registry as before.
expect_uninstalled() {
    local out
    [ "$(program_files)" = "$programs_before" ] ||
        fail "Program Files is not as before: $(diff <(echo "$programs_before") <(program_files) | tail -n +2)"
    [ "$(system_path)" = "$path_before" ] ||
        fail "PATH is $(system_path), not as before: $path_before"
    out=$(grep -i -n zpack "${registry[@]}")
    [ -z "$out" ] || fail "the registry still names zpack: $out"
}

# 1. A fresh installation.
begin boot
# (a run that was killed may have left its programs running there)
wineserver -k >/dev/null 2>&1
rm -rf "$work/prefix" "$work"/*.out "$work"/*.err
mkdir -p "$work"
run wineboot wineboot --init || fail "wineboot failed: $(cat "$work/wineboot.err")"
settle
programs_before=$(program_files)
path_before=$(system_path)
[ -n "$path_before" ] || fail "no system PATH in $WINEPREFIX/system.reg"

# 2. Silent, without PATH.
begin install-nopath
run setup-nopath "$setup" /S /NOPATH || fail "setup.exe /S /NOPATH ended with status $?"
settle
for file in zpack-cli.exe LICENSE.txt zpack-cli.txt zpack-cli.ru.txt uninstall.exe; do
    [ -f "$folder/$file" ] || fail "no $file in Program Files\\zpack-cli"
done
[ "$(machine_value "$uninstall_key" DisplayVersion)" = "\"$version\"" ] ||
    fail "DisplayVersion is $(machine_value "$uninstall_key" DisplayVersion), not \"$version\""
[ "$(machine_value "$uninstall_key" Publisher)" = "\"$publisher\"" ] ||
    fail "Publisher is $(machine_value "$uninstall_key" Publisher)"
[ "$(machine_value "$uninstall_key" UninstallString)" = '"\"C:\\Program Files\\zpack-cli\\uninstall.exe\""' ] ||
    fail "UninstallString is $(machine_value "$uninstall_key" UninstallString)"
size=$(machine_value "$uninstall_key" EstimatedSize)
kib=$(( ($(stat -c %s "$folder/zpack-cli.exe") + 1023) / 1024 ))
[[ $size == dword:* ]] && [ $((16#${size#dword:})) -ge "$kib" ] ||
    fail "EstimatedSize is $size, less than zpack-cli.exe's $kib KiB"
[ -z "$(machine_value "$uninstall_key" AddedToPath)" ] || fail "/NOPATH noted a PATH change"
[ "$(system_path)" = "$path_before" ] || fail "/NOPATH changed PATH to $(system_path)"

# 3. The installed program at work.
begin cli
run version "$installed_exe" --version || fail "zpack-cli --version ended with status $?"
out=$(tr -d '\r' <"$work/version.out")
[ "$out" = "zpack-cli $version" ] || fail "zpack-cli --version said \"$out\", not \"zpack-cli $version\""
docs=$WINEPREFIX/drive_c/документы
mkdir -p "$docs"
head -c 300000 /dev/urandom >"$docs/скан договора.pdf"
/usr/bin/python3 -c 'import sys, xlwt; b = xlwt.Workbook(); b.add_sheet("1").write(0, 0, "заявка 1"); b.save(sys.argv[1])' \
    "$docs/заявка 1.xls" || fail "xlwt could not write a workbook"
printf 'заявка 2\r\n' >"$docs/Заявка 2.xls"
# In the folder of the files, as C:\документы is the current folder of a program started here.
cd "$docs" || fail "no folder $docs"
run build "$installed_exe" --output пакет 'скан договора.pdf' 'заявка 1.xls' 'Заявка 2.xls' ||
    fail "zpack-cli did not build the package (status $?): $(cat "$work/build.err")"
out=$(tr -d '\r' <"$work/build.out")
[ "$out" = 'C:\документы\пакет.zip' ] || fail "zpack-cli printed \"$out\", not the saved path C:\\документы\\пакет.zip"
# The file's name alone, as on Linux.
warned="«Заявка 2.xls»: Файл не похож на книгу Excel 97-2003: это текст"
[ "$(tr -d '\r' <"$work/build.err")" = "$warned" ] ||
    fail "zpack-cli warned \"$(cat "$work/build.err")\", not \"$warned\""
run verify "$installed_exe" --verify 'C:\документы\пакет.zip' ||
    fail "zpack-cli --verify found fault (status $?): $(cat "$work/verify.out" "$work/verify.err")"
out=$(tr -d '\r' <"$work/verify.out")
[[ $(tail -n1 <<<"$out") == "Пакет в порядке: 4 файла"* ]] || fail "zpack-cli --verify said: $out"
for name in "скан договора.pdf" "заявка 1.xls" "Заявка 2.xls" FileList.xml; do
    grep -q "^$name " <<<"$out" || fail "the package lacks $name: $out"
done
cd "$work" && rm -rf "$docs"
left=$(ls -d "$WINEPREFIX"/drive_c/users/*/Temp/zpack-build-* 2>/dev/null)
[ -z "$left" ] || fail "a build left its temporary folder: $left"

# 4. Silent, over the first, with PATH.
begin install
run setup "$setup" /S || fail "setup.exe /S ended with status $?"
settle
path_installed=${path_before%\"}';C:\\Program Files\\zpack-cli"'
[ "$(system_path)" = "$path_installed" ] || fail "PATH is $(system_path), not $path_installed"
[ "$(machine_value "$uninstall_key" AddedToPath)" = dword:00000001 ] ||
    fail "the PATH change is not noted for the uninstaller"
run by-name cmd /c 'zpack-cli --version' || fail "cmd /c zpack-cli --version ended with status $?"
out=$(tr -d '\r' <"$work/by-name.out")
[ "$out" = "zpack-cli $version" ] || fail "zpack-cli by name said \"$out\" ($(cat "$work/by-name.err"))"

# 5. Silent uninstall.
begin uninstall
run uninstall "$uninstaller" /S || fail "uninstall.exe /S ended with status $?"
settle
expect_uninstalled

# 6. A PATH too long to change safely: left alone, the program installed all the same. Its
# 1,000 characters are read whole, but with ";C:\Program Files\zpack-cli" they pass the
# 1,023 that an installer's string holds, which would cut the new PATH short.
begin long-path
long='%SystemRoot%\system32;%SystemRoot%'
for ((i = 1; ${#long} < 980; i++)); do
    long+=";C:\\Tools\\folder $i"
done
long+=";C:\\$(head -c $((1000 - ${#long} - 4)) /dev/zero | tr '\0' x)"
[ ${#long} -eq 1000 ] || fail "the long PATH has ${#long} characters"
run reg-add reg add "HKLM\\$environment" /v PATH /t REG_EXPAND_SZ /d "$long" /f ||
    fail "reg add PATH failed: $(cat "$work/reg-add.err")"
settle
path_before=$(system_path)
[ "$path_before" = "str(2):\"${long//\\/\\\\}\"" ] || fail "reg add wrote PATH as $path_before"
run setup-long "$setup" /S || fail "setup.exe /S ended with status $? with a long PATH"
settle
[ -f "$folder/zpack-cli.exe" ] || fail "no zpack-cli.exe in Program Files\\zpack-cli"
[ "$(system_path)" = "$path_before" ] || fail "the long PATH changed: $(system_path)"
[ -z "$(machine_value "$uninstall_key" AddedToPath)" ] || fail "an unchanged PATH is noted as changed"
run uninstall-long "$uninstaller" /S || fail "uninstall.exe /S ended with status $?"
settle
expect_uninstalled

begin end
report_times
rm -rf "$work/prefix"
echo PASS
