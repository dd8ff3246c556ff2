// SPDX-License-Identifier: GPL-2.0-or-later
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

// A path as VORI holds it: the disk's name (UTF-8) in Windows-1252 where that
// can carry it, so it shows and compares as text like any other; each byte of
// a character Windows-1252 cannot carry, or of a name that is not UTF-8 at
// all, is kept as kDiskByte followed by that byte (always 0x80 or above, so a
// kept byte can never be a slash, a dot or a zero). Every name the file system
// allows survives the round trip; only names that go onto a tape must be
// plain Windows-1252.
inline constexpr char kDiskByte = '\x81';
std::string PathFromDisk(const std::string& disk);
std::string PathToDisk(const std::string& path);
// True at a kept disk byte: kDiskByte at pos and the byte after it.
bool IsKeptDiskByte(const std::string& text, size_t pos);

// The text for a screen or a terminal, as UTF-8: Win1252ToUtf8, with the kept
// disk bytes shown as the characters they make. A kept byte that makes no
// printable character shows as U+FFFD, so a tape's name cannot smuggle a
// control into the terminal by imitating one.
std::string ScreenText(const std::string& text);

// The text with control bytes (and the five unassigned ones) written as \xHH,
// so that a name from a tape cannot drive a terminal. With keep_disk_bytes
// (text that holds paths) kept disk bytes stay as they are, for ScreenText.
std::string EscapeControlBytes(const std::string& text, bool keep_disk_bytes = false);
// A name or path for a terminal: its control bytes escaped (a name from a tape
// must never drive it), then ScreenText.
std::string TerminalText(const std::string& text);
