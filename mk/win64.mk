# The 64-bit Windows build (library, simulator, clients and their tests; the
# installer programs are 32-bit only), tested under Wine in a prefix of its
# own (build/win64/wineprefix). And one recording's calibrated values compared bit
# for bit across the native, 32-bit and 64-bit builds.
.PHONY: test-win64 test-values

test-win64: export ORV31T_WINEPREFIX = $(CURDIR)/build/win64/wineprefix
test-win64: win64
	@scripts/wine-prefix
	ctest --test-dir build/win64 $(CTEST_FLAGS)

VALUES_DIR := build/values
test-values: native win32 win64
	@scripts/wine-prefix
	@rm -rf $(VALUES_DIR) && mkdir -p $(VALUES_DIR)
	build/native/bin/recording_values $(VALUES_DIR)/native.txt
	scripts/wine-run build/win32/bin/recording_values.exe $(VALUES_DIR)/win32.txt
	scripts/wine-run build/win64/bin/recording_values.exe $(VALUES_DIR)/win64.txt
	cmp $(VALUES_DIR)/native.txt $(VALUES_DIR)/win32.txt
	cmp $(VALUES_DIR)/native.txt $(VALUES_DIR)/win64.txt
	@echo "test-values: $$(wc -l <$(VALUES_DIR)/native.txt) calibrated values bit-identical in the three builds"

