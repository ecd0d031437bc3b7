# The documents' command blocks (tests/doc-commands): every block of the
# repository's documents is run verbatim from the clone root (after linux.md's
# install where its document says so), each in a private mount namespace, or
# listed with the reason it cannot run here; the SDK's blocks run in test-kit,
# from the SDK folder, with the same runner and table.
DOC_COMMANDS_DIR := build/doc-commands
.PHONY: test-doc-commands
test-doc-commands: native win32 dotnet nuget
	@scripts/wine-prefix
	@$(PYTHON3) tests/doc-commands/run.py repo $(DOC_COMMANDS_DIR)
