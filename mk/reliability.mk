# Reliability: fuzzing, threads under ThreadSanitizer, leak check, static
# analysis. `make fuzz` fuzzes each target for FUZZ_SECONDS; `make test` runs
# the short steps of the Makefile's table.
FUZZ_SECONDS ?= 60
FUZZ_SHORT_SECONDS ?= 10
FUZZ_TARGETS := api_fuzzer discovery_fuzzer
FUZZ_DIR := build/fuzz
TSAN_DIR := build/tsan
STRESS_MS_VALGRIND ?= 1500
# The command-line tool's files come first: each takes clang-tidy many times
# longer than any other (CLI11), so they must not start last.
LINT_SOURCES = $(filter-out %_win32.cpp,$(wildcard cli/*/*.cpp cli/*.cpp library/device/*.cpp \
               library/protocol/*.cpp simulator/*.cpp viewer/writer/*.cpp viewer/tests/*.cpp))
VALGRIND := valgrind -q --leak-check=full --show-leak-kinds=definite,indirect,possible \
            --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99

.PHONY: fuzz fuzz-build test-fuzz-short tsan test-tsan test-leaks test-lint


# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer (clang).
fuzz-build: $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target $(FUZZ_TARGETS)

# Runs every target for $(1) seconds, side by side. New inputs go to
# build/fuzz/corpus/<target> (the checked-in seeds in fuzz/corpus/<target> are
# only read); a failing input is left as build/fuzz/artifacts/<target>-crash-*;
# the whole output is in build/fuzz/<target>.log.
fuzz_summary := ^(\#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec)|check failed|ERROR|SUMMARY|runtime error
fuzz_target = mkdir -p $(FUZZ_DIR)/corpus/$(1) && echo "== $(1), $(2) s" && \
	{ $(FUZZ_DIR)/bin/$(1) -max_total_time=$(2) -max_len=1024 -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$(1)- $(FUZZ_DIR)/corpus/$(1) fuzz/corpus/$(1) >$(FUZZ_DIR)/$(1).log 2>&1; \
	  status=$$?; grep -E "$(fuzz_summary)" $(FUZZ_DIR)/$(1).log; exit $$status; }
run_fuzzers = mkdir -p $(FUZZ_DIR)/artifacts && scripts/run-each $(JOBS) $(foreach t,$(FUZZ_TARGETS),'$(call fuzz_target,$(t),$(1))')

fuzz: fuzz-build
	@$(call run_fuzzers,$(FUZZ_SECONDS))

test-fuzz-short: fuzz-build
	@$(call run_fuzzers,$(FUZZ_SHORT_SECONDS))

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
# clang-tidy takes one file a process ("BUILD-TREE FILE" a line), $(JOBS) at
# a time.
CLANG_TIDY_EACH = xargs -r -L1 -P$(JOBS) sh -c 'clang-tidy --quiet -p "$$0" "$$1"'
test-lint: native fuzz-build lint-viewer
	{ printf 'build/native %s\n' $(LINT_SOURCES); printf '$(FUZZ_DIR) %s\n' fuzz/*.cpp; } | $(CLANG_TIDY_EACH)
	cppcheck -j$(JOBS) --enable=warning,performance,portability --std=c++17 --error-exitcode=1 --inline-suppr --quiet --library=googletest \
	  --suppressions-list=.cppcheck-suppressions -D__linux__ -I library/include -I library/device \
	  -I library/protocol -I simulator/include $(LINT_SOURCES) fuzz/*.cpp
