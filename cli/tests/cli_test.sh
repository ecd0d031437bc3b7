#!/usr/bin/env bash
# Runs orv31t against the simulator and checks exit status, messages and
# output. Usage: cli_test.sh CASE ORV31T SIMDIR WORKDIR [RUNNER]
#   CASE     list | record_free | record_trigger | errors | failures | outputs | sigrok | session | convert | html |
#            files | stdout | series | plot | interrupt | interrupt_console | no_d2xx (PARTIAL_D2XX: an incomplete libftd2xx.so)
#   SIMDIR   folder of the simulator configurations (demo.ini, two-devices.ini)
#   RUNNER   program that runs ORV31T (scripts/wine-run for orv31t.exe)
set -uo pipefail
case_name=$1 tool=$2 simdir=$3 work=$4
runner=${5:-}
# Debian's python3 (numpy comes from its packages), whatever else is on PATH.
python=/usr/bin/python3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# orv31t CONFIG ARGS...: the tool on the simulator configured by CONFIG.
orv31t() {
    local config=$1
    shift
    $runner "$tool" --simulator "$config" "$@"
}

# run CONFIG ARGS...: runs the tool; sets $status, out.txt and err.txt.
run() {
    orv31t "$@" >out.txt 2>err.txt </dev/null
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

# check_csv FILE ROWS [COLUMNS]: "# " header lines, the column header
# (default index,value), ROWS rows with indexes 0.., and every value (the
# last column) the demo sine (5 V, 2000 samples a period) within one code
# step (20 V / 65535).
check_csv() {
    awk -F, -v rows="$2" -v columns="${3:-index,value}" '
        { sub(/\r$/, "") }
        /^# / { if (seen) { print "comment after the data: " $0; bad = 1 } next }
        !seen { seen = 1; if ($0 != columns) { print "header: " $0; bad = 1 } next }
        {
            i = n++
            if ($1 != i) { print "row " NR ": index " $1 ", expected " i; bad = 1; exit }
            expected = 5 * sin(6.283185307179586 * i / 2000)
            d = $NF - expected
            if (d < -0.00031 || d > 0.00031) { print "row " NR ": value " $NF ", expected " expected; bad = 1; exit }
        }
        END {
            if (n != rows) { print n " rows, expected " rows; bad = 1 }
            exit bad
        }' "$1" || fail "CSV $1 does not hold the demo signal"
}

# check_session CSV SR RATE COUNT: sigrok-cli reports RATE (none when
# empty), the channel "value" and COUNT samples; the samples stored in SR,
# and in what sigrok-cli writes back as its own session, are the CSV's
# values as little-endian 32-bit floats (Python's zipfile checks each CRC).
check_session() {
    sigrok-cli -i "$2" --show >show.txt 2>show-err.txt || fail "sigrok-cli -i $2 --show: $(cat show-err.txt)"
    if [ -n "$3" ]; then
        expect_in show.txt "Samplerate: $3" "$2"
    elif grep -q Samplerate show.txt; then
        fail "$2: a sample rate: $(cat show.txt)"
    fi
    expect_in show.txt "- value: analog" "$2"
    expect_in show.txt "Analog sample count: $4" "$2"
    rm -f back.sr
    sigrok-cli -i "$2" -o back.sr 2>back-err.txt || fail "sigrok-cli -i $2 -o back.sr: $(cat back-err.txt)"
    "$python" - "$1" "$2" back.sr <<'PY' || fail "$2: the stored samples differ from the CSV's values"
import sys, zipfile, numpy
csv, ours, theirs = sys.argv[1:]
rows = [line for line in open(csv) if not line.startswith("#")][1:]
expected = numpy.array([float(row.rsplit(",", 1)[1]) for row in rows]).astype("<f4").tobytes()
def stored(path):
    with zipfile.ZipFile(path) as archive:
        names = [n for n in archive.namelist() if n.startswith("analog-1-1-")]
        names.sort(key=lambda n: int(n.rsplit("-", 1)[1]))
        return b"".join(archive.read(n) for n in names)
assert stored(ours) == expected, "ours"
assert stored(theirs) == expected, "sigrok-cli's"
PY
}

# header_value FILE KEY: the value of a "# KEY: value" header line.
header_value() {
    sed -n "s/^# $2: \(.*\)\r*$/\1/p" "$1"
}

demo=$simdir/demo.ini
# A configuration that the simulator reports on as soon as it reads it: a
# command run with it that must not reach the instrument says nothing of it.
printf 'not a setting\n' >untouched.ini
untouched=$work/untouched.ini
touched() { grep -q "ftd2xx simulator" err.txt; }
case $case_name in
list)
    run "$simdir/two-devices.ini" list
    expect_status 0 "list"
    expect_in out.txt "position" "list header"
    grep -Eq '^0 +2001 +0$' out.txt || fail "list: no row for 2001 type 0: $(cat out.txt)"
    grep -Eq '^1 +2002 +1$' out.txt || fail "list: no row for 2002 type 1: $(cat out.txt)"

    run "$simdir/two-devices.ini" list --json
    expect_status 0 "list --json"
    "$python" -c '
import json
rows = json.load(open("out.txt"))
assert rows == [{"position": 0, "serial": 2001, "device_type": 0},
                {"position": 1, "serial": 2002, "device_type": 1}], rows' || fail "list --json: $(cat out.txt)"

    : >none.ini
    run "$work/none.ini" list
    expect_status 0 "list without instruments"
    expect_in out.txt "No ORV-31T instrument attached." "list without instruments"
    run "$work/none.ini" list --json
    expect_status 0 "list --json without instruments"
    [ "$(cat out.txt)" = "[]" ] || fail "list --json without instruments: $(cat out.txt)"

    # A configuration line the simulator does not take is named by file,
    # line and key; the device is still attached with that key's default.
    printf '[device]\nserial = 5\npoint1_code = 0100\n' >leading-zero.ini
    run "$work/leading-zero.ini" list
    expect_status 0 "list with a leading-zero calibration code"
    expect_in err.txt "leading-zero.ini:3: point1_code: \"0100\" is not a whole number" "configuration problem"
    grep -Eq '^0 +5 +0$' out.txt || fail "leading-zero configuration: no row for 5: $(cat out.txt)"

    # The flags under the library's names, none given a meaning.
    run "$simdir/two-devices.ini" status --serial 2002
    expect_status 0 "status"
    for expected in "serial:        2002" "device type:   1" "statusBit0:    0" "triggerValid:  0" \
        "statusBit6:    0" "statusBit7:    0" "write count:   0" "trigger index: 0"; do
        expect_in out.txt "$expected" "status"
    done
    if grep -qi running out.txt; then fail "status names a meaning of bit 0: $(cat out.txt)"; fi

    run "$simdir/two-devices.ini" status --serial 2002 --json
    expect_status 0 "status --json"
    "$python" -c '
import json
status = json.load(open("out.txt"))
assert status == {"serial": 2002, "device_type": 1, "status_bit0": 0, "trigger_valid": 0, "status_bit6": 0,
                  "status_bit7": 0, "write_count": 0, "trigger_index": 0}, status' || fail "status --json: $(cat out.txt)"
    # Several instruments and no --serial: the user chooses, from the list.
    for command in status "status --json" "record --out several.csv"; do
        # shellcheck disable=SC2086
        run "$simdir/two-devices.ini" $command
        expect_status 2 "$command, several instruments"
        expect_in err.txt "orv31t ${command%% *}: 2 instruments are attached; choose one with --serial:" "$command"
        expect_in err.txt "  --serial 2001" "$command, several instruments"
        expect_in err.txt "  --serial 2002" "$command, several instruments"
        [ ! -s out.txt ] || fail "$command, several instruments: standard output: $(cat out.txt)"
    done
    [ ! -e several.csv ] || fail "record with several instruments wrote several.csv"
    run "$demo" status
    expect_in out.txt "serial:        1001" "status, the only instrument"
    ;;

record_free)
    # To a file: the summary goes to standard output.
    run "$demo" record --count 3000 --clock 1 --out free.csv
    expect_status 0 "record --out"
    check_csv free.csv 3000
    expect_in out.txt "trigger index: none" "record summary"
    expect_in out.txt "out: free.csv" "record summary"
    grep -Eq '^samples: 3000  minimum: -4\.99.*  maximum: 4\.99.*  mean: ' out.txt ||
        fail "record summary: $(cat out.txt)"
    # The header: what was recorded, from which instrument, when, by what.
    [ "$(head -1 free.csv)" = "# ORV31T capture" ] || fail "first line: $(head -1 free.csv)"
    for expected in "serial: 1001" "device_type: 0" "clock_mode: 1" "interval: 100" "count: 3000" \
        "trigger_kind: none" "trigger_level: none" "trigger_setting: none" "trigger_index: none" \
        "sample_period: none" "library_version: 1.0.0" "writer: orv31t 1.0.0"; do
        expect_in free.csv "# $expected" "CSV header"
    done
    grep -Eq '^# recorded_utc: 20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z$' free.csv ||
        fail "recorded_utc: $(grep recorded_utc free.csv)"
    if grep -q $'\r' free.csv; then fail "free.csv has \\r line ends"; fi

    # Progress lines without a terminal: one per tenth reached, each labelled
    # with where the recording really is.
    run "$demo" record --count 100000 --out progress.csv
    expect_status 0 "record with progress lines"
    grep '^recording: ' err.txt | awk '{
            p = $2; sub(/%/, "", p); d = substr($3, 2); t = $5
            if (p != int(d * 100 / t)) { print; bad = 1 }
            n++
        } END { exit bad || n < 2 }' || fail "progress lines: $(grep '^recording' err.txt)"

    # To standard output, by default and as --out -: only CSV there.
    for out in "" "--out -"; do
        # shellcheck disable=SC2086
        run "$demo" record --count 10 --interval 10 $out
        expect_status 0 "record to stdout ($out)"
        check_csv out.txt 10
        expect_in err.txt "samples: 10" "record summary on stderr ($out)"
        [ ! -e ./- ] || fail "--out - wrote a file named -"
    done

    # A time axis only when a sample period is given: any that the file can
    # hold, subnormal up to the largest whose times stay finite; the reader
    # takes it back (it checks each time against index x period bit for bit).
    for period in 0.5 1e-320 8.57207294497304e+301; do
        run "$demo" record --count 20 --sample-period "$period" --out timed.csv
        expect_status 0 "record --sample-period $period"
        check_csv timed.csv 20 index,time,value
        expect_in timed.csv "# sample_period: $period" "sample period header"
        run "$demo" convert timed.csv --out timed-again.csv
        expect_status 0 "convert, --sample-period $period"
        cmp -s timed.csv timed-again.csv || fail "--sample-period $period: $(diff timed.csv timed-again.csv | head -5)"
    done
    ;;

record_trigger)
    # Rising through 2.5 V: the sine reaches it at sample 167 (2000/12 = 166.7).
    run "$demo" record --trigger 0 --level 2.5 --setting 1 --count 1000 --out trig.csv
    expect_status 0 "triggered record"
    expect_in out.txt "trigger index: 167" "triggered record"
    check_csv trig.csv 1167 index,from_trigger,value
    for expected in "trigger_kind: 0" "trigger_level: 2.5" "trigger_setting: 1" "trigger_index: 167"; do
        expect_in trig.csv "# $expected" "triggered CSV header"
    done
    # The trigger sample is the first at or above the level, from_trigger 0.
    grep -v '^#' trig.csv | awk -F, 'NR > 1 && $2 != $1 - 167 { bad = 1 }
        NR == 168 && !($3 < 2.5) { bad = 1 } NR == 169 && !($2 == 0 && $3 >= 2.4997) { bad = 1 }
        END { exit bad }' || fail "trigger sample: $(grep -v '^#' trig.csv | sed -n 167,169p)"

    # The hold-off setting arms the trigger from sample setting - 1 on: the
    # next rising crossing is one period later.
    run "$demo" record --trigger 0 --level 2.5 --setting 1000 --count 100
    expect_status 0 "triggered record with hold-off"
    expect_in err.txt "trigger index: 2167" "hold-off"

    # Kinds 4 and 5 do not use the level: the header says none.
    run "$demo" record --trigger 4 --level 3 --count 10 --out immediate.csv
    expect_status 0 "trigger kind 4"
    expect_in immediate.csv "# trigger_level: none" "kind 4 level"
    expect_in immediate.csv "# trigger_index: 0" "kind 4 index"

    # A level beyond the range wraps, as the library defines (the help says so):
    # 18 V on a +-10 V instrument is code 91750 - 65536, that is -2.0 V.
    run "$demo" record --trigger 0 --level 18 --count 10 --out wrapped.csv
    expect_status 0 "wrapped level"
    grep -v '^#' wrapped.csv | awk -F, '$2 == "0" { found = 1; if ($3 < -2.001 || $3 > -1.999) bad = 1 }
        END { exit !found || bad }' || fail "wrapped level: $(grep -v '^#' wrapped.csv | awk -F, '$2 == 0')"
    ;;

errors)
    # Wrong arguments: exit 2, a message naming the option, and the D2XX layer
    # never loaded (the simulator would report on its configuration). The
    # arguments are shell words.
    while IFS='|' read -r args message; do
        eval "run \"\$untouched\" $args"
        expect_status 2 "$args"
        expect_in err.txt "$message" "$args"
        if touched; then fail "$args: the instrument was touched: $(cat err.txt)"; fi
    done <<'CASES'
record --count 0|--count: must be a whole number from 1 to 2097152, got '0'
record --count 2097153|--count: must be
record --count 12x|got '12x'
record --interval 5.5|--interval: must be
record --trigger 6|--trigger: must be a whole number from 0 to 5
record --trigger 1 --setting 65537|--setting: must be a whole number from 1 to 65536
record --trigger 1 --setting 0|--setting: must be
record --trigger 1 --level nan|--level: must be a finite number
record --clock 3|--clock: must be a whole number from 0 to 2
record --timeout 0|--timeout: must be a number above 0
record --sample-period -1|--sample-period: must be a number above 0
record --serial 99999999999|--serial: must be a whole number
record --count ' 5'|--count: must be a whole number from 1 to 2097152 in plain decimal
record --count +5|got '+5'
record --count 010|got '010'
record --interval 0100|--interval: must be a whole number from 1 to 2097152 in plain decimal
record --clock +1|--clock: must be a whole number from 0 to 2 in plain decimal
record --trigger 00|--trigger: must be a whole number from 0 to 5 in plain decimal
record --trigger 1 --setting ' 1'|--setting: must be a whole number from 1 to 65536 in plain decimal
status --serial -0|--serial: must be a whole number from -2147483648 to 2147483647 in plain decimal
record --trigger 1 --level +1|--level: must be a finite number in decimal
record --trigger 1 --level 0x1p3|--level: must be a finite number in decimal
record --timeout ' 1'|--timeout: must be a number above 0 in decimal
record --sample-period 1e-400|--sample-period: must be a number above 0 and at most 8.57207294497304e+301 (beyond it a full memory's sample times overflow), got '1e-400', which a double cannot hold: it rounds to 0
record --sample-period 1e308|at most 8.57207294497304e+301 (beyond it a full memory's sample times overflow), got '1e308'
record --sample-period 1e999|got '1e999', which a double cannot hold: it rounds to an infinity
record --simulator x.ini|orv31t: --simulator goes before the command: orv31t --simulator FILE.ini record ...
list --json --simulator=x.ini|orv31t: --simulator goes before the command: orv31t --simulator FILE.ini list ...
status --simulator|orv31t: --simulator goes before the command: orv31t --simulator FILE.ini status ...
convert x.csv --out y.csv --simulator x.ini|--simulator FILE.ini convert ...
record --level 1|--level requires --trigger
record --count|--count
record --out|--out
record --plot -|--plot: cannot go to standard output
record --frobnicate|--frobnicate
list --serial 1001|--serial
status --json 1|1
frobnicate|unknown command 'frobnicate'
|A subcommand is required
CASES

    # A configuration that cannot be read is refused before anything else,
    # not taken for an empty bench.
    for config in "$work/no-such-config.ini" "$work"; do
        for command in list "status --json" "record --count 10 --out never.csv" "convert never.csv"; do
            # shellcheck disable=SC2086
            run "$config" $command
            expect_status 2 "--simulator $config $command"
            expect_in err.txt "orv31t: --simulator: cannot read $config: " "--simulator $config $command"
            [ ! -s out.txt ] || fail "--simulator $config $command: standard output: $(cat out.txt)"
        done
    done
    [ ! -e never.csv ] || fail "an unreadable configuration: never.csv written"

    # --help on every command and --version, without touching the instrument.
    missing=$work/no-such-config.ini
    for command in list record status; do
        run "$missing" $command --help
        expect_status 0 "$command --help"
        expect_in out.txt "Usage: orv31t $command" "$command --help"
    done
    run "$missing" record --help
    expect_in out.txt "fires at -2.0 V" "record --help on a level that wraps"
    expect_in out.txt "holds the history before the trigger" "record --help on the history"
    run "$missing" --version
    expect_status 0 "--version"
    [ "$(cat out.txt)" = "orv31t 1.0.0" ] || fail "--version: $(cat out.txt)"
    ;;

failures)
    # Library failures: the call and its result code by name, exit 1. A
    # serial number that is not attached: the ones that are, as list has them.
    : >none.ini
    while IFS='|' read -r config command serials; do
        # shellcheck disable=SC2086
        run "$config" $command --serial 4242
        expect_status 1 "$command --serial 4242"
        expect_in err.txt "ORV31T_OpenBySerialNumber failed: ORV31T_DEVICE_NOT_FOUND (2)" "$command --serial 4242"
        expect_in err.txt "orv31t ${command%% *}: no instrument with serial number 4242 is attached; the attached ones:" \
            "$command --serial 4242"
        for serial in $serials; do expect_in err.txt "  --serial $serial" "$command --serial 4242"; done
    done <<CASES
$demo|record|1001
$demo|status --json|1001
$simdir/two-devices.ini|status|2001 2002
CASES
    run "$work/none.ini" status --serial 4242
    expect_status 1 "status --serial without instruments"
    expect_in err.txt "orv31t status: no instrument is attached" "status --serial without instruments"
    run "$work/none.ini" record
    expect_status 1 "record without instruments"
    expect_in err.txt "ORV31T_Open failed: ORV31T_DEVICE_NOT_FOUND (2)" "record without instruments"

    # Settings the opened instrument's type cannot take: exit 2 before any start.
    run "$demo" record --interval 5 --out small.csv
    expect_status 2 "interval below the type-0 minimum"
    expect_in err.txt "--interval 5 is outside 10..2097152, the range of this type-0 instrument" "type-0 interval"
    [ ! -e small.csv ] || fail "a refused interval left small.csv behind"
    run "$simdir/two-devices.ini" record --serial 2002 --interval 20
    expect_status 2 "interval below the type-1 minimum"
    expect_in err.txt "--interval 20 is outside 40..2097152, the range of this type-1 instrument" "type-1 interval"
    run "$simdir/two-devices.ini" record --serial 2002 --count 524289
    expect_status 2 "count above the type-1 memory"
    expect_in err.txt "--count 524289 is above 524288" "type-1 count"
    if grep -q "ORV31T_Start" err.txt; then fail "the start was sent: $(cat err.txt)"; fi
    # Clock modes 1 and 2 do not use --interval.
    run "$demo" record --clock 2 --interval 5 --count 10
    expect_status 0 "clock 2 ignores --interval"

    # A trigger that never fires: the time-out stops the instrument, exit 1,
    # and no CSV is left behind; an existing file is left as it was.
    run "$demo" record --trigger 0 --level 6 --timeout 0.3 --out never.csv
    expect_status 1 "time-out"
    expect_in err.txt "did not finish within 0.3 s (trigger not reached" "time-out"
    [ ! -e never.csv ] || fail "time-out left never.csv behind"
    echo keep >kept.csv
    run "$demo" record --trigger 0 --level 6 --timeout 0.3 --out kept.csv
    expect_status 1 "time-out, existing file"
    [ "$(cat kept.csv)" = keep ] || fail "a failed recording changed kept.csv"

    # An output file that cannot be written is found before the instrument.
    for option in --out --plot; do
        run "$untouched" record "$option" "$work/no/such/dir/x.out"
        expect_status 1 "unwritable $option"
        expect_in err.txt "cannot write $work/no/such/dir/x.out" "unwritable $option"
        if touched; then fail "unwritable $option: the instrument was touched"; fi
        [ ! -s out.txt ] || fail "unwritable $option: standard output is not empty: $(head -c 200 out.txt)"
    done
    ;;

outputs)
    # The CSV on standard output with a plot: nothing but CSV there. (gnuplot
    # runs natively; the Windows build has none to start.)
    if [ -z "$runner" ]; then
        run "$demo" record --count 50 --plot p.png
        expect_status 0 "CSV to stdout with --plot"
        check_csv out.txt 50
        expect_in err.txt "plot: p.png" "plot line on stderr"
        [ "$(head -c 4 p.png | tail -c 3)" = PNG ] || fail "p.png is not a PNG image"
        run "$demo" record --trigger 0 --level 2.5 --count 200 --out t.csv --plot t.png
        expect_status 0 "triggered plot"
        expect_in out.txt "plot: t.png" "plot line on stdout"
        [ "$(head -c 4 t.png | tail -c 3)" = PNG ] || fail "t.png is not a PNG image"
    fi
    # Without gnuplot (the Windows builds have none): found before the
    # recording, said plainly, exit 2, no CSV written.
    if [ -n "$runner" ]; then
        run "$demo" record --count 10 --plot p.png --out nogp.csv
        expect_status 2 "--plot without gnuplot"
        expect_in err.txt "orv31t record: --plot needs gnuplot: gnuplot is not installed or not on PATH" \
            "--plot without gnuplot"
        [ ! -e nogp.csv ] && [ ! -e p.png ] || fail "--plot without gnuplot wrote a file"
    fi
    # A plot that cannot be written is found before the recording, and no
    # image bytes reach standard output.
    run "$demo" record --count 10 --plot /nonexistent/x.png --out x.csv
    expect_status 1 "plot into a missing folder"
    expect_in err.txt "cannot write /nonexistent/x.png" "plot into a missing folder"
    [ ! -s out.txt ] || fail "plot into a missing folder: standard output holds $(wc -c <out.txt) bytes"
    [ ! -e x.csv ] || fail "plot into a missing folder: x.csv written"

    # Readers of the file: Python's csv module and numpy.
    run "$demo" record --trigger 0 --level 2.5 --count 300 --sample-period 1e-6 --out r.csv
    expect_status 0 "record for the readers"
    "$python" -c '
import csv, numpy
rows = [r for r in csv.reader(open("r.csv", newline="")) if not r[0].startswith("#")]
assert rows[0] == ["index", "from_trigger", "time", "value"], rows[0]
assert len(rows) == 1 + 167 + 300, len(rows)
header = dict(l[2:].rstrip("\n").split(": ", 1) for l in open("r.csv") if l.startswith("# ") and ": " in l)
assert len(header) == 14 and header["unit"] == "none", header
# Always 15 comment lines, then the column header.
data = numpy.loadtxt("r.csv", delimiter=",", skiprows=16)
assert data.shape == (467, 4), data.shape
assert (data[:, 1] == data[:, 0] - int(header["trigger_index"])).all()
assert [float(r[3]) for r in rows[1:]] == list(data[:, 3])
' || fail "Python readers"

    # `record | head -2` stops quietly.
    orv31t "$demo" record --count 200000 2>pipe-err.txt </dev/null | head -2 >head.txt
    codes=("${PIPESTATUS[@]}")
    [ "${codes[0]}" -eq 0 ] || fail "record | head: exit status ${codes[0]}; stderr: $(cat pipe-err.txt)"
    if grep -qi "cannot write\|broken pipe" pipe-err.txt; then fail "record | head: $(cat pipe-err.txt)"; fi
    [ "$(tr -d '\r' <head.txt)" = $'# ORV31T capture\n# serial: 1001' ] || fail "record | head: $(cat head.txt)"

    # On a terminal the progress bar is redrawn in place and cleared: after
    # "waiting for trigger", the finished bar shows no stale text.
    if [ -z "$runner" ]; then
        script -qefc \
            "$tool --simulator $demo record --trigger 0 --level 2.5 --setting 60000 --count 3000 --out bar.csv" /dev/null >tty.txt
        "$python" -c '
raw = open("tty.txt", encoding="latin-1").read()
screen, line, col = [], [], 0
for ch in raw:
    if ch == "\r": col = 0
    elif ch == "\b": col = max(col - 1, 0)
    elif ch == "\n": screen.append("".join(line).rstrip()); line, col = [], 0
    else:
        line[col:col + 1] = [ch]
        col += 1
bar = [l for l in screen if l.startswith("[")]
assert "waiting for trigger" in raw, raw
assert bar and bar[-1] == "[" + "#" * 40 + "] 100% 3000/3000", bar' || fail "progress bar: $(od -c tty.txt | tail -5)"
    fi
    ;;

sigrok)
    # A peer tool reads the file: sigrok-cli imports it and prints as many
    # samples with the same values (it keeps analog samples as 32-bit floats).
    run "$demo" record --trigger 0 --level 2.5 --count 500 --out s.csv
    expect_status 0 "record for sigrok-cli"
    sigrok-cli -I 'csv:column_formats=-,-,a15:comment_leader=#' -i s.csv -O analog >sigrok.txt 2>sigrok-err.txt
    sigrok_status=$?
    # sigrok-cli 0.7.2 ends -O analog with a GLib assertion message and status 1
    # after printing everything; any other message or status is a failure.
    if [ $sigrok_status -ne 0 ]; then
        if [ $sigrok_status -ne 1 ] || grep -qv "g_atomic_ref_count_dec: assertion 'old_value > 0' failed" sigrok-err.txt
        then
            fail "sigrok-cli: status $sigrok_status: $(cat sigrok-err.txt)"
        fi
    fi
    "$python" -c '
import numpy
rows = [l.rstrip("\n").split(",") for l in open("s.csv") if not l.startswith("#")]
ours = [float(row[-1]) for row in rows[1:]]
theirs = [l.split()[1] for l in open("sigrok.txt") if l.startswith("value: ")]
assert len(ours) == 667 and len(theirs) == len(ours), (len(ours), len(theirs))
for i, (a, b) in enumerate(zip(ours, theirs)):
    assert "%.15f" % float(numpy.float32(a)) == b, (i, a, b)
' || fail "sigrok-cli import: $(head -3 sigrok.txt)"
    ;;

interrupt)
    # Ctrl-C, or the terminal closing (SIGHUP), while waiting for a trigger
    # that never comes: exit 130, the message, no output file (the stop frame
    # itself: cli_interrupt_log).
    # (orv31t keeps SIGHUP ignored when it starts so, as under nohup: here
    # it starts with the default, whatever this shell was given.)
    for signal in INT HUP; do
        rm -f err.txt
        env --default-signal=HUP "$tool" --simulator "$demo" record --trigger 0 --level 6 --timeout 60 \
            --out never.csv >out.txt 2>err.txt </dev/null &
        pid=$!
        for _ in $(seq 400); do
            grep -q "waiting for trigger" err.txt 2>/dev/null && break
            sleep 0.05
        done
        kill -$signal $pid
        wait $pid
        status=$?
        expect_status 130 "SIG$signal"
        expect_in err.txt "interrupted; the recording was stopped" "SIG$signal"
        [ ! -e never.csv ] || fail "SIG$signal left never.csv behind"
    done

    # Ctrl-C while gnuplot draws: gnuplot is killed and reaped, no file is
    # replaced or left half-written, nothing further is written, exit 130.
    mkdir -p fakebin
    cat >fakebin/gnuplot <<'FAKE'
#!/bin/sh
[ "$1" = --version ] && exit 0
echo $$ >"$FAKE_GNUPLOT_PID.tmp" && mv "$FAKE_GNUPLOT_PID.tmp" "$FAKE_GNUPLOT_PID"
exec sleep 60
FAKE
    chmod +x fakebin/gnuplot
    echo old >i.png
    PATH=$work/fakebin:$PATH FAKE_GNUPLOT_PID=$work/gnuplot.pid \
        "$tool" --simulator "$demo" record --count 50000 --out i.csv --plot i.png --html i.html >out.txt 2>err.txt </dev/null &
    pid=$!
    for _ in $(seq 400); do
        [ -s gnuplot.pid ] && break
        sleep 0.05
    done
    kill -INT $pid
    wait $pid
    status=$?
    expect_status 130 "SIGINT during the plot"
    expect_in err.txt "interrupted; no file was replaced" "SIGINT during the plot"
    [ "$(wc -l <err.txt)" -lt 20 ] || fail "SIGINT during the plot: $(wc -l <err.txt) lines of messages"
    if [ -s gnuplot.pid ] && kill -0 "$(cat gnuplot.pid)" 2>/dev/null; then
        fail "gnuplot $(cat gnuplot.pid) still runs"
        kill -KILL "$(cat gnuplot.pid)"
    fi
    [ "$(cat i.png)" = old ] || fail "SIGINT during the plot changed i.png"
    [ ! -e i.csv ] && [ ! -e i.html ] || fail "SIGINT during the plot wrote $(ls i.csv i.html 2>/dev/null)"
    [ -z "$(find . -name '.orv31t-*')" ] || fail "temporary files left: $(find . -name '.orv31t-*')"
    ;;

html)
    # The HTML page holds the CSV's header fields and exactly its values (the
    # browser checks of such pages run in make test-viewer).
    run "$demo" record --trigger 0 --level 2.5 --count 400 --sample-period 1e-6 --out h.csv --html h.html
    expect_status 0 "record with --html"
    expect_in out.txt "html: h.html" "html line on stdout"
    "$python" -c '
import base64, json, re, struct
csv_lines = open("h.csv").read().split("\n")
header = [tuple(l[2:].split(": ", 1)) for l in csv_lines if l.startswith("# ") and ": " in l]
values = [float(l.split(",")[-1]) for l in csv_lines[16:] if l]
page = open("h.html", encoding="utf-8").read()
assert "@CAPTURE@" not in page
meta = re.search(r"<script>window.ORV31T_CAPTURE = \{\"metadata\": (.*?),\n\"table\": \[(.*?)\],\n", page, re.S)
assert [tuple(pair) for pair in json.loads(meta.group(1))] == header, (meta.group(1), header)
# Compact form: the distinct values, and base64 little-endian 16-bit indexes into them.
table = [float(t) for t in meta.group(2).replace("\n", "").split(",")]
chunks = re.findall(r"<script>ORV31T_CAPTURE\.codeChunks\.push\(\"(.*?)\"\);</script>", page)
codes = b"".join(base64.b64decode(chunk) for chunk in chunks)
embedded = [table[code] for code in struct.unpack("<%dH" % (len(codes) // 2), codes)]
pack = lambda v: [struct.pack("<d", x) for x in v]
assert len(values) == 567 and pack(embedded) == pack(values), (len(embedded), len(values))
' || fail "HTML page against the CSV"

    # The page cannot go to standard output; a path that cannot be written is
    # found before the instrument is touched.
    run "$demo" record --html -
    expect_status 2 "--html -"
    expect_in err.txt "--html: cannot go to standard output" "--html -"
    run "$demo" record --count 10 --html "$work/no/such/dir/x.html" --out x.csv
    expect_status 1 "unwritable --html"
    expect_in err.txt "cannot write $work/no/such/dir/x.html" "unwritable --html"
    [ ! -e x.csv ] || fail "unwritable --html: x.csv written"
    ;;

files)
    # The file rule: a regular file is written beside its target and renamed
    # into place; anything else is written in place and never removed.
    # A recording that fails, or a write that fails, leaves what was there.
    leftovers() { find . -name '.orv31t-*' | head -3; }

    echo old >replaced.csv
    run "$demo" record --count 10 --out replaced.csv
    expect_status 0 "record over an existing file"
    check_csv replaced.csv 10
    # Wine and Windows refuse a plain rename over an existing file.
    echo old >twice.html
    run "$demo" record --count 10 --out x.csv --html twice.html
    expect_status 0 "record over an existing page"
    expect_in twice.html "ORV31T_CAPTURE" "replaced page"
    run "$demo" record --count 10 --out "$(printf 'caf\303\251 \316\251.csv')"
    expect_status 0 "non-ASCII name"
    check_csv "$(printf 'caf\303\251 \316\251.csv')" 10
    # The same without a locale and in the C and POSIX locales, whose
    # character set is ASCII: natively a name is bytes; under Wine, which
    # decodes arguments by that character set, the runner takes UTF-8 there.
    caller_runner=$runner
    for locale_env in '-u LANG -u LC_ALL -u LC_CTYPE' '-u LANG -u LC_CTYPE LC_ALL=C' '-u LC_ALL -u LC_CTYPE LANG=POSIX'; do
        rm -rf locale && mkdir locale
        runner="env $locale_env $caller_runner"
        run "$demo" record --count 10 --out "$(printf 'locale/caf\303\251 \316\251.csv')"
        runner=$caller_runner
        expect_status 0 "non-ASCII name, env $locale_env"
        check_csv "$(printf 'locale/caf\303\251 \316\251.csv')" 10
        [ "$(ls locale)" = "$(printf 'caf\303\251 \316\251.csv')" ] || fail "env $locale_env: locale/ holds $(ls locale)"
    done

    # Clashing outputs and repeated options: exit 2, the instrument untouched.
    mkdir -p sub
    echo e >e.csv && ln -f e.csv hard.csv && ln -sf e.csv soft.csv
    while IFS='|' read -r args message; do
        # shellcheck disable=SC2086
        run "$untouched" $args
        expect_status 2 "$args"
        expect_in err.txt "$message" "$args"
        if touched; then fail "$args: the instrument was touched: $(cat err.txt)"; fi
    done <<'CASES'
record --out x.csv --html x.csv|--out x.csv and --html x.csv name the same file
record --out x.csv --html ./sub/../x.csv|name the same file
record --out e.csv --html hard.csv|--out e.csv and --html hard.csv name the same file
record --html e.csv --out soft.csv|name the same file
record --out a.csv --out b.csv|orv31t record: --out was given 2 times; give it once
record --count 5 --count 6|--count was given 2 times
status --json --json|orv31t status: --json was given 2 times
list --json --json|orv31t list: --json was given 2 times
CASES
    [ "$(cat e.csv)" = e ] || fail "a refused command line changed e.csv"
    [ ! -e a.csv ] && [ ! -e b.csv ] || fail "a repeated --out wrote a file"

    # Through a symbolic link: the link stays, the file it names changes;
    # a dangling link is refused before the instrument is touched. (Under
    # Wine too, which shows a Unix link to a Windows program only as the
    # file it names.)
    echo old >real.csv && ln -sf real.csv link.csv
    run "$demo" record --count 10 --out link.csv
    expect_status 0 "record through a link"
    [ -L link.csv ] && [ "$(readlink link.csv)" = real.csv ] || fail "link.csv is no longer the link"
    check_csv real.csv 10
    ln -sf nowhere.csv dangling.csv
    run "$untouched" record --out dangling.csv
    expect_status 1 "a dangling link"
    expect_in err.txt "cannot write dangling.csv: a symbolic link to a missing file" "a dangling link"
    [ ! -e nowhere.csv ] && [ -L dangling.csv ] || fail "a dangling link made nowhere.csv or was replaced"

    if [ -z "$runner" ]; then
        # A device, natively: a node of our own when we may make one, so that
        # a fault cannot remove the system's /dev/full.
        full=/dev/full null=/dev/null
        if mknod full c 1 7 2>/dev/null && mknod null c 1 3 2>/dev/null; then full=$work/full null=$work/null; fi
        run "$demo" record --count 10 --out "$full"
        expect_status 1 "record into a full device"
        expect_in err.txt "cannot write $full: No space left on device" "record into a full device"
        run "$demo" record --count 10 --out x.csv --html "$null" --plot "$work/p.png"
        expect_status 0 "page into a null device"
        [ -c "$full" ] && [ -c "$null" ] || fail "a device was replaced: $(ls -l "$full" "$null")"

        # A full disk, as a file size limit: the old file stays, no temporary.
        echo old >big.csv
        (trap '' XFSZ && ulimit -f 64 && exec "$tool" --simulator "$demo" record --count 100000 --out big.csv) \
            >out.txt 2>err.txt </dev/null
        status=$?
        expect_status 1 "a write beyond the size limit"
        [ "$(cat big.csv)" = old ] || fail "a failed write changed big.csv: $(head -c 100 big.csv)"
        expect_in err.txt "cannot write big.csv: File too large" "a write beyond the size limit"
        [ -z "$(leftovers)" ] || fail "temporary files left: $(leftovers)"

        # A rename that fails after the recording (the target became a
        # folder while the page waited for the FIFO's reader) keeps the
        # finished file and says where.
        rm -rf kept && mkdir kept && mkfifo kept/page && echo old >kept/t.csv
        "$tool" --simulator "$demo" record --count 10 --out kept/t.csv --html kept/page >out.txt 2>err.txt </dev/null &
        pid=$!
        # Files come before in-place outputs: once the page's first byte
        # arrives, the CSV's temporary file is complete.
        exec 3<kept/page
        head -c 1 <&3 >/dev/null
        rm kept/t.csv && mkdir kept/t.csv && touch kept/t.csv/x
        cat <&3 >/dev/null
        exec 3<&-
        wait $pid
        status=$?
        expect_status 1 "a rename that fails"
        kept=$(sed -n 's/.*; the finished file is kept in \(.*\)$/\1/p' err.txt)
        [ -n "$kept" ] && [ -f "$kept" ] && check_csv "$kept" 10 || fail "a rename that fails: $(cat err.txt)"
        rm -rf kept

        # The permissions of a replaced file stay.
        echo old >mode.csv && chmod 640 mode.csv
        run "$demo" record --count 10 --out mode.csv
        [ "$(stat -c %a mode.csv)" = 640 ] || fail "mode.csv: mode $(stat -c %a mode.csv), expected 640"

        # A FIFO is written in place and stays a FIFO.
        mkfifo fifo
        cat fifo >from-fifo.csv &
        reader=$!
        run "$demo" record --count 10 --out fifo
        expect_status 0 "record into a FIFO"
        wait $reader
        [ -p fifo ] || fail "the FIFO was replaced"
        check_csv from-fifo.csv 10
    else
        # Windows' own device: written in place, no file named NUL made.
        run "$demo" record --count 10 --out x.csv --html NUL
        expect_status 0 "page into NUL"
        expect_in out.txt "html: NUL" "page into NUL"
    fi
    [ -z "$(leftovers)" ] || fail "temporary files left: $(leftovers)"
    ;;

stdout)
    # Every command checks its standard output: a write that fails is exit 1.
    full=/dev/full
    if [ -z "$runner" ] && mknod full c 1 7 2>/dev/null; then full=$work/full; fi
    while IFS='|' read -r config args; do
        # shellcheck disable=SC2086
        $runner "$tool" --simulator "$simdir/$config" $args >"$full" 2>err.txt </dev/null
        status=$?
        expect_status 1 "$args > $full"
        [ "$(grep -c "cannot write standard output" err.txt)" -eq 1 ] ||
            fail "$args > $full: not one 'cannot write standard output': $(cat err.txt)"
    done <<'CASES'
demo.ini|list
demo.ini|list --json
demo.ini|status
demo.ini|status --json
demo.ini|record --count 10 --out x.csv
demo.ini|record --count 10
demo.ini|convert x.csv
demo.ini|convert x.csv --out - --html x.html
CASES
    [ -c "$full" ] || fail "$full was replaced"
    ;;

series)
    # --repeat N: one file per capture and format from the patterns, a
    # progress line per capture, the index listing each (start times in
    # order, names quoted as CSV quotes them).
    run "$demo" record --repeat 3 --count 1500 --out 'run-{n:04}.csv' --html 'r,{n}.html'
    expect_status 0 "series of 3"
    for n in 1 2 3; do
        check_csv "run-000$n.csv" 1500
        [ -s "r,$n.html" ] || fail "series of 3: no r,$n.html"
        expect_in err.txt "capture $n of 3 (serial 1001): started " "series of 3"
    done
    "$python" - <<'PY' || fail "series of 3: series.csv: $(cat series.csv)"
import csv, re
rows = list(csv.reader(open("series.csv", newline="")))
assert rows[0] == ["sequence", "serial", "start_utc", "trigger_index", "out", "html"], rows[0]
assert [r[0] for r in rows[1:]] == ["1", "2", "3"], rows
for n, row in enumerate(rows[1:], 1):
    assert row[1] == "1001" and row[3] == "none", row
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z", row[2]), row
    assert row[4:] == ["run-%04d.csv" % n, "r,%d.html" % n], row
assert [r[2] for r in rows[1:]] == sorted(r[2] for r in rows[1:]), rows
PY

    # Triggered, with --index: the trigger index of each capture.
    mkdir -p sub
    run "$demo" record --repeat 2 --trigger 0 --level 0 --count 100 --out 'sub/t{n}.csv' --index sub/t-index.csv
    expect_status 0 "triggered series"
    for n in 1 2; do
        [ "$(sed -n "$((n + 1))p" sub/t-index.csv | cut -d, -f4)" = "$(header_value "sub/t$n.csv" trigger_index)" ] ||
            fail "triggered series: index and sub/t$n.csv disagree: $(cat sub/t-index.csv)"
    done
    [ ! -e sub/series.csv ] || fail "triggered series: an index beside --index"

    # Two instruments at once: {serial} tells their files apart, the index
    # lists captures 1 and 2 of each, and by default lies beside the files.
    run "$simdir/two-devices.ini" record --serial 2001 --serial 2002 --repeat 2 --count 1000 --out 'sub/{serial}-{n}.csv'
    expect_status 0 "two instruments"
    for file in sub/2001-1.csv sub/2001-2.csv sub/2002-1.csv sub/2002-2.csv; do
        [ "$(header_value "$file" serial)" = "$(basename "${file%-*}")" ] || fail "two instruments: $file"
    done
    [ "$(cut -d, -f1,2 sub/series.csv | sort | tr '\n' ' ')" = "1,2001 1,2002 2,2001 2,2002 sequence,serial " ] ||
        fail "two instruments: sub/series.csv: $(cat sub/series.csv)"

    # One of two not attached: neither records.
    run "$simdir/two-devices.ini" record --serial 2001 --serial 4242 --out 'sub/none-{serial}.csv'
    expect_status 1 "one of two not attached"
    [ -z "$(ls sub/none-* 2>/dev/null)" ] || fail "one of two not attached: wrote $(ls sub/none-*)"

    # Refused before the instrument is touched: exit 2, nothing written.
    while IFS='|' read -r what args; do
        # shellcheck disable=SC2086
        run "$untouched" record $args
        expect_status 2 "$what"
        if touched; then fail "$what: the instrument was touched"; fi
        [ -z "$(ls refused* 2>/dev/null)" ] || fail "$what: wrote $(ls refused*)"
    done <<'CASES'
no {n} in a name|--repeat 2 --out refused.csv
standard output|--repeat 2 --out -
no output|--repeat 2
an unknown field|--repeat 2 --out refused-{x}.csv
a lone brace|--repeat 2 --out refused-{n.csv
no {serial} for two instruments|--serial 1 --serial 2 --out refused-{n}.csv
the same serial twice|--serial 1 --serial 1 --out refused-{serial}-{n}.csv
the index is an output|--repeat 2 --out refused-{n}.csv --index refused-1.csv
--index without a series|--out refused.csv --index refused-index.csv
CASES

    # A time-out ends the series: the instrument is stopped, exit 1, no file
    # and no index.
    run "$demo" record --repeat 3 --trigger 0 --level 6 --timeout 0.3 --out 'never-{n}.csv'
    expect_status 1 "series time-out"
    expect_in err.txt "did not finish within 0.3 s" "series time-out"
    [ -z "$(ls never-* 2>/dev/null)" ] || fail "series time-out wrote $(ls never-*)"

    # Ctrl-C in a series until Ctrl-C: exit 130, every capture the index
    # lists is complete, no other capture file and no temporary file stays.
    # (Signals natively; the stop frame itself: cli_interrupt_series_log.)
    if [ -z "$runner" ]; then
        mkdir -p c
        "$tool" --simulator "$demo" record --repeat 0 --count 1000 --out 'c/c-{n:04}.csv' >out.txt 2>err.txt </dev/null &
        pid=$!
        for _ in $(seq 400); do
            grep -q "^capture 3 " err.txt 2>/dev/null && break
            sleep 0.05
        done
        kill -INT $pid
        wait $pid
        status=$?
        expect_status 130 "series Ctrl-C"
        listed=$(tail -n +2 c/series.csv | cut -d, -f5 | sort)
        [ "$(echo "$listed" | wc -l)" -ge 3 ] || fail "series Ctrl-C: c/series.csv: $(cat c/series.csv)"
        [ "$listed" = "$(ls c/c-*.csv | sort)" ] || fail "series Ctrl-C: files and index differ"
        for file in $listed; do check_csv "$file" 1000; done
        [ -z "$(find c -name '.orv31t-*')" ] || fail "series Ctrl-C: temporary files left: $(find c -name '.orv31t-*')"
    fi
    ;;

plot)
    # gnuplot never sees a name: the image lands at exactly the path given,
    # whatever it holds, and nothing else happens.
    names=(
        "$(printf 'new\nline.png')"
        "quote's \"double\".png"
        '!id > PWNED.png'
        '$(touch PWNED) `touch PWNED` $HOME.png'
        'back\slash\n.png'
        "$(printf 'caf\303\251 \316\251.png')"
        "$(printf 'x\n!touch PWNED\n.png')"
    )
    for name in "${names[@]}"; do
        rm -rf names && mkdir names
        run "$demo" record --count 3000 --out names/c.csv --plot "names/$name"
        expect_status 0 "plot named $name"
        [ "$(head -c 4 "names/$name" | tail -c 3)" = PNG ] || fail "no PNG at '$name'"
        listing=$(cd names && find . -mindepth 1 | LC_ALL=C sort)
        [ "$listing" = "$(printf './c.csv\n./%s' "$name" | LC_ALL=C sort)" ] || fail "plot named '$name' left: $listing"
        [ ! -e PWNED ] && [ ! -e names/PWNED ] || fail "a name ran a command: $name"
    done

    # Captures that leave gnuplot little to draw: it draws without a word of
    # its own. No finite value: an empty frame (that says so); one sample: a
    # dot; periods whose seconds overflow gnuplot's axis or vanish in it: the
    # axis counts in 10^N s. Each case: NAME|SAMPLE_PERIOD|TRIGGER_INDEX|
    # VALUES|the least and the most signal pixels below the key.
    while IFS='|' read -r name period trigger values least most; do
        # shellcheck disable=SC2086
        "$python" - "$name.csv" "$period" "$trigger" $values <<'PY' || fail "$name.csv not made"
import sys
path, period, trigger, values = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
triggered, timed = trigger != "none", period != "none"
header = {"serial": "7", "device_type": "0", "clock_mode": "0", "interval": "100", "count": str(len(values)),
          "trigger_kind": "4" if triggered else "none", "trigger_level": "none",
          "trigger_setting": "1" if triggered else "none", "trigger_index": trigger, "sample_period": period,
          "unit": "none", "recorded_utc": "2026-12-17T02:30:00Z", "library_version": "1.0.0", "writer": "test"}
columns = ["index"] + ["from_trigger"] * triggered + ["time"] * timed + ["value"]
with open(path, "w", newline="\n") as out:
    out.write("# ORV31T capture\n" + "".join("# %s: %s\n" % field for field in header.items()))
    out.write(",".join(columns) + "\n")
    for i, value in enumerate(values):
        cells = [str(i)] + ([str(i - int(trigger))] if triggered else []) + ([repr(i * float(period))] if timed else [])
        out.write(",".join(cells + [value]) + "\n")
PY
        run "$demo" convert "$name.csv" --plot "$name.png"
        expect_status 0 "plot of $name"
        [ ! -s err.txt ] || fail "plot of $name: messages: $(cat err.txt)"
        # The signal's blue, counted below the key (which shows it too).
        drawn=$(
            "$python" - "$name.png" <<'PY'
import struct, sys, zlib
import numpy
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
at, idat = 8, b""
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    at += 12 + length
    if kind == b"IHDR":
        width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        idat += body
assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
step = 3 if colour == 2 else 4
stride = width * step
raw = zlib.decompress(idat)
rows, above = [], bytearray(stride)
for y in range(height):  # PNG's row filters undone
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride) if kind else ():
        a, b, c = line[i - step] if i >= step else 0, above[i], above[i - step] if i >= step else 0
        p = a + b - c
        paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
        line[i] = (line[i] + (a, b, (a + b) // 2, paeth)[kind - 1]) & 255
    rows.append(line)
    above = line
image = numpy.frombuffer(b"".join(rows), numpy.uint8).reshape(height, width, step).astype(int)[100:]
print(int(((image[:, :, 2] - image[:, :, 0]) > 60).sum()))
PY
        )
        [ -n "$drawn" ] && [ "$drawn" -ge "$least" ] && [ "$drawn" -le "$most" ] ||
            fail "plot of $name: $drawn signal pixels, expected $least to $most"
    done <<'CASES'
all-nan|none|none|nan -nan inf -inf|0|0
all-nan-timed|1e-3|1|nan nan|0|0
one-sample|none|none|1.5|20|400
one-sample-timed|2.5e-6|0|-3|20|400
huge-period|1e308|1|1 2|500|100000
huge-period-free|1e308|none|1 2|500|100000
tiny-period|5e-324|none|1 2 3 2|500|100000
CASES

    # What gnuplot receives: a fixed script, at most two points per pixel
    # column of the 1200-pixel image, the trigger at its exact index.
    mkdir -p fakebin
    cat >fakebin/gnuplot <<'FAKE'
#!/bin/sh
[ "$1" = --version ] && exit 0
cat >"$FAKE_GNUPLOT_INPUT"
printf '\211PNG fake'
exit "${FAKE_GNUPLOT_STATUS:-0}"
FAKE
    chmod +x fakebin/gnuplot
    fake() { PATH=$work/fakebin:$PATH FAKE_GNUPLOT_INPUT=$work/gnuplot-input.txt "$@"; }
    fake run "$demo" record --trigger 0 --level 2.5 --count 200000 --out big.csv --plot big.png
    expect_status 0 "plot of 202167 samples"
    awk '/^[0-9]+ / { n++; if (prev != "" && $1 <= prev) bad = 1; prev = $1 } END { exit bad || n > 2400 || n < 1200 }' \
        gnuplot-input.txt || fail "gnuplot got $(grep -c '^[0-9]' gnuplot-input.txt) points"
    expect_in gnuplot-input.txt "set arrow from 167, graph 0 to 167, graph 1" "trigger marker"
    if grep -q 'big' gnuplot-input.txt; then fail "a file name reached gnuplot"; fi
    # Few samples: every one of them.
    fake run "$demo" record --count 1000 --out small.csv --plot small.png
    [ "$(grep -c '^[0-9]' gnuplot-input.txt)" -eq 1000 ] || fail "1000 samples: $(grep -c '^[0-9]' gnuplot-input.txt) points"

    # gnuplot failing, or missing: the old image stays; missing is found
    # before the recording, and no CSV is written.
    echo old >old.png
    echo old >failed.csv
    FAKE_GNUPLOT_STATUS=3 fake run "$demo" record --count 10 --out failed.csv --plot old.png
    expect_status 1 "gnuplot failing"
    expect_in err.txt "cannot write old.png: gnuplot failed (exit status 3)" "gnuplot failing"
    [ "$(cat old.png)" = old ] || fail "a failed plot changed old.png"
    [ "$(cat failed.csv)" = old ] || fail "a failed plot let failed.csv be replaced"

    # gnuplot runs in the background: with `stty tostop` a warning that it
    # wrote to the terminal itself would stop it for ever. Its messages
    # come through orv31t. (timeout only ends a run that hangs; --foreground
    # keeps orv31t in the terminal's foreground, as a shell runs it.)
    cat >fakebin/gnuplot <<'FAKE'
#!/bin/sh
[ "$1" = --version ] && exit 0
cat >/dev/null
echo 'warning: empty y range [1:1]' >&2
printf '\211PNG fake'
FAKE
    script -qefc "stty tostop; PATH=$work/fakebin:\$PATH timeout --foreground 60 $tool --simulator $demo record --count 10 --out w.csv --plot w.png" \
        /dev/null >tty.txt 2>&1 </dev/null
    status=$?
    expect_status 0 "gnuplot warning with stty tostop"
    expect_in tty.txt "gnuplot: warning: empty y range [1:1]" "gnuplot warning with stty tostop"
    [ "$(head -c 4 w.png | tail -c 3)" = PNG ] || fail "gnuplot warning with stty tostop: no image"
    PATH=/nonexistent "$tool" --simulator "$demo" record --count 10 --out none.csv --plot old.png \
        >out.txt 2>err.txt </dev/null
    status=$?
    expect_status 2 "no gnuplot"
    expect_in err.txt "orv31t record: --plot needs gnuplot: gnuplot is not installed or not on PATH" "no gnuplot"
    if grep -q "recording" err.txt; then fail "no gnuplot: the recording ran: $(cat err.txt)"; fi
    [ "$(cat old.png)" = old ] && [ ! -e none.csv ] || fail "no gnuplot: files changed"
    [ -z "$(find . -name '.orv31t-*')" ] || fail "temporary files left: $(find . -name '.orv31t-*')"
    ;;

session)
    # sigrok-cli opens our session: the rate, the channel and the count as
    # written, and the samples it stores (read back through its own session
    # output) equal ours as 32-bit floats; unzip finds the archive sound.
    run "$demo" record --trigger 0 --level 2.5 --count 500 --sample-period 1e-6 --unit V --out s.csv --sr s.sr
    expect_status 0 "record --sr"
    expect_in out.txt "sr: s.sr" "record --sr"
    unzip -tq s.sr >unzip.txt 2>&1 || fail "unzip -t s.sr: $(cat unzip.txt)"
    check_session s.csv s.sr 1000000 667

    # Two data files and no rate (0.7 s is no whole number of Hz), from a
    # file in an earlier writer's form: no unit line, Python's numbers.
    "$python" - <<'PY'
with open("long.csv", "w", newline="\n") as out:
    out.write("# ORV31T capture\n# serial: unknown\n# device_type: 0\n# clock_mode: 0\n# interval: 100\n"
              "# count: 1048581\n# trigger_kind: none\n# trigger_level: none\n# trigger_setting: none\n"
              "# trigger_index: none\n# sample_period: 0.7\n# recorded_utc: 2026-12-17T02:30:00Z\n"
              "# library_version: 1.0.0\n# writer: orv31t-python 1.0.0\nindex,time,value\n")
    out.writelines("%d,%r,%r\n" % (i, i * 0.7, ((i * 7919) % 65536 - 32768) / 3276.7) for i in range(1048581))
PY
    run "$demo" convert long.csv --sr long.sr
    expect_status 0 "convert --sr"
    check_session long.csv long.sr "" 1048581
    ;;

convert)
    # A saved capture looked at again: convert writes the same CSV and page
    # as record did (the same writer), without an instrument.
    run "$demo" record --trigger 0 --level 2.5 --count 300 --sample-period 1e-6 --unit V --out a.csv --html a.html
    expect_status 0 "record --unit"
    [ "$(header_value a.csv unit)" = V ] || fail "unit line: $(grep unit a.csv)"
    run "$demo" convert a.csv --out b.csv --html b.html
    expect_status 0 "convert"
    expect_in out.txt "html: b.html" "convert names its files"
    cmp -s a.csv b.csv || fail "convert: b.csv differs from a.csv: $(diff a.csv b.csv | head -5)"
    cmp -s a.html b.html || fail "convert: b.html differs from a.html"
    # Without an output option, the CSV on standard output.
    run "$demo" convert a.csv
    expect_status 0 "convert to standard output"
    cmp -s a.csv out.txt || fail "convert to standard output: $(head -3 out.txt)"

    # An earlier writer's file comes out in the current form, the same values.
    printf '%s\n' '# ORV31T capture' '# serial: 7' '# device_type: 1' '# clock_mode: 1' '# interval: 40' \
        '# count: 3' '# trigger_kind: 5' '# trigger_level: none' '# trigger_setting: 2' '# trigger_index: 0' \
        '# sample_period: none' '# recorded_utc: 2026-12-17T02:30:00Z' '# library_version: 1.0.0' \
        '# writer: orv31t-python 1.0.0' 'index,from_trigger,value' '0,0,1.0' '1,1,0.0001' '2,2,-0.0' >old.csv
    run "$demo" convert old.csv --out new.csv
    expect_status 0 "convert an earlier writer's file"
    printf '%s\n' '# ORV31T capture' '# serial: 7' '# device_type: 1' '# clock_mode: 1' '# interval: 40' \
        '# count: 3' '# trigger_kind: 5' '# trigger_level: none' '# trigger_setting: 2' '# trigger_index: 0' \
        '# sample_period: none' '# unit: none' '# recorded_utc: 2026-12-17T02:30:00Z' '# library_version: 1.0.0' \
        "# writer: $(header_value a.csv writer)" 'index,from_trigger,value' '0,0,1' '1,1,1e-04' '2,2,-0' >expected.csv
    cmp -s new.csv expected.csv || fail "earlier writer's file: $(diff expected.csv new.csv)"

    # A file that is no capture: the line at fault named, nothing written, a
    # file that was there left as it was.
    sed 's/^# trigger_level: 2.5$/# trigger_level: none/' a.csv >bad.csv
    echo kept >kept.html
    run "$demo" convert bad.csv --html kept.html --out bad-out.csv
    expect_status 1 "convert a malformed file"
    expect_in err.txt "orv31t convert: bad.csv line 8: trigger_level 'none' must be a number" "malformed file"
    [ "$(cat kept.html)" = kept ] && [ ! -e bad-out.csv ] || fail "malformed file: outputs changed"
    run "$demo" convert missing.csv --out x.csv
    expect_status 1 "convert a missing file"
    expect_in err.txt "orv31t convert: cannot read missing.csv" "missing file"
    [ ! -e x.csv ] || fail "missing file: x.csv written"
    [ -z "$(find . -name '.orv31t-*')" ] || fail "temporary files left: $(find . -name '.orv31t-*')"

    # The unit is one line of printable text, refused before anything starts.
    for unit in "" " V" "V " "none" "$(printf 'V\tx')"; do
        run "$demo" record --count 10 --unit "$unit" --out u.csv
        expect_status 2 "--unit '$unit'"
        expect_in err.txt "--unit" "--unit '$unit'"
        if grep -q "recording" err.txt; then fail "--unit '$unit': the recording ran"; fi
        [ ! -e u.csv ] || fail "--unit '$unit': u.csv written"
    done

    # The plot's axes, as gnuplot receives them (natively: the Windows builds
    # have no gnuplot to start): time in µs from the trigger, the unit.
    if [ -z "$runner" ]; then
        mkdir -p fakebin
        printf '#!/bin/sh\n[ "$1" = --version ] && exit 0\ncat >"$FAKE_GNUPLOT_INPUT"\nprintf "\\211PNG fake"\n' \
            >fakebin/gnuplot
        chmod +x fakebin/gnuplot
        PATH=$work/fakebin:$PATH FAKE_GNUPLOT_INPUT=$work/gnuplot-input.txt run "$demo" convert a.csv --plot a.png
        expect_status 0 "convert --plot"
        expect_in gnuplot-input.txt 'set xlabel "time from trigger \050\302\265s\051" noenhanced' "time axis"
        expect_in gnuplot-input.txt 'set ylabel "value \050V\051" noenhanced' "value axis"
        expect_in gnuplot-input.txt "set xrange [-167:299]" "x range: first to last sample"
        expect_in gnuplot-input.txt "set arrow from 0, graph 0 to 0, graph 1" "trigger at t = 0"
        [ "$(grep -m1 '^-' gnuplot-input.txt | cut -d' ' -f1)" = -167 ] || fail "first point: $(grep -m1 '^-' gnuplot-input.txt)"
    fi
    ;;

no_d2xx)
    # Linux, no simulator: the loader finds a libftd2xx.so ($PARTIAL_D2XX)
    # that lacks FT_Close. The message names that file and the call.
    LD_LIBRARY_PATH=$(dirname "$PARTIAL_D2XX") "$tool" list >out.txt 2>err.txt </dev/null
    status=$?
    expect_status 1 "list with an incomplete libftd2xx.so"
    expect_in err.txt "ORV31T_GetNumberOfDevices failed: ORV31T_DEVICE_NOT_FOUND (2)" "list with an incomplete libftd2xx.so"
    expect_in err.txt "the D2XX library $PARTIAL_D2XX was found, but it lacks FT_Close," \
        "list with an incomplete libftd2xx.so"
    # In the build tree the source's documents are at hand.
    expect_in err.txt "publishes (docs/linux.md), or try the simulated instrument" "list with an incomplete libftd2xx.so"
    ;;

interrupt_console)
    # Windows: Ctrl-C typed into the console (Wine makes one of a pseudo-
    # terminal) reaches the console control handler.
    # console READY ARGS...: runs the tool, types Ctrl-C once the shell test
    # READY passes, sets $status and screen.txt (the text without terminal
    # codes or spaces, since Wine's console draws a space as a cursor move).
    console() {
        local ready=$1
        shift
        rm -f keys.fifo && mkfifo keys.fifo
        script -qefc "$(printf '%q ' "$runner" "$tool" --simulator "$demo" "$@")" /dev/null \
            <keys.fifo >tty.txt 2>&1 &
        local pid=$!
        exec 7>keys.fifo
        for _ in $(seq 900); do
            screen
            eval "$ready" && break
            sleep 0.1
        done
        printf '\003' >&7
        wait $pid
        status=$?
        exec 7>&-
        screen
    }
    screen() { sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g' tty.txt 2>/dev/null | tr -d ' \r\n' >screen.txt; }

    console 'grep -q waitingfortrigger screen.txt' record --trigger 0 --level 6 --timeout 60 --out never.csv
    expect_status 130 "Ctrl-C while waiting"
    expect_in screen.txt "interrupted;therecordingwasstopped" "Ctrl-C while waiting"
    [ ! -e never.csv ] || fail "Ctrl-C while waiting left never.csv behind"

    # While gnuplot draws: it is killed, nothing is replaced or left behind.
    echo old >i.png
    WINEPATH="Z:${FAKE_GNUPLOT_DIR//\//\\}" FAKE_GNUPLOT_PID=$work/gnuplot.pid console '[ -s gnuplot.pid ]' \
        record --count 50000 --out i.csv --plot i.png --html i.html
    expect_status 130 "Ctrl-C while gnuplot draws"
    expect_in screen.txt "interrupted;nofilewasreplaced" "Ctrl-C while gnuplot draws"
    [ -s gnuplot.pid ] || fail "the stand-in gnuplot never started"
    [ "$(cat i.png)" = old ] || fail "Ctrl-C while gnuplot draws changed i.png"
    [ ! -e i.csv ] && [ ! -e i.html ] || fail "Ctrl-C while gnuplot draws wrote $(ls i.csv i.html 2>/dev/null)"
    [ -z "$(find . -name '.orv31t-*')" ] || fail "temporary files left: $(find . -name '.orv31t-*')"
    sleep 7  # the stand-in leaves a mark after 6 s unless it was killed
    [ ! -e gnuplot.pid.survived ] || fail "gnuplot was not killed"

    # While a page goes in place to a named pipe whose server has stopped
    # reading (its standard output, a FIFO here, is full): the blocked write
    # is cancelled, nothing is replaced or left behind.
    rm -f served.fifo && mkfifo served.fifo
    exec 8<>served.fifo
    $runner "$(dirname "$tool")/cli_file_helper.exe" pipe orv31t-stalled >&8 2>server.txt &
    server=$!
    for _ in $(seq 600); do
        grep -q ready server.txt && break
        sleep 0.1
    done
    echo old >s.csv
    # Ready once the page has begun to arrive.
    console 'timeout 0.1 head -c 1 <&8 >/dev/null' \
        record --count 500000 --out s.csv --html '\\.\pipe\orv31t-stalled'
    exec 8>&-
    kill $server  # stuck on its full standard output
    wait $server
    expect_status 130 "Ctrl-C while a named pipe blocks"
    expect_in screen.txt "interrupted;nofilewasreplaced" "Ctrl-C while a named pipe blocks"
    [ "$(cat s.csv)" = old ] || fail "Ctrl-C while a named pipe blocks changed s.csv"
    [ -z "$(find . -name '.orv31t-*')" ] || fail "temporary files left: $(find . -name '.orv31t-*')"
    ;;

*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

[ $failures -eq 0 ] && echo "PASS: $case_name" || exit 1
