# The SDK and the driver kit (scripts/kit), and their check.
.PHONY: kit test-kit

kit: native win32
	@scripts/kit

# Lays the SDK (and the driver kit, once the installer programs are built)
# out under build/win32/kit-test and checks it: a client built from the SDK
# folder alone must link and run under Wine against the simulator.
KIT_TEST_DIR := build/win32/kit-test
test-kit: win32
	@scripts/wine-prefix
	@rm -rf $(KIT_TEST_DIR)
	@if [ -f build/win32/bin/setup.exe ] && [ -f build/win32/bin/update.exe ] && [ -f build/win32/bin/elevate.exe ]; \
	then scripts/kit --dest $(KIT_TEST_DIR); else scripts/kit --sdk-only --dest $(KIT_TEST_DIR); fi
	@kit/check-kit.sh $(KIT_TEST_DIR) $$(sed -n 's/^project(ORV31T VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

TEST_STEPS += test-kit
