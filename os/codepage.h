#pragma once

#include <optional>
#include <string>

// Text inside VORI is 8-bit Windows-1252, as on the tapes and in the log.
// These convert at the edges: the screen, the terminal and names on disk.
// The mapping is lossless both ways; the five bytes Windows-1252 leaves
// unassigned map to the C1 controls of the same value.

std::string Win1252ToUtf8(const std::string& text);

// Empty when the text is not valid UTF-8 or holds a character that
// Windows-1252 cannot carry.
std::optional<std::string> Utf8ToWin1252(const std::string& text);

// The text with control bytes (and the five unassigned ones) written as \xHH,
// so that a name from a tape cannot drive a terminal.
std::string EscapeControlBytes(const std::string& text);
