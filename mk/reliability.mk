# Reliability: fuzzing, threads under ThreadSanitizer, leak check, static
# analysis. `make fuzz` fuzzes each target for FUZZ_SECONDS; `make test` runs
# the short steps added to TEST_STEPS here.
FUZZ_SECONDS ?= 60
FUZZ_SHORT_SECONDS ?= 10
FUZZ_TARGETS := api_fuzzer discovery_fuzzer
FUZZ_DIR := build/fuzz
TSAN_DIR := build/tsan
STRESS_MS_VALGRIND ?= 1500
LINT_SOURCES = $(filter-out %_win32.cpp,$(wildcard library/device/*.cpp library/protocol/*.cpp \
               simulator/*.cpp cli/*.cpp cli/*/*.cpp viewer/writer/*.cpp viewer/tests/*.cpp))
VALGRIND := valgrind -q --leak-check=full --show-leak-kinds=definite,indirect,possible \
            --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99

.PHONY: fuzz fuzz-build test-fuzz-short tsan test-tsan test-leaks test-lint

TEST_STEPS += test-fuzz-short test-tsan test-leaks test-lint

# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer (clang).
fuzz-build: $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target $(FUZZ_TARGETS)

# Runs each target for $(1) seconds. New inputs go to build/fuzz/corpus/<target>
# (the checked-in seeds in fuzz/corpus/<target> are only read); a failing
# input is left as build/fuzz/artifacts/<target>-crash-*.
run_fuzzers = set -o pipefail; mkdir -p $(FUZZ_DIR)/artifacts; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t; echo "== $$t, $(1) s"; \
	  $(FUZZ_DIR)/bin/$$t -max_total_time=$(1) -max_len=1024 -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- $(FUZZ_DIR)/corpus/$$t fuzz/corpus/$$t 2>&1 | \
	    { grep -E '^(\#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec)|check failed|ERROR|SUMMARY|runtime error' || true; } \
	    || exit 1; \
	done

fuzz: SHELL := /bin/bash
fuzz: fuzz-build
	$(call run_fuzzers,$(FUZZ_SECONDS))

test-fuzz-short: SHELL := /bin/bash
test-fuzz-short: fuzz-build
	$(call run_fuzzers,$(FUZZ_SHORT_SECONDS))

# The thread stress test natively under ThreadSanitizer (the simulator runs
# in-process, so its locking is checked too).
tsan: $(TSAN_DIR)/build.ninja
	cmake --build $(TSAN_DIR) -j$(JOBS) --target stress_tests api_tests

test-tsan: tsan
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_DIR)/bin/stress_tests
	TSAN_OPTIONS="halt_on_error=1" $(TSAN_DIR)/bin/api_tests --gtest_brief=1

# Valgrind memcheck over the native test programs: no leak, definite,
# indirect or possible, including the per-thread tables of the threads the
# stress test starts and ends.
test-leaks: native
	$(VALGRIND) build/native/bin/unit_tests --gtest_brief=1
	$(VALGRIND) build/native/bin/api_tests --gtest_brief=1
	ORV31T_STRESS_MS=$(STRESS_MS_VALGRIND) $(VALGRIND) build/native/bin/stress_tests

# clang-tidy (.clang-tidy) and cppcheck (.cppcheck-suppressions) over the
# library, the simulator, the fuzz targets and the command-line tool;
# clang-tidy takes one file a process, $(JOBS) at a time.
CLANG_TIDY_EACH = xargs -r -n1 -P$(JOBS) clang-tidy --quiet -p
test-lint: native fuzz-build lint-viewer
	printf '%s\n' $(LINT_SOURCES) | $(CLANG_TIDY_EACH) build/native
	printf '%s\n' fuzz/*.cpp | $(CLANG_TIDY_EACH) $(FUZZ_DIR)
	cppcheck --enable=warning,performance,portability --std=c++17 --error-exitcode=1 --inline-suppr --quiet --library=googletest \
	  --suppressions-list=.cppcheck-suppressions -D__linux__ -I library/include -I library/device \
	  -I library/protocol -I simulator/include $(LINT_SOURCES) fuzz/*.cpp
