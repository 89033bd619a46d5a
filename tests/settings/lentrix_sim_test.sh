#!/usr/bin/env bash
# lentrix-sim from the command line: lentrix_sim_test.sh CASE TOOL WORKDIR FIXTURES
set -u
case_name=$1 tool=$2 work=$3 fixtures=$4
rm -rf "$work" && mkdir -p "$work"
state=$work/state.json
mouse='USB\VID_046D&PID_C077\5&fd40201&0&1'
fail() { echo "FAIL: $*"; exit 1; }
run() { "$tool" --state "$state" "$@"; }

case $case_name in
list)
    out=$(run list) || fail "list exited $?"
    [ "$(printf '%s\n' "$out" | head -n 1)" = "$(printf 'Device Name\tFilter?\tRate\tbInterval\tChild Name(s)\tController Name')" ] ||
        fail "header: $out"
    printf '%s\n' "$out" | grep -qF "$(printf 'USB Input Device\tNo\tDefault\t10\tHID-compliant mouse\tIntel(R) USB 3.1')" ||
        fail "mouse row: $out"
    [ "$(printf '%s\n' "$out" | wc -l)" = 3 ] || fail "rows: $out"
    [ "$(run ids --category Mice | head -n 1)" = "$mouse" ] || fail "ids"
    [ "$(run ids --category 6 | wc -l)" = 8 ] || fail "ids of All"
    [ "$(run list --category 'with problem' | wc -l)" = 2 ] || fail "with Problem"
    ;;
roundtrip)
    run install >/dev/null || fail install
    # Instance IDs are compared without letter case: the mouse by its ID in lower case.
    run filter on "$(printf '%s' "$mouse" | tr 'A-Z' 'a-z')" >/dev/null || fail "filter on"
    run rate 1 "$mouse" >/dev/null || fail rate
    run list | grep -qF "$(printf 'USB Input Device\tYes\t1000\t10\t')" || fail "before the restart: $(run list)"
    run restart "$mouse" >/dev/null || fail restart
    run list | grep -qF "$(printf 'USB Input Device\tYes\t1000\t1\t')" || fail "after the restart: $(run list)"
    [ "$(run ids --category 'with LENTRIX')" = "$mouse" ] || fail "with LENTRIX"
    run filter off "$mouse" >/dev/null && run restart "$mouse" >/dev/null || fail "filter off"
    run list | grep -qF "$(printf 'USB Input Device\tNo\t1000\t10\t')" || fail "filter off: $(run list)"
    ;;
unchanged)
    run install >/dev/null || fail install
    cp "$state" "$work/before.json"
    for args in "filter on USB\\NOPE\\1" "rate 7 $mouse" "rate x $mouse" "list --category 9" "list --category Printers" \
                "restart USB\\NOPE\\1" "filter maybe $mouse" "install" "frobnicate"; do
        # shellcheck disable=SC2086
        err=$(IFS=' '; run $args 2>&1 >/dev/null) && fail "$args succeeded"
        [ -n "$err" ] || fail "$args: no message"
        cmp -s "$state" "$work/before.json" || fail "$args changed the state file"
    done
    run list >/dev/null || fail "the state file is still usable"
    "$tool" --state "$work/fresh.json" filter on 'USB\NOPE\1' >/dev/null 2>&1 && fail "filter on a missing device"
    [ ! -e "$work/fresh.json" ] || fail "a failing command made a state file"
    ;;
profile)
    profile=$fixtures/high_speed_mouse.json
    out=$("$tool" --state "$state" --profile "$profile" list) || fail "list on the profile"
    printf '%s\n' "$out" | grep -qF "$(printf '\tNo\tDefault\t7\t')" || fail "profile's mouse: $out"
    "$tool" --state "$state" --profile "$profile" list >/dev/null 2>&1 && fail "--profile with an existing state"
    run ids | grep -q 'VID_1234&PID_0001' || fail "the state keeps its profile"
    ;;
report)
    # What "Copy IDs" puts on the clipboard, byte for byte, before and after the road.
    controller='"PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\3&11583659&0&A0"\r\n"PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10"\r\n  Name: Intel(R) USB 3.1 eXtensible Host Controller - 1.10 (Microsoft)\r\n  Driver: USBXHCI\r\n  Binary: \\SystemRoot\\System32\\drivers\\USBXHCI.SYS\r\n    Path: C:\\Windows\\System32\\drivers\\USBXHCI.SYS\r\n    Version: 10.0.19041.3636 (WinBuild.160101.0800)\r\n'
    head='Device:\r\n"USB\\VID_046D&PID_C077\\5&fd40201&0&1"\r\n"USB\\VID_046D&PID_C077&REV_7200"\r\n"USB\\VID_046D&PID_C077"\r\n  Name: USB Input Device\r\n  Driver: HidUsb\r\n  Binary: \\SystemRoot\\System32\\drivers\\hidusb.sys\r\n    Path: C:\\Windows\\System32\\drivers\\hidusb.sys\r\n    Version: 10.0.19041.1 (WinBuild.160101.0800)\r\n'
    run report "$mouse" >"$work/before.txt" || fail "report exited $?"
    printf "${head}"'  BusSpeed: 1 (Full)\r\n  bInterval: 10\r\n\r\nController:\r\n'"${controller}"'\r\nOS: NT x64 (amd64) v10.0\r\n' >"$work/expected.txt"
    cmp "$work/before.txt" "$work/expected.txt" || fail "report: $(od -c "$work/before.txt" | head -n 20)"
    run install >/dev/null && run filter on "$mouse" >/dev/null && run rate 1 "$mouse" >/dev/null &&
        run restart "$mouse" >/dev/null || fail "the road"
    run report "$mouse" >"$work/after.txt" || fail "report after the road exited $?"
    printf "${head}"'  Binary: LENTRIX.SYS\r\n    Path: C:\\Windows\\System32\\DRIVERS\\LENTRIX.SYS\r\n    Version: 1.2.0.12\r\n  LowerFilters: lentrix\r\n  BusSpeed: 1 (Full)\r\n  bInterval: 1\r\n  Overrided.bInterval: 1\r\n\r\nController:\r\n'"${controller}"'\r\nOS: NT x64 (amd64) v10.0\r\n' >"$work/expected.txt"
    cmp "$work/after.txt" "$work/expected.txt" || fail "report after the road: $(cat -A "$work/after.txt")"
    out=$(run report 'USB\NOPE\1' 2>&1) && fail "a report of no device"
    [ "$out" = 'lentrix-sim: no USB device with the instance ID "USB\NOPE\1" (see `lentrix-sim ids --category All`)' ] ||
        fail "no device: $out"
    ;;
badprofile)
    # A profile that fails: its own message after the file's name, status 1, no state file.
    expect() { # FILE MESSAGE, then the command's arguments
        local file=$1 message=$2 err status
        shift 2
        err=$("$tool" "$@" 2>&1 >/dev/null)
        status=$?
        [ "$status" = 1 ] || fail "$file: status $status"
        [ "$err" = "lentrix-sim: $file: $message" ] || fail "$file: $err"
    }
    printf '%s\n' '{"devices": {"controllers": [{"rootHub": {"ports": 2, "devices": [{"port": 1}, {"port": 5}]}}]}}' >"$work/ports.json"
    expect "$work/ports.json" "devices.controllers[0].rootHub.devices[1].port: 5 is beyond the hub's 2 ports" \
        --state "$state" --profile "$work/ports.json" list
    printf '{\n  "devices": [1,,2]\n}\n' >"$work/syntax.json"
    expect "$work/syntax.json" "line 2, column 17: not JSON: syntax error while parsing value - unexpected ','; expected '[', '{', or a literal" \
        --state "$state" --profile "$work/syntax.json" install
    expect "$work/ports.json" "devices.controllers[0].rootHub.devices[1].port: 5 is beyond the hub's 2 ports" \
        --profile "$work/ports.json" ids
    [ ! -e "$state" ] && [ ! -e "$state.new" ] || fail "a state file from a profile that failed"
    # A state file whose profile no longer loads stays as it was.
    printf '%s\n' '{"profile": {"devices": {"controllers": [{"id": 7}]}}, "journal": []}' >"$state"
    cp "$state" "$work/before.json"
    expect "$state, its profile" "devices.controllers[0].id: expected a string, not the number 7" --state "$state" install
    cmp -s "$state" "$work/before.json" || fail "the state file changed"
    ;;
scripting)
    # The README's examples. Every mouse of one VID:PID at 1000 Hz:
    ids=$(run ids --category Mice --match 046D:C077)
    [ "$ids" = "$mouse" ] || fail "ids --match: $ids"
    run install >/dev/null || fail install
    # shellcheck disable=SC2086
    run filter on $ids --yes >/dev/null && run rate 1000 $ids >/dev/null && run restart $ids >/dev/null ||
        fail "filter, rate and restart of $ids"
    run list --category Mice | grep -qF "$(printf 'USB Input Device\tYes\t1000\t1\t')" || fail "at 1000 Hz: $(run list)"
    # Export before Windows is installed again, import after: the new state file is the new Windows.
    run export "$work/settings.json" >/dev/null || fail export
    fresh() { "$tool" --state "$work/new.json" "$@"; }
    fresh install >/dev/null && fresh import "$work/settings.json" >/dev/null || fail "import on the new Windows"
    # shellcheck disable=SC2046
    fresh restart $(fresh ids --category 'with LENTRIX') >/dev/null || fail "restart after the import"
    fresh list --category Mice | grep -qF "$(printf 'USB Input Device\tYes\t1000\t1\t')" || fail "imported: $(fresh list)"
    # The journal keeps the file as it was read: the state replays without it.
    rm "$work/settings.json"
    fresh list >/dev/null || fail "replay without the imported file"
    # Without administrator rights: reading works, a change is refused and leaves the state as it was.
    cp "$state" "$work/before.json"
    "$tool" --state "$state" --standard-user list >/dev/null || fail "list as a standard user"
    err=$("$tool" --state "$state" --standard-user filter off "$mouse" 2>&1 >/dev/null)
    [ $? = 5 ] || fail "filter off as a standard user: exit $?"
    [ "$err" = 'lentrix-sim: filter changes the system and needs administrator rights: run it from a command prompt opened with "Run as administrator"; nothing was changed' ] ||
        fail "standard user: $err"
    cmp -s "$state" "$work/before.json" || fail "a refused change changed the state file"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
