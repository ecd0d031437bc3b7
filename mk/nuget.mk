# The NuGet package ORV31T.Net (dotnet/package/ORV31T.Net.manifest.xml), packed with
# Debian's nuget under mono into build/nuget/feed (scripts/nuget-pack), and its
# check (scripts/check-nuget): layout and nuspec, nuget install from that
# folder as a local source, and the C# example built against the install.
NUGET_DIR := build/nuget
.PHONY: nuget test-nuget

nuget: dotnet win32 win64
	@rm -rf $(NUGET_DIR)/feed
	@scripts/nuget-pack $(NUGET_DIR)/feed

test-nuget: nuget
	@scripts/check-nuget $(NUGET_DIR)/feed $(NUGET_DIR)/check
