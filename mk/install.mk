# The installed tree, as a client sees it: cmake --install of the native
# build, then examples/acquire.c built out of tree against it with
# find_package(ORV31T) and with pkg-config, each run on the simulator.
INSTALL_TEST_DIR := build/install-test

TEST_STEPS += test-install
.PHONY: test-install

test-install: native
	@scripts/check-install $(INSTALL_TEST_DIR)
