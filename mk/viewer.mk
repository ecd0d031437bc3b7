# Capture viewer (viewer/): pages written by each writer, opened in headless
# Chromium and checked from inside the page; the demo capture's page is kept
# as a screenshot with both cursors placed (build/viewer-test/demo-capture.png),
# and zoomed in the dark colour scheme (build/viewer-test/demo-dark.png).
# Also: the page's scripts formatted (make format) and linted (make test-lint)
# with the npm tools pinned in viewer/package-lock.json, and the benchmarks
# (make bench-viewer): first draw of a full memory and its redraw while
# zooming, old page against new, and the measurements and the spectrum over
# a full memory.
VIEWER_TEST_DIR := build/viewer-test
VIEWER_BROWSER_TEST := node viewer/tests/browser_test.mjs
VIEWER_FULL_MEMORY := 2097152
# The page of a full memory of noise (every 16-bit code) may take this many bytes.
VIEWER_MAX_PAGE_BYTES := 8000000

# Fixture writers: write_fixture FILE KIND COUNT TRIGGER PERIOD UNIT. The
# .NET one runs under mono as the .NET tests run (mk/dotnet.mk).
VIEWER_WRITERS := cpp python dotnet
VIEWER_WRITE_cpp := build/native/bin/write_fixture
VIEWER_WRITE_python := PYTHONDONTWRITEBYTECODE=1 $(PYTHON3) viewer/tests/write_fixture.py
VIEWER_DOTNET_FIXTURE = $(DOTNET_BUILD)/WriteFixture.exe
VIEWER_WRITE_dotnet = $(DOTNET_RUN) $(VIEWER_DOTNET_FIXTURE)
# Fixture cases: KIND:COUNT:TRIGGER:PERIOD:UNIT (see viewer/tests/fixture.mjs).
#   triggered, time axis in µs, compact data; every 16-bit code and the specials
#   (more than 65,536 distinct values: literals), index axis, envelope;
#   all distinct, time from the recording start; random bit patterns, compact
VIEWER_CASES := specimen:1000:167:1e-06:V specimen:100000:60000:none:none wide:70000:none:0.5:mV bits:5000:none:none:none
# Measurements: the simulator's sine, square and noise (viewer/tests/signals/)
# recorded by orv31t, pulses written by the Python writer, and numpy's
# expected values (viewer/tests/measure_fixtures.py); each capture's page by
# every writer (C++ orv31t convert, Python, .NET WriteCapture.exe).
VIEWER_MEASURE_DIR := $(VIEWER_TEST_DIR)/measure
VIEWER_MEASURE_SIGNALS := pulse single sine square noise
VIEWER_MEASURE_RECORDED := sine square noise
VIEWER_MEASURE_HTML_cpp = build/native/bin/orv31t convert $(1).csv --html $(1)-cpp.html
VIEWER_MEASURE_HTML_dotnet = $(DOTNET_RUN) $(WRITE_CAPTURE_NET) $(1).csv --html $(1)-dotnet.html
viewer_case = $(subst :, ,$(1))
viewer_page = $(VIEWER_TEST_DIR)/$(1)-$(subst :,-,$(2)).html

.PHONY: test-viewer viewer-tools lint-viewer format-viewer bench-viewer

# Beside ORV31T.Net.dll, where mono finds it.
$(VIEWER_DOTNET_FIXTURE): viewer/tests/WriteFixture.cs dotnet
	$(MCS) $(DOTNET_MCS_FLAGS) -debug -target:exe -r:$(DOTNET_BUILD)/ORV31T.Net.dll -out:$@ viewer/tests/WriteFixture.cs

# Each list of commands runs JOBS at a time, its output in the order given;
# the browser checks run VIEWER_BROWSER_JOBS at a time in one Chromium.
VIEWER_RUN_EACH = scripts/run-each $(JOBS)
VIEWER_BROWSER_JOBS ?= 4
VIEWER_DEMO_CAPTURE := $(VIEWER_TEST_DIR)/demo-capture
# The demo's own page (scripts/demo, as `make demo` writes it); pages of the
# capture file case book's accepted files, which the page saves back as the
# book says.
VIEWER_DEMO_PAGE := $(VIEWER_TEST_DIR)/demo/capture.html
VIEWER_CASE_BOOK := tests/capture-files
# Capture files of the Python writer, times of many digits, for the page to
# save back digit for digit: random bit patterns, and every power of ten.
VIEWER_NUMBER_FILES := bits decades
viewer_number_file = $(VIEWER_TEST_DIR)/$(1)-file
VIEWER_BOOK_ACCEPTED = $(shell awk -F '\t' '$$2 == "accept" { print $$1 }' $(VIEWER_CASE_BOOK)/cases.tsv)

# The spectrum's checks (viewer/tests/fft_test.mjs) on the fixture cases
# whose views hold NaN and infinities: KIND COUNT PERIOD of each.
VIEWER_SPECTRUM_TEST := PYTHON3=$(PYTHON3) PYTHONDONTWRITEBYTECODE=1 node viewer/tests/fft_test.mjs
VIEWER_SPECTRUM_CASES := specimen:1000:167:1e-06:V wide:70000:none:0.5:mV specimen:100000:60000:none:none
viewer_spectrum_args = $(wordlist 1,2,$(call viewer_case,$(1))) $(word 4,$(call viewer_case,$(1)))
# demo.ini's sine: 5 V, 2000 samples a period, so 50 Hz at 10 us a sample.
VIEWER_RECORD_SINE := build/native/bin/orv31t --simulator examples/sim/demo.ini record --count 65536 --interval 100 \
	--sample-period 1e-05 --unit V --out $(VIEWER_TEST_DIR)/sine.csv --html $(VIEWER_TEST_DIR)/sine.html

test-viewer: native dotnet $(VIEWER_DOTNET_FIXTURE) $(WRITE_CAPTURE_NET)
	@rm -rf $(VIEWER_TEST_DIR) && mkdir -p $(VIEWER_TEST_DIR)/book $(VIEWER_MEASURE_DIR)
	@# The pages: every case from every writer, one sample, none, and a recording.
	$(VIEWER_RUN_EACH) $(foreach case,$(VIEWER_CASES),$(foreach writer,$(VIEWER_WRITERS),\
		'$(VIEWER_WRITE_$(writer)) $(call viewer_page,$(writer),$(case)) $(call viewer_case,$(case))')) \
		'$(VIEWER_WRITE_cpp) $(VIEWER_TEST_DIR)/cpp-1.html specimen 1 0 none none' \
		'$(VIEWER_WRITE_cpp) $(VIEWER_TEST_DIR)/cpp-0.html specimen 0 none none none' \
		'build/native/bin/orv31t --simulator examples/sim/demo.ini record --trigger 0 --level 2.5 --setting 1000 \
		--count 4000 --interval 100 --sample-period 1e-05 --out $(VIEWER_DEMO_CAPTURE).csv --html $(VIEWER_DEMO_CAPTURE).html' \
		'scripts/demo $(VIEWER_TEST_DIR)/demo >/dev/null' \
		$(foreach case,$(VIEWER_BOOK_ACCEPTED),\
		'build/native/bin/orv31t convert $(VIEWER_CASE_BOOK)/$(case) --html $(VIEWER_TEST_DIR)/book/$(case:.csv=.html)') \
		$(foreach kind,$(VIEWER_NUMBER_FILES),'PYTHONDONTWRITEBYTECODE=1 $(PYTHON3) viewer/tests/write_capture_file.py \
		$(call viewer_number_file,$(kind)).csv $(kind) 5056 3e-07 && build/native/bin/orv31t convert \
		$(call viewer_number_file,$(kind)).csv --html $(call viewer_number_file,$(kind)).html')
	@# Every writer writes the same page, byte for byte.
	$(foreach case,$(VIEWER_CASES),$(foreach writer,$(filter-out cpp,$(VIEWER_WRITERS)),\
		cmp $(call viewer_page,cpp,$(case)) $(call viewer_page,$(writer),$(case)) &&)) true
	@# The pages of a full memory, then every page in one browser.
	$(VIEWER_RUN_EACH) $(foreach writer,$(VIEWER_WRITERS),\
		'$(VIEWER_WRITE_$(writer)) $(VIEWER_TEST_DIR)/$(writer)-full.html noise $(VIEWER_FULL_MEMORY) 1048576 1e-06 V')
	@# The captures of known signals for the measurements, and their pages.
	$(VIEWER_RUN_EACH) $(foreach signal,$(VIEWER_MEASURE_RECORDED),\
		'build/native/bin/orv31t --simulator viewer/tests/signals/$(signal).ini record --count 20000 --interval 100 \
		--sample-period 1e-05 --unit V --out $(VIEWER_MEASURE_DIR)/$(signal).csv')
	PYTHONDONTWRITEBYTECODE=1 $(PYTHON3) viewer/tests/measure_fixtures.py $(VIEWER_MEASURE_DIR)
	$(VIEWER_RUN_EACH) $(foreach signal,$(VIEWER_MEASURE_SIGNALS),$(foreach writer,cpp dotnet,\
		'$(call VIEWER_MEASURE_HTML_$(writer),$(VIEWER_MEASURE_DIR)/$(signal))'))
	$(VIEWER_BROWSER_TEST) each $(VIEWER_BROWSER_JOBS) $(foreach case,$(VIEWER_CASES),$(foreach writer,$(VIEWER_WRITERS),\
		'fixture $(call viewer_page,$(writer),$(case)) $(call viewer_case,$(case))')) \
		'replace $(call viewer_page,cpp,specimen:1000:167:1e-06:V)' \
		'drawn $(VIEWER_TEST_DIR)/cpp-1.html' \
		'empty $(VIEWER_TEST_DIR)/cpp-0.html' \
		'capture $(VIEWER_DEMO_CAPTURE).html $(VIEWER_DEMO_CAPTURE).csv $(VIEWER_DEMO_CAPTURE).png' \
		'layout $(VIEWER_DEMO_CAPTURE).html' \
		'layout $(call viewer_page,python,specimen:100000:60000:none:none)' \
		$(foreach check,value-axis time-axis units pan edges numbers,'$(check) $(call viewer_page,cpp,specimen:1000:167:1e-06:V)') \
		'columns $(VIEWER_TEST_DIR)/cpp-full.html' \
		'markers $(call viewer_page,cpp,specimen:1000:167:1e-06:V)' \
		$(foreach writer,$(VIEWER_WRITERS),\
		'size $(VIEWER_TEST_DIR)/$(writer)-full.html noise $(VIEWER_FULL_MEMORY) $(VIEWER_MAX_PAGE_BYTES)') \
		'decoders $(VIEWER_TEST_DIR)/cpp-full.html noise $(VIEWER_FULL_MEMORY)' \
		$(foreach signal,$(VIEWER_MEASURE_SIGNALS),$(foreach writer,$(VIEWER_WRITERS),\
		'measure $(VIEWER_MEASURE_DIR)/$(signal)-$(writer).html $(VIEWER_MEASURE_DIR)/$(signal).json')) \
		'value-cursors $(VIEWER_MEASURE_DIR)/sine-cpp.html' \
		'demo $(VIEWER_DEMO_PAGE)' \
		'keys $(VIEWER_DEMO_PAGE) docs/viewer.md' \
		'overview $(VIEWER_DEMO_PAGE)' \
		'overview $(VIEWER_TEST_DIR)/cpp-full.html' \
		'export $(VIEWER_DEMO_PAGE) $(VIEWER_TEST_DIR) build/native/bin/orv31t $(PYTHON3) python' \
		'casebook $(VIEWER_TEST_DIR)/book $(VIEWER_CASE_BOOK)/cases.tsv' \
		$(foreach kind,$(VIEWER_NUMBER_FILES),\
		'written $(call viewer_number_file,$(kind)).html $(call viewer_number_file,$(kind)).csv') \
		'incomplete $(call viewer_page,cpp,specimen:1000:167:1e-06:V)' \
		'media $(VIEWER_DEMO_PAGE) $(VIEWER_TEST_DIR)/demo-dark.png'
	@# The spectrum view against numpy.fft: the fixture pages of every writer,
	@# the simulator's sine recorded by orv31t, two tones by the Python
	@# writer, and the full memories of noise.
	$(VIEWER_RUN_EACH) '$(VIEWER_RECORD_SINE)' \
		'PYTHONDONTWRITEBYTECODE=1 $(PYTHON3) viewer/tests/write_fft_fixture.py $(VIEWER_TEST_DIR)/two-tone.html'
	$(VIEWER_SPECTRUM_TEST) each $(VIEWER_BROWSER_JOBS) $(foreach case,$(VIEWER_SPECTRUM_CASES),\
		$(foreach writer,$(VIEWER_WRITERS),'fixture $(call viewer_page,$(writer),$(case)) $(call viewer_spectrum_args,$(case))')) \
		'sine $(VIEWER_TEST_DIR)/sine.html $(VIEWER_TEST_DIR)/sine.csv' 'twotone $(VIEWER_TEST_DIR)/two-tone.html' \
		$(foreach writer,$(VIEWER_WRITERS),'noise $(VIEWER_TEST_DIR)/$(writer)-full.html noise $(VIEWER_FULL_MEMORY)')

# The formatter and the linter, from npm at the versions of the lock file,
# into the build tree (Node trusts the machine's authorities too, as the
# CMake build's npm ci does).
VIEWER_TOOLS := build/viewer-tools
VIEWER_NPM_ENV := $(if $(NODE_EXTRA_CA_CERTS),,$(if $(wildcard /etc/ssl/certs/ca-certificates.crt),NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt))
VIEWER_JS_SOURCES = viewer/page/*.js viewer/page/*.css viewer/tests/*.mjs viewer/bench/*.mjs viewer/eslint.config.mjs

$(VIEWER_TOOLS)/node_modules/.package-lock.json: viewer/package.json viewer/package-lock.json viewer/.npmrc | deps
	rm -rf $(VIEWER_TOOLS) && mkdir -p $(VIEWER_TOOLS)
	cp viewer/package.json viewer/package-lock.json viewer/.npmrc $(VIEWER_TOOLS)/
	$(VIEWER_NPM_ENV) npm ci --prefix $(VIEWER_TOOLS) --ignore-scripts --no-audit --no-fund --loglevel=error

viewer-tools: $(VIEWER_TOOLS)/node_modules/.package-lock.json

# ESLint resolves the config's imports beside the config: a copy goes next to
# the tools; its file patterns are relative to the repository root.
lint-viewer: viewer-tools
	cp viewer/eslint.config.mjs $(VIEWER_TOOLS)/eslint.config.mjs
	$(VIEWER_TOOLS)/node_modules/.bin/eslint --max-warnings 0 --config $(VIEWER_TOOLS)/eslint.config.mjs viewer/page viewer/tests viewer/bench
	$(VIEWER_TOOLS)/node_modules/.bin/prettier --check $(VIEWER_JS_SOURCES)

format-viewer: viewer-tools
	$(VIEWER_TOOLS)/node_modules/.bin/prettier --write --log-level warn $(VIEWER_JS_SOURCES)


# First draw and zoom of a full memory, the baseline commit's page against
# this one (both with the same data block, the same uPlot), beside the floors
# of reading the bytes and of base64-decoding the codes alone; then the
# spectrum of its whole view. The old
# template is built with the baseline's own build script and script list.
VIEWER_BENCH_DIR := build/viewer-bench
VIEWER_BENCH_BASELINE ?= d96edd8
VIEWER_BENCH_OLD := $(VIEWER_BENCH_DIR)/old/viewer
# The measurements give the same results, bit for bit, as at this commit.
VIEWER_MEASURE_BASELINE ?= aab6617

bench-viewer: native
	rm -rf $(VIEWER_BENCH_DIR) && mkdir -p $(VIEWER_BENCH_DIR)/old
	git archive $(VIEWER_BENCH_BASELINE) viewer/page viewer/cmake viewer/CMakeLists.txt | tar -x -C $(VIEWER_BENCH_DIR)/old
	list() { sed -n "s/^set($$1 \(.*\))$$/\1/p" $(VIEWER_BENCH_OLD)/CMakeLists.txt | tr ' ' '\n' | \
		sed 's|^|$(VIEWER_BENCH_OLD)/page/|' | paste -sd '|'; }; \
	cmake -DPAGE=$(VIEWER_BENCH_OLD)/page/capture.html -DUPLOT_DIR=build/native/viewer/npm/node_modules/uplot \
		-DVIEWER_JS="$$(list VIEWER_SCRIPTS)" -DVIEWER_CSS="$$(list VIEWER_STYLES)" \
		-DOUTPUT=$(VIEWER_BENCH_DIR)/old-template.html -P $(VIEWER_BENCH_OLD)/cmake/inline-page.cmake
	build/native/bin/write_fixture $(VIEWER_BENCH_DIR)/new.html noise $(VIEWER_FULL_MEMORY) 1048576 1e-06 V
	node viewer/bench/first_draw.mjs $(VIEWER_BENCH_DIR)/old-template.html build/native/viewer/capture-template.html \
		$(VIEWER_BENCH_DIR)/new.html
	node viewer/bench/fft.mjs $(VIEWER_BENCH_DIR)/new.html
	@# Every measurement over a full memory: noise (the most edges), a sine and a square.
	$(foreach signal,sine square,build/native/bin/orv31t --simulator viewer/tests/signals/$(signal).ini record \
		--count $(VIEWER_FULL_MEMORY) --interval 100 --sample-period 1e-05 --unit V --out $(VIEWER_BENCH_DIR)/$(signal).csv \
		--html $(VIEWER_BENCH_DIR)/$(signal).html &&) true
	node viewer/bench/measure.mjs noise=$(VIEWER_BENCH_DIR)/new.html sine=$(VIEWER_BENCH_DIR)/sine.html \
		square=$(VIEWER_BENCH_DIR)/square.html
	git show $(VIEWER_MEASURE_BASELINE):viewer/page/measure.js > $(VIEWER_BENCH_DIR)/old-measure.js
	node viewer/bench/measure_same.mjs $(VIEWER_BENCH_DIR)/old-measure.js viewer/page/measure.js
