// WOW64 look-ups shared by the driver tools. None of these kernel32
// functions is imported: each is found by name when first needed, so the
// tools still run on a system whose kernel32 lacks them.
#pragma once

#include <windows.h>

namespace tools {

// True when this 32-bit process runs on 64-bit Windows. A kernel32 without
// IsWow64Process means 32-bit Windows.
bool RunsUnderWow64();

// File-system redirection switch of the calling thread.
struct RedirectionSwitch {
    BOOL(WINAPI *disable)(PVOID *oldValue);
    BOOL(WINAPI *revert)(PVOID oldValue);
    PVOID savedState;
};

// Looks up both redirection functions; false when either is missing.
bool FindRedirectionSwitch(RedirectionSwitch *redirection);

// Switches redirection off; false when it is still in force, in which case
// nothing must be written that is meant for the 64-bit system directory.
bool SwitchRedirectionOff(RedirectionSwitch *redirection);

// Puts redirection back in force with the state saved by SwitchRedirectionOff.
void SwitchRedirectionBack(RedirectionSwitch *redirection);

}  // namespace tools
