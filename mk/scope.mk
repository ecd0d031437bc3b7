# The live view (python/orv31t/scope.py): its page in headless Chromium
# against the simulator, run by viewer/tests/scope_harness.py with the
# package installed as test-python installs it; the page's screenshot is kept
# as build/scope-test/scope.png. `make bench-scope` (not part of `make test`)
# measures captures per second on the page and where the time goes.
SCOPE_TEST_DIR := build/scope-test
SCOPE_BENCH_DIR := build/scope-bench
SCOPE_PYTHON = PYTHONDONTWRITEBYTECODE=1 $(PYTHON_DIR)/venv/bin/python
SCOPE_LIBRARY = $(CURDIR)/build/native/bin/libORV31T.so

.PHONY: test-scope bench-scope

test-scope: native python-venv
	rm -rf $(SCOPE_TEST_DIR) && mkdir -p $(SCOPE_TEST_DIR)
	$(SCOPE_PYTHON) viewer/tests/scope_harness.py $(SCOPE_LIBRARY) $(SCOPE_TEST_DIR) -- node viewer/tests/scope_test.mjs

bench-scope: native python-venv
	rm -rf $(SCOPE_BENCH_DIR) && mkdir -p $(SCOPE_BENCH_DIR)
	$(SCOPE_PYTHON) viewer/bench/scope_bench.py $(SCOPE_LIBRARY) -- node viewer/bench/scope_rate.mjs
