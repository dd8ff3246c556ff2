// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>
#include <string>

// What a run must not leave behind when it is interrupted: files written beside
// their targets and not yet put in place, a run's own temporary folder. Paths
// as VORI holds them (codepage.h).
void KeepAsLeftover(const std::string& path);
void ForgetLeftover(const std::string& path);
// Makes a file or folder by create, which gives its path (empty when it made
// none), and keeps it as a leftover in one step, so that an interrupt never
// falls between the two. False when nothing was made.
bool CreateAsLeftover(const std::function<std::string()>& create);

// From now on SIGINT, SIGTERM and SIGHUP remove every leftover (a folder with
// everything in it), then end the process by that signal, as a shell expects
// of a killed command. The signals are taken by a thread of its own, so the
// removal runs as ordinary code, never inside a signal handler: call this
// before any other thread starts, for the threads to inherit the blocked signals.
void RemoveLeftoversOnInterrupt();

// While taken, SIGINT (Ctrl+C) only raises InterruptRaised, for a run that
// ends cleanly on its own when asked to (a device playing or recording);
// taking them lowers it, giving them back leaves it as it is.
void TakeInterrupts(bool taken);
bool InterruptRaised();
