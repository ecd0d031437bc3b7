# The SDK and the driver kit (scripts/kit), and their check.
.PHONY: kit test-kit

kit: native win32 win64 dotnet
	@scripts/kit

# Lays the SDK and the driver kit out under build/win32/kit-test and checks
# them: a client built from the SDK folder alone must link and run under Wine
# against the simulator, and the driver kit must hold its programs
# (kit/check-kit.sh); the SDK's installer installs, upgrades and uninstalls
# under Wine in a prefix of its own (kit/check-msi.sh). The native build
# gives the Python wheels their page template and Linux library.
KIT_TEST_DIR := build/win32/kit-test
KIT_VERSION = $(shell scripts/version)
test-kit: native win32 win64 dotnet
	@scripts/wine-prefix start
	@rm -rf $(KIT_TEST_DIR)
	@scripts/kit --dest $(KIT_TEST_DIR)
	@# The two checks share only the kit, which they read: side by side.
	@scripts/run-each 2 'kit/check-kit.sh $(KIT_TEST_DIR) $(KIT_VERSION)' 'kit/check-msi.sh $(KIT_TEST_DIR) $(KIT_VERSION)'

