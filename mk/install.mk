# The installed tree, as a user sees it (docs/installing.md, docs/linux.md):
# cmake --install of the native build into build/install-test/, checked for
# ties to the build tree; examples/acquire.c built out of tree against it with
# find_package(ORV31T) and with pkg-config, on the system's D2XX library and
# with the simulator linked in; the installed orv31t with --simulator.
INSTALL_TEST_DIR := build/install-test

.PHONY: test-install

test-install: native
	@scripts/check-install $(INSTALL_TEST_DIR)
