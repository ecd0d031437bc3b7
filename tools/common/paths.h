// Bounded path building for the driver tools. Every path lives in its own
// buffer of kPathBufferSize bytes: at most 260 bytes of text and the NUL.
#pragma once

namespace tools {

constexpr unsigned kPathBufferSize = 261;

// Writes head, then tail, into out. When the result would not fit, out is
// left empty and false is returned.
bool JoinPath(char *out, const char *head, const char *tail);

// Same, with three fragments.
bool JoinPath(char *out, const char *head, const char *middle, const char *tail);

// The current directory, or false (out empty) when the system cannot report
// it within kPathBufferSize bytes.
bool ReadCurrentDirectory(char *out);

// The system directory, or false (out empty) as above.
bool ReadSystemDirectory(char *out);

// The current directory followed by tail, or false (out empty) when the
// directory is not available or the result would not fit.
bool PathInCurrentDirectory(char *out, const char *tail);

// The system directory followed by tail, as above.
bool PathInSystemDirectory(char *out, const char *tail);

}  // namespace tools
