#!/usr/bin/env bash
# Runs orv31t against the simulator and checks exit status, messages and
# output. Usage: cli_test.sh CASE ORV31T SIMDIR WORKDIR [RUNNER]
#   CASE     list | record_free | record_trigger | errors
#   SIMDIR   folder of the simulator configurations (demo.ini, two-devices.ini)
#   RUNNER   program that runs ORV31T (scripts/wine-run for orv31t.exe)
set -uo pipefail
case_name=$1 tool=$2 simdir=$3 work=$4
runner=${5:-}
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# run CONFIG ARGS...: runs the tool; sets $status, out.txt and err.txt.
run() {
    local config=$1
    shift
    ORV31T_SIM_CONFIG=$config $runner "$tool" "$@" >out.txt 2>err.txt </dev/null
    status=$?
    tr -d '\r' <out.txt >out.tmp && mv out.tmp out.txt
    tr -d '\r' <err.txt >err.tmp && mv err.tmp err.txt
}

expect_status() {
    [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1; stderr: $(cat err.txt)"
}

expect_in() {  # expect_in FILE TEXT WHAT
    grep -qF -- "$2" "$1" || fail "$3: '$2' not in $1: $(cat "$1")"
}

# check_csv FILE ROWS: header, ROWS rows with indexes 0.., and every value the
# demo sine (5 V, 2000 samples a period) within one code step (20 V / 65535).
check_csv() {
    awk -F, -v rows="$2" '
        { sub(/\r$/, "") }
        NR == 1 { if ($0 != "index,value") { print "header: " $0; bad = 1 } next }
        {
            i = NR - 2
            if ($1 != i) { print "row " NR ": index " $1 ", expected " i; bad = 1; exit }
            expected = 5 * sin(6.283185307179586 * i / 2000)
            d = $2 - expected
            if (d < -0.00031 || d > 0.00031) { print "row " NR ": value " $2 ", expected " expected; bad = 1; exit }
        }
        END {
            if (NR - 1 != rows) { print NR - 1 " rows, expected " rows; bad = 1 }
            exit bad
        }' "$1" || fail "CSV $1 does not hold the demo signal"
}

demo=$simdir/demo.ini
case $case_name in
list)
    run "$simdir/two-devices.ini" list
    expect_status 0 "list"
    expect_in out.txt "position" "list header"
    grep -Eq '^0 +2001 +0$' out.txt || fail "list: no row for 2001 type 0: $(cat out.txt)"
    grep -Eq '^1 +2002 +1$' out.txt || fail "list: no row for 2002 type 1: $(cat out.txt)"

    : >none.ini
    run "$work/none.ini" list
    expect_status 0 "list without instruments"
    expect_in out.txt "No ORV-31T instrument attached." "list without instruments"

    # A configuration line the simulator does not take is named by file,
    # line and key; the device is still attached with that key's default.
    printf '[device]\nserial = 5\npoint1_code = 0100\n' >leading-zero.ini
    run "$work/leading-zero.ini" list
    expect_status 0 "list with a leading-zero calibration code"
    expect_in err.txt "leading-zero.ini:3: point1_code: \"0100\" is not a whole number" "configuration problem"
    grep -Eq '^0 +5 +0$' out.txt || fail "leading-zero configuration: no row for 5: $(cat out.txt)"

    run "$simdir/two-devices.ini" status --serial 2002
    expect_status 0 "status"
    expect_in out.txt "device type:   1" "status"
    expect_in out.txt "status bit 0:  0" "status"
    expect_in out.txt "write count:   0" "status"
    ;;

record_free)
    # To a file: the summary goes to standard output.
    run "$demo" record --count 3000 --clock 1 --out free.csv
    expect_status 0 "record --out"
    check_csv free.csv 3000
    expect_in out.txt "trigger index: none" "record summary"
    grep -Eq '^samples: 3000  minimum: -4\.99.*  maximum: 4\.99.*  mean: ' out.txt ||
        fail "record summary: $(cat out.txt)"

    # To standard output: only CSV there, the summary on standard error.
    run "$demo" record --count 10 --interval 10
    expect_status 0 "record to stdout"
    check_csv out.txt 10
    expect_in err.txt "samples: 10" "record summary on stderr"
    ;;

record_trigger)
    # Rising through 2.5 V: the sine reaches it at sample 167 (2000/12 = 166.7).
    args=(record --trigger 0 --level 2.5 --setting 1 --count 1000 --out trig.csv)
    plot=no
    if [ -z "$runner" ] && command -v gnuplot >/dev/null 2>&1; then
        args+=(--plot trig.png)
        plot=yes
    fi
    run "$demo" "${args[@]}"
    expect_status 0 "triggered record"
    expect_in out.txt "trigger index: 167" "triggered record"
    check_csv trig.csv 1167
    # The trigger sample is the first at or above the level.
    awk -F, 'NR == 168 && !($2 < 2.5) { bad = 1 } NR == 169 && !($2 >= 2.4997) { bad = 1 } END { exit bad }' \
        trig.csv || fail "trigger sample: $(sed -n 167,169p trig.csv)"
    if [ $plot = yes ]; then
        [ "$(head -c 4 trig.png | tail -c 3)" = PNG ] || fail "trig.png is not a PNG image"
    fi

    # The hold-off setting arms the trigger from sample setting - 1 on: the
    # next rising crossing is one period later.
    run "$demo" record --trigger 0 --level 2.5 --setting 1000 --count 100
    expect_status 0 "triggered record with hold-off"
    expect_in err.txt "trigger index: 2167" "hold-off"
    ;;

errors)
    # Wrong arguments: exit 2, a message naming the option, and the D2XX layer
    # never loaded (the simulator would complain about the missing file).
    missing=$work/no-such-config.ini
    while IFS='|' read -r args message; do
        # shellcheck disable=SC2086
        run "$missing" $args
        expect_status 2 "$args"
        expect_in err.txt "$message" "$args"
        if grep -q "simulator" err.txt; then fail "$args: the instrument was touched: $(cat err.txt)"; fi
    done <<'EOF'
record --count 0|--count must be a whole number from 1 to 2097152, got '0'
record --count 2097153|--count must be
record --count 12x|got '12x'
record --interval 5.5|--interval must be
record --trigger 6|--trigger must be a trigger kind from 0 to 5
record --trigger 1 --setting 65537|--setting must be a whole number from 1 to 65536
record --trigger 1 --setting 0|--setting must be
record --trigger 1 --level nan|--level must be a finite number
record --clock 3|--clock must be 0, 1 or 2
record --timeout 0|--timeout must be
record --serial 99999999999|--serial must be a whole number
record --level 1|--level and --setting need --trigger
record --count|--count needs a value
record --frobnicate|unknown argument '--frobnicate'
list --serial 1001|unknown argument '--serial'
frobnicate|unknown command 'frobnicate'
EOF

    # --help on every command, without touching the instrument.
    for command in list record status; do
        run "$missing" $command --help
        expect_status 0 "$command --help"
        expect_in out.txt "Usage: orv31t $command" "$command --help"
    done

    # Library failures: the call and its result code by name, exit 1.
    run "$demo" record --serial 4242
    expect_status 1 "missing serial"
    expect_in err.txt "ORV31T_OpenBySerialNumber failed: ORV31T_DEVICE_NOT_FOUND (2)" "missing serial"
    run "$demo" status --serial 4242
    expect_status 1 "status, missing serial"
    expect_in err.txt "ORV31T_OpenBySerialNumber failed: ORV31T_DEVICE_NOT_FOUND (2)" "status, missing serial"
    : >none.ini
    run "$work/none.ini" record
    expect_status 1 "record without instruments"
    expect_in err.txt "ORV31T_Open failed: ORV31T_DEVICE_NOT_FOUND (2)" "record without instruments"

    # A type-1 instrument refuses an interval below 40: the library says so.
    run "$simdir/two-devices.ini" record --serial 2002 --interval 20
    expect_status 1 "interval below the type-1 minimum"
    expect_in err.txt "ORV31T_Start failed: ORV31T_INVALID_PARAMETER (6)" "interval below the type-1 minimum"

    # A trigger that never fires: the time-out stops the instrument, exit 1,
    # and no CSV is left behind.
    run "$demo" record --trigger 0 --level 6 --timeout 0.3 --out never.csv
    expect_status 1 "time-out"
    expect_in err.txt "did not finish within 0.3 s (trigger not reached" "time-out"
    [ ! -e never.csv ] || fail "time-out left never.csv behind"

    # An output file that cannot be written is found before the instrument.
    run "$missing" record --out "$work/no/such/dir/x.csv"
    expect_status 1 "unwritable --out"
    expect_in err.txt "cannot write" "unwritable --out"
    if grep -q "simulator" err.txt; then fail "unwritable --out: the instrument was touched"; fi
    ;;

*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

[ $failures -eq 0 ] && echo "PASS: $case_name" || exit 1
