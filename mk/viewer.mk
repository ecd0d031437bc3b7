# Capture viewer (viewer/): pages written by the C++ and the Python writer,
# opened in headless Chromium and checked from inside the page; the demo
# capture's page is kept as a screenshot (build/viewer-test/demo-capture.png).
# The draw time of a full 2,097,152-sample memory is printed, not asserted.
PYTHON3 ?= /usr/bin/python3
VIEWER_TEST_DIR := build/viewer-test
VIEWER_BROWSER_TEST := node viewer/tests/browser_test.mjs
VIEWER_FULL_MEMORY := 2097152

TEST_STEPS += test-viewer
.PHONY: test-viewer

test-viewer: native
	@rm -rf $(VIEWER_TEST_DIR) && mkdir -p $(VIEWER_TEST_DIR)
	build/native/bin/write_fixture $(VIEWER_TEST_DIR)/cpp-1000.html 1000 167 1e-06
	build/native/bin/write_fixture $(VIEWER_TEST_DIR)/cpp-100000.html 100000 60000 none
	build/native/bin/write_fixture $(VIEWER_TEST_DIR)/cpp-1.html 1 0 none
	build/native/bin/write_fixture $(VIEWER_TEST_DIR)/cpp-0.html 0 none none
	PYTHONDONTWRITEBYTECODE=1 $(PYTHON3) viewer/tests/write_fixture.py $(VIEWER_TEST_DIR)/python-500.html 500 none 0.5
	PYTHONDONTWRITEBYTECODE=1 $(PYTHON3) viewer/tests/write_fixture.py $(VIEWER_TEST_DIR)/python-5000.html 5000 1200 none
	$(VIEWER_BROWSER_TEST) fixture $(VIEWER_TEST_DIR)/cpp-1000.html 1000 167 1e-06
	$(VIEWER_BROWSER_TEST) fixture $(VIEWER_TEST_DIR)/cpp-100000.html 100000 60000 none
	$(VIEWER_BROWSER_TEST) fixture $(VIEWER_TEST_DIR)/python-500.html 500 none 0.5
	$(VIEWER_BROWSER_TEST) fixture $(VIEWER_TEST_DIR)/python-5000.html 5000 1200 none
	$(VIEWER_BROWSER_TEST) capture $(VIEWER_TEST_DIR)/cpp-1.html
	$(VIEWER_BROWSER_TEST) empty $(VIEWER_TEST_DIR)/cpp-0.html
	build/native/bin/orv31t --simulator examples/sim/demo.ini record --trigger 0 --level 2.5 --setting 1000 \
		--count 4000 --interval 100 --sample-period 1e-05 --out $(VIEWER_TEST_DIR)/demo-capture.csv \
		--html $(VIEWER_TEST_DIR)/demo-capture.html
	$(VIEWER_BROWSER_TEST) capture $(VIEWER_TEST_DIR)/demo-capture.html $(VIEWER_TEST_DIR)/demo-capture.png
	build/native/bin/write_fixture $(VIEWER_TEST_DIR)/cpp-full.html $(VIEWER_FULL_MEMORY) 1048576 1e-06
	$(VIEWER_BROWSER_TEST) timing $(VIEWER_TEST_DIR)/cpp-full.html

# The writer and the fixture program go through clang-tidy and cppcheck too.
LINT_SOURCES += $(wildcard viewer/writer/*.cpp viewer/tests/*.cpp)
