# Two commands matter: `make demo` and `make test`. Both install what is
# missing first (as root on Debian) through scripts/ensure-deps.
JOBS ?= $(shell nproc)
CTEST_FLAGS = --output-on-failure -j$(JOBS)

.PHONY: all deps native native-asan win32 win64 test test-steps test-stress help test-native test-asan test-win32 test-fresh demo bench format clean

# Debian's python3 for every step that runs Python (numpy and pytest come
# from its packages).
PYTHON3 ?= /usr/bin/python3

all: native win32 win64

# `make demo` on its own installs only what the demo needs; `make
# test-stress` also its load (stress-ng); any other goal everything `make
# test` needs.
GOALS := $(or $(MAKECMDGOALS),all)
DEPS_SET := $(if $(filter test-stress,$(GOALS)),stress,$(if $(filter-out demo,$(GOALS)),test,demo))

deps:
	@scripts/ensure-deps $(DEPS_SET)

# Each tree is configured once from its preset (again when the presets
# change); CMake re-runs itself when a CMakeLists.txt changes.
build/%/build.ninja: CMakePresets.json | deps
	cmake --preset $* >/dev/null

native: build/native/build.ninja
	cmake --build build/native -j$(JOBS)

native-asan: build/native-asan/build.ninja
	cmake --build build/native-asan -j$(JOBS)

win32: build/win32/build.ninja
	cmake --build build/win32 -j$(JOBS)

win64: build/win64/build.ninja
	cmake --build build/win64 -j$(JOBS)

test-native: native
	ctest --test-dir build/native $(CTEST_FLAGS)

test-asan: native-asan
	ctest --test-dir build/native-asan $(CTEST_FLAGS)

# Each Windows tree's suite runs in a Wine prefix of its own, so that the two
# can run side by side; other Wine steps share build/win32/wineprefix.
test-win32: export ORV31T_WINEPREFIX = $(CURDIR)/build/win32/wineprefix
test-win32: win32
	@scripts/wine-prefix
	ctest --test-dir build/win32 $(CTEST_FLAGS)

# The areas' make fragments, by name, in the order their variables are used:
# python.mk and dotnet.mk define what capture-files.mk, viewer.mk, scope.mk,
# kit.mk and nuget.mk build on.
include mk/python.mk mk/dotnet.mk mk/capture-files.mk mk/viewer.mk mk/scope.mk mk/win64.mk mk/install.mk \
	mk/kit.mk mk/nuget.mk mk/reliability.mk mk/file-cases.mk mk/doc-commands.mk

# The steps of `make test`, in the order they start, each with why it is
# there (`make help` prints this table; docs/building.md says what each needs
# and takes). The longest steps come first, so that the last to start are
# short ones and the steps side by side end together.
define TEST_STEP_TABLE
test-lint             clang-tidy and cppcheck over the C++, ESLint and Prettier over the page: faults no test runs into
test-file-cases       the table of file cases against orv31t (native and under Wine), the Python and the .NET writers
test-doc-commands     every command block of the documents, run verbatim from the clone root or an installed prefix
test-kit              the SDK and driver kit as shipped, a client built from the SDK alone, its documents' commands, the MSI under Wine
test-python-packages  the four wheels: tags, contents, installed into fresh venvs and run
test-python           the Python package installed as a user installs it, its tests on the native build
test-capture-readers  the C++, Python and .NET capture readers agree on 3000 spoilt capture files
test-viewer           capture pages of all three writers, byte-identical, checked in headless Chromium
test-fuzz-short       each libFuzzer target for a few seconds from its seed corpus
test-scope            the live view's page in Chromium against the simulator: run, settings, faults, Save, Stop
test-win32            the specified deliverables (32-bit DLL, installer programs, CLI) under Wine: bytes, results, exports
test-win64            the 64-bit twin of the DLL and its clients, the same suites under Wine
test-dotnet           the .NET binding under mono, its example printing what the C example prints and run as dotnet.md says
test-leaks            the native suites under Valgrind: no leak, per-thread tables included
test-tsan             the thread stress test under ThreadSanitizer, the simulator's locking included
test-asan             the native suites again under AddressSanitizer and UndefinedBehaviorSanitizer
test-native           library, simulator, CLI and examples on Linux: the suites against the simulator
test-nuget            the NuGet package: layout, nuspec, installed by dotnet.md's nuget command, the C# example built against it
test-install          cmake --install as docs/installing.md says, clients built against the installed tree
test-values           one recording's calibrated values, bit for bit, in the native, win32 and win64 builds
endef
empty :=
space := $(empty) $(empty)
define newline


endef
# One word a row, spaces as ^ (the reasons hold no ^).
TEST_STEP_ROWS := $(subst $(newline), ,$(subst $(space),^,$(TEST_STEP_TABLE)))
TEST_STEPS := $(foreach row,$(TEST_STEP_ROWS),$(firstword $(subst ^, ,$(row))))

# `make test` runs its steps TEST_STEP_JOBS at a time (each step's build and
# ctest run JOBS processes of their own): two side by side from 4 cores up,
# else one. Steps share only the builds they depend on, which make builds
# once, and output comes step by step. `make -j test` and `make test` run the
# same steps. Packages are installed first, by this make alone.
TEST_STEP_JOBS ?= $(if $(filter 1 2 3,$(JOBS)),1,2)
test: deps
	@$(MAKE) --no-print-directory -j$(TEST_STEP_JOBS) --output-sync=target test-steps

test-steps: $(TEST_STEPS)

# `make test` three times over, each time beside another load: a CPU hog on
# every core (stress-ng), a second `make test` in a clone of this commit, and
# three steps at a time; slow, so not part of `make test`.
test-stress: deps
	@scripts/test-stress

help:
	@echo 'make demo      build, then record a triggered capture from the simulator into out/demo/'
	@echo 'make test      every step below, $(TEST_STEP_JOBS) at a time (TEST_STEP_JOBS=N)'
	@echo 'make test-fresh, make test-stress   make test on a fresh Debian, and beside other loads'
	@echo 'make kit       the SDK, the driver kit and the SDK installer into dist/'
	@echo 'make python-venv   the Python package installed into build/python/venv (what the live view needs)'
	@echo
	@echo 'The steps of make test, in the order they start:'
	@printf '  %s\n' $(foreach row,$(TEST_STEP_ROWS),'$(subst ','\'',$(subst ^, ,$(row)))')

demo: native
	@scripts/demo

# `make test` and `make demo` on a clone of the current commit inside a fresh
# minimal Debian 12 (debootstrap, as root); slow, so not part of `make test`.
test-fresh:
	@scripts/test-fresh

bench: native
	build/native/bin/orv31t_bench

format: format-viewer
	find library simulator tests tools examples bench cli viewer -name '*.cpp' -o -name '*.h' -o -name '*.c' | xargs clang-format -i

clean:
	rm -rf build dist
