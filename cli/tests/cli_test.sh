#!/usr/bin/env bash
# Runs orv31t against the simulator and checks exit status, messages and
# output. Usage: cli_test.sh CASE ORV31T SIMDIR WORKDIR [RUNNER]
#   CASE     list | record_free | record_trigger | errors | outputs | sigrok | html | interrupt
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

# header_value FILE KEY: the value of a "# KEY: value" header line.
header_value() {
    sed -n "s/^# $2: \(.*\)\r*$/\1/p" "$1"
}

demo=$simdir/demo.ini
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
    # Several instruments and no --serial: which one opened is the driver's choice.
    run "$simdir/two-devices.ini" status --json
    expect_status 0 "status --json, first of several"
    expect_in out.txt '"serial": null' "status --json, first of several"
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

    # To standard output, by default and as --out -: only CSV there.
    for out in "" "--out -"; do
        # shellcheck disable=SC2086
        run "$demo" record --count 10 --interval 10 $out
        expect_status 0 "record to stdout ($out)"
        check_csv out.txt 10
        expect_in err.txt "samples: 10" "record summary on stderr ($out)"
        [ ! -e ./- ] || fail "--out - wrote a file named -"
    done

    # A time axis only when a sample period is given.
    run "$demo" record --count 20 --sample-period 0.5 --out timed.csv
    expect_status 0 "record --sample-period"
    check_csv timed.csv 20 index,time,value
    expect_in timed.csv "# sample_period: 0.5" "sample period header"
    grep -v '^#' timed.csv | awk -F, 'NR > 1 && $2 != $1 * 0.5 { bad = 1 } END { exit bad }' ||
        fail "time column: $(grep -v '^#' timed.csv | head -5)"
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
    # never loaded (the simulator would complain about the missing file).
    missing=$work/no-such-config.ini
    while IFS='|' read -r args message; do
        # shellcheck disable=SC2086
        run "$missing" $args
        expect_status 2 "$args"
        expect_in err.txt "$message" "$args"
        if grep -q "simulator" err.txt; then fail "$args: the instrument was touched: $(cat err.txt)"; fi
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

    # --help on every command and --version, without touching the instrument.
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
        run "$missing" record "$option" "$work/no/such/dir/x.out"
        expect_status 1 "unwritable $option"
        expect_in err.txt "cannot write $work/no/such/dir/x.out" "unwritable $option"
        if grep -q "simulator" err.txt; then fail "unwritable $option: the instrument was touched"; fi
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
assert len(header) == 13, header
# Always 14 comment lines, then the column header.
data = numpy.loadtxt("r.csv", delimiter=",", skiprows=15)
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
    # Ctrl-C while waiting for a trigger that never comes: exit 130, the
    # message, no output file (the stop frame itself: cli_interrupt_log).
    "$tool" --simulator "$demo" record --trigger 0 --level 6 --timeout 60 --out never.csv \
        >out.txt 2>err.txt </dev/null &
    pid=$!
    for _ in $(seq 400); do
        grep -q "waiting for trigger" err.txt && break
        sleep 0.05
    done
    kill -INT $pid
    wait $pid
    status=$?
    expect_status 130 "SIGINT"
    expect_in err.txt "interrupted; the recording was stopped" "SIGINT"
    [ ! -e never.csv ] || fail "SIGINT left never.csv behind"
    ;;

html)
    # The HTML page holds the CSV's header fields and exactly its values (the
    # browser checks of such pages run in make test-viewer).
    run "$demo" record --trigger 0 --level 2.5 --count 400 --sample-period 1e-6 --out h.csv --html h.html
    expect_status 0 "record with --html"
    expect_in out.txt "html: h.html" "html line on stdout"
    "$python" -c '
import json, re, struct
csv_lines = open("h.csv").read().split("\n")
header = [tuple(l[2:].split(": ", 1)) for l in csv_lines if l.startswith("# ") and ": " in l]
values = [float(l.split(",")[-1]) for l in csv_lines[15:] if l]
page = open("h.html", encoding="utf-8").read()
assert "@CAPTURE@" not in page
meta = re.search(r"<script>window.ORV31T_CAPTURE = \{\"metadata\": (.*?),\n\"valueChunks\": \[\]\};</script>", page, re.S)
assert [tuple(pair) for pair in json.loads(meta.group(1))] == header, (meta.group(1), header)
chunks = re.findall(r"<script>ORV31T_CAPTURE\.valueChunks\.push\(\[(.*?)\]\);</script>", page, re.S)
embedded = [float(t) for chunk in chunks for t in chunk.replace("\n", "").split(",")]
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

*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

[ $failures -eq 0 ] && echo "PASS: $case_name" || exit 1
