// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "file_io.h"

// Codes with a text of their own; any other value reads "Error occured.".
enum ErrorCode : uint32_t {
    kInvalidTape = 0,
    kCantCreateTape = 1,
    kCantReadTape = 2,
    kCantCreateWave = 3,
    kCantReadWave = 4,
    kCantOpenMci = 5,
};
const char* ErrorText(uint32_t code);

// What ended an operation with "Process TERMINATED". Each case is made by its
// own constructor, from what its texts need; FailureText and ShellLine give
// them, from one table. All text is Windows-1252.
class Failure {
public:
    enum Kind {
        kInvalidTape,         // a tape image whose header leads outside its data area
        kNotAnImage,          // a file without the signature, too large to be one block
        kCantReadTape,        // reason: the system's
        kCantCreateTape,      // reason: the system's
        kCantCreateWave,      // reason: the system's
        kCantReadWave,        // the exact decoder's recording
        kCantOpenMci,         // nowhere to put a recording's blocks
        kTapeTooLong,         // the signal does not fit one wave file
        kCantWriteWave,       // reason: the system's
        kCantWriteTape,       // reason: the system's
        kCopyNotWritten,      // subject: the path the decoded image was to be saved as
        kCantSaveTape,        // subject: the path the image was to be saved as
        kCantWriteAll,        // subject: the name of the file extract could not write whole
        kNameTooLong,         // subject: a name too long for a header block; count: the most
        kCantReadFile,        // subject: the path of a file that could not be read
        kTooManyBlocks,       // subject: the first file that does not fit; count: blocks needed
        kCantReadRecording,   // subject: the recording's path and the cause
        kDamagedBlocks,       // subject: the damaged blocks' numbers
        kIncompleteFiles,     // subject: the numbers of the files with a block not heard
        kNoAudioServer,       // subject: what was not done ("nothing played")
        kCantOpenDevice,      // subject: the device's text
        kDeviceFailed,        // subject: the device's text, for a run it ended
        kUnknownName,         // subject: a name no file on the tape has
        kNoSuchPosition,      // count: the file position asked; room: the last there is
        kDescriptionTooLong,  // count: the description's length; room: the most
        kNotWindows1252,      // subject: a name or text with a byte that is no character
        kEmptyName,           // a file name of no bytes
        kTapeBusy,            // subject: a tape another run kept editing; count: seconds waited
        kBytesOutside,        // subject: the tape; count: its bytes outside any block
        kLastBlockLost,       // subject: the name of the last file, its last block not heard
        kNoTempFolder,        // subject: the folder temporary files were to go into
        // The platform's services: the audio server, the settings store, the pictures.
        kServerUnreachable,  // reason: the server's
        kCantListDevices,    // reason: the server's
        kNoSuchSink,         // subject: the sink's name, as the server would know it
        kNoSuchSource,       // subject: the source's name
        kNoDeviceOpen,       // a command to the wave-audio device while it is closed
        kCantOpenWave,       // subject: the wave file the device was to open
        kNotPcmWave,         // subject: a wave file the device cannot use
        kRecordingNotSaved,  // subject: the wave file the recording was to go into
        kSettingNotKept,     // subject: the key the settings store did not take
        kNoPicture,          // subject: a picture file that is not there
        kNotABitmap,         // subject: a picture file that is no Windows bitmap
        kNoBuiltInPicture,   // subject: a built-in picture's name
    };

    static Failure InvalidTape() { return Failure(kInvalidTape); }
    static Failure NotAnImage() { return Failure(kNotAnImage); }
    static Failure CantReadTape() { return Failure(kCantReadTape); }
    static Failure CantCreateTape() { return Failure(kCantCreateTape); }
    static Failure CantCreateWave() { return Failure(kCantCreateWave); }
    static Failure CantReadWave() { return Failure(kCantReadWave); }
    static Failure CantOpenMci() { return Failure(kCantOpenMci); }
    static Failure TapeTooLong() { return Failure(kTapeTooLong); }
    static Failure CantWriteWave() { return Failure(kCantWriteWave); }
    static Failure CantWriteTape() { return Failure(kCantWriteTape); }
    static Failure CopyNotWritten(std::string path) { return {kCopyNotWritten, std::move(path)}; }
    static Failure CantSaveTape(std::string path) { return {kCantSaveTape, std::move(path)}; }
    static Failure CantWriteAll(std::string name) { return {kCantWriteAll, std::move(name)}; }
    static Failure NameTooLong(std::string name, uint64_t most) {
        return {kNameTooLong, std::move(name), most};
    }
    static Failure CantReadFile(std::string path) { return {kCantReadFile, std::move(path)}; }
    // first_over: the first file that does not fit, when one is known.
    static Failure TooManyBlocks(std::string first_over, uint64_t needed) {
        return {kTooManyBlocks, std::move(first_over), needed};
    }
    static Failure CantReadRecording(const std::string& path, const std::string& cause) {
        return {kCantReadRecording, path + ": " + cause};
    }
    static Failure DamagedBlocks(std::string numbers) {
        return {kDamagedBlocks, std::move(numbers)};
    }
    static Failure IncompleteFiles(std::string numbers) {
        return {kIncompleteFiles, std::move(numbers)};
    }
    static Failure NoAudioServer(std::string not_done) {
        return {kNoAudioServer, std::move(not_done)};
    }
    static Failure CantOpenDevice(std::string why) { return {kCantOpenDevice, std::move(why)}; }
    static Failure DeviceFailed(std::string why) { return {kDeviceFailed, std::move(why)}; }
    static Failure UnknownName(std::string name) { return {kUnknownName, std::move(name)}; }
    static Failure NoSuchPosition(uint64_t asked, uint64_t last) {
        return Failure(kNoSuchPosition, {}, asked, last);
    }
    static Failure DescriptionTooLong(uint64_t length, uint64_t most) {
        return Failure(kDescriptionTooLong, {}, length, most);
    }
    static Failure NotWindows1252(std::string text) { return {kNotWindows1252, std::move(text)}; }
    static Failure EmptyName() { return Failure(kEmptyName); }
    static Failure TapeBusy(std::string path, uint64_t seconds) {
        return {kTapeBusy, std::move(path), seconds};
    }
    static Failure BytesOutside(std::string path, uint64_t bytes) {
        return {kBytesOutside, std::move(path), bytes};
    }
    static Failure LastBlockLost(std::string name) { return {kLastBlockLost, std::move(name)}; }
    static Failure NoTempFolder(std::string folder) { return {kNoTempFolder, std::move(folder)}; }
    static Failure ServerUnreachable() { return Failure(kServerUnreachable); }
    static Failure CantListDevices() { return Failure(kCantListDevices); }
    static Failure NoSuchSink(std::string name) { return {kNoSuchSink, std::move(name)}; }
    static Failure NoSuchSource(std::string name) { return {kNoSuchSource, std::move(name)}; }
    static Failure NoDeviceOpen() { return Failure(kNoDeviceOpen); }
    static Failure CantOpenWave(std::string path) { return {kCantOpenWave, std::move(path)}; }
    static Failure NotPcmWave(std::string path) { return {kNotPcmWave, std::move(path)}; }
    static Failure RecordingNotSaved(std::string path) {
        return {kRecordingNotSaved, std::move(path)};
    }
    static Failure SettingNotKept(std::string key) { return {kSettingNotKept, std::move(key)}; }
    static Failure NoPicture(std::string path) { return {kNoPicture, std::move(path)}; }
    static Failure NotABitmap(std::string path) { return {kNotABitmap, std::move(path)}; }
    static Failure NoBuiltInPicture(std::string name) {
        return {kNoBuiltInPicture, std::move(name)};
    }

    // The same failure with the system's reason for it.
    Failure Because(std::string why) && {
        reason_ = std::move(why);
        return std::move(*this);
    }
    Failure Because(SystemError error) &&;
    // The same failure naming the file it concerns, for a case whose texts name
    // the operation's own file (a host may tell a temporary one by it).
    Failure Concerning(std::string path) && {
        subject_ = std::move(path);
        return std::move(*this);
    }

    Kind kind() const { return kind_; }
    const std::string& subject() const { return subject_; }
    uint64_t count() const { return count_; }
    uint64_t room() const { return room_; }
    // Empty when the system gave none.
    const std::string& reason() const { return reason_; }

private:
    Failure(Kind kind, std::string subject = {}, uint64_t count = 0, uint64_t room = 0)
        : kind_(kind), subject_(std::move(subject)), count_(count), room_(room) {}

    Kind kind_;
    std::string subject_;
    uint64_t count_;
    uint64_t room_;
    std::string reason_;
};

// The failure's line in the output box (and its message box).
std::string FailureText(const Failure& failure);

// Where a failure is told on a terminal: the files the operation reads and
// writes as the user named them (UTF-8, "-" for a standard stream), for naming
// the one a failure concerns; empty when none.
struct FailureSite {
    std::string input;
    std::string output;
    // Paths the dialogs were answered with (Windows-1252, absolute) and the names as typed.
    std::map<std::string, std::string> typed = {};
};
// The failure's line on a terminal's standard error, without the program's name:
// the file it concerns, the cause and what the system says of the file now.
std::string ShellLine(const Failure& failure, const FailureSite& site);
