// SPDX-License-Identifier: GPL-2.0-or-later
#include "leftovers.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "codepage.h"

namespace {

std::mutex& Guard() {
    static std::mutex guard;
    return guard;
}

// Holds the names as they are on disk, so the interrupt thread can remove them without converting;
// touched only with Guard() held.
std::set<std::string>& Leftovers() {
    static std::set<std::string> leftovers;
    return leftovers;
}

sigset_t InterruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

std::atomic<bool> interrupts_taken{false};
std::atomic<bool> interrupt_raised{false};

[[noreturn]] void AwaitInterrupt(sigset_t signals) {
    int signal_number = 0;
    // SIGTERM and SIGHUP end the loop; SIGINT does so only while interrupts_taken is false, and
    // otherwise just sets interrupt_raised.
    while (sigwait(&signals, &signal_number) != 0 ||
           (signal_number == SIGINT && interrupts_taken)) {
        if (signal_number == SIGINT) interrupt_raised = true;
    }
    {
        // Held to the end: nothing new is kept while the process goes.
        Guard().lock();
        std::error_code error;
        for (const std::string& path : Leftovers()) std::filesystem::remove_all(path, error);
    }
    ::signal(signal_number, SIG_DFL);
    sigset_t this_one;
    sigemptyset(&this_one);
    sigaddset(&this_one, signal_number);
    // This thread inherited the blocked mask, so the signal must be unblocked before raise can end
    // the process by it.
    pthread_sigmask(SIG_UNBLOCK, &this_one, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // not reached: the default action ends the process
}

}  // namespace

void KeepAsLeftover(const std::string& path) {
    const std::lock_guard lock(Guard());
    Leftovers().insert(PathToDisk(path));
}

// create runs with the guard held, so it must not call KeepAsLeftover, ForgetLeftover or this
// function: the mutex is not recursive.
bool CreateAsLeftover(const std::function<std::string()>& create) {
    // An interrupt being handled holds the guard to the end: nothing is made after its removal.
    const std::lock_guard lock(Guard());
    const std::string made = create();
    if (made.empty()) return false;
    Leftovers().insert(PathToDisk(made));
    return true;
}

void ForgetLeftover(const std::string& path) {
    const std::lock_guard lock(Guard());
    Leftovers().erase(PathToDisk(path));
}

void TakeInterrupts(bool taken) {
    // Cleared before SIGINT starts being taken, so one that arrives right after is not wiped out.
    // TakeInterrupts(false) leaves the flag readable.
    if (taken) interrupt_raised = false;
    interrupts_taken = taken;
}

bool InterruptRaised() { return interrupt_raised; }

void RemoveLeftoversOnInterrupt() {
    const sigset_t signals = InterruptSignals();
    // Call this before other threads start: they inherit the blocked mask, and a thread without it
    // could receive the signal and end the process with the leftovers still there.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(AwaitInterrupt, signals).detach();
}
