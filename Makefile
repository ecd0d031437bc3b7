# Two commands matter: `make demo` and `make test`. Both install what is
# missing first (as root on Debian) through scripts/ensure-deps.
JOBS ?= $(shell nproc)
CTEST_FLAGS = --output-on-failure -j$(JOBS)

.PHONY: all deps native native-asan win32 win64 test test-steps test-native test-asan test-win32 test-fresh demo bench format clean

# Debian's python3 for every step that runs Python (numpy and pytest come
# from its packages).
PYTHON3 ?= /usr/bin/python3

all: native win32 win64

# `make demo` on its own installs only what the demo needs; any other goal
# (`make test` included) everything.
DEPS_SET := $(if $(filter-out demo,$(or $(MAKECMDGOALS),all)),test,demo)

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

# Each area may add its own steps to TEST_STEPS in mk/<area>.mk.
TEST_STEPS := test-native test-asan test-win32
-include mk/*.mk

# `make test` runs its steps TEST_STEP_JOBS at a time (each step's build and
# ctest run JOBS processes of their own): two side by side from 4 cores up,
# else one. Steps share only the builds they depend on, which make builds
# once, and output comes step by step. `make -j test` and `make test` run the
# same steps. Packages are installed first, by this make alone.
TEST_STEP_JOBS ?= $(if $(filter 1 2 3,$(JOBS)),1,2)
test: deps
	@$(MAKE) --no-print-directory -j$(TEST_STEP_JOBS) --output-sync=target test-steps

test-steps: $(TEST_STEPS)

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
