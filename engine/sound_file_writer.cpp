// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound_file_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "file_io.h"

namespace {

// Writes unsigned 8-bit samples to a sound file through libsndfile, and finds formats by name or
// extension in the one table kFormats. A SoundFileWriter is used in the order Create, Write as
// often as needed, Finish. The first write that fails leaves its cause in failure_; from then on
// Write refuses samples and Finish reports that cause.
struct FormatName {
    SoundFormat format;
    std::string_view name;
    std::string_view extension;
    int libsndfile_format;
};

// 8-bit containers where there are any, so the deck's samples go in unchanged.
constexpr FormatName kFormats[] = {
    {SoundFormat::kWav, "wav", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
    {SoundFormat::kFlac, "flac", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8},
    {SoundFormat::kOgg, "ogg", ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {SoundFormat::kAiff, "aiff", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
};

const FormatName& Entry(SoundFormat format) {
    // The result is used without a test for the end, so every SoundFormat must have its row in
    // kFormats.
    return *std::find_if(std::begin(kFormats), std::end(kFormats),
                         [format](const FormatName& entry) { return entry.format == format; });
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

std::optional<SoundFormat> SoundFormatNamed(std::string_view name) {
    // The case must match here: "flac" is found, "FLAC" is not.
    for (const auto& entry : kFormats)
        if (entry.name == name) return entry.format;
    return std::nullopt;
}

std::optional<SoundFormat> SoundFormatOfName(std::string_view path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is the base.
    const std::string_view base = path.substr(path.find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    // A leading dot starts a hidden file's name, not an extension, so ".flac" gives WAV, while
    // "side.FLAC" gives FLAC. A name ending in a dot has the extension "." and gets nothing.
    if (base == "-" || dot == std::string_view::npos || dot == 0) return SoundFormat::kWav;
    const std::string extension = Lower(base.substr(dot));
    if (extension == ".aif") return SoundFormat::kAiff;
    for (const auto& entry : kFormats)
        if (entry.extension == extension) return entry.format;
    return std::nullopt;
}

std::string_view SoundFormatExtension(SoundFormat format) { return Entry(format).extension; }

void SoundFileWriter::Closer::operator()(SNDFILE* file) const { sf_close(file); }

SoundFileWriter::SoundFileWriter(std::string path, SoundFormat format)
    : path_(std::move(path)), format_(format) {}

// A file not closed by Finish is closed here through Closer, with the result of closing ignored.
SoundFileWriter::~SoundFileWriter() = default;

std::optional<Failure> SoundFileWriter::Create() {
    FileHandle handle = FileHandle::Create(path_);
    if (!handle.Valid()) return Failure::CantCreateWave().Because(SystemError::Last());
    SF_INFO info{};
    info.samplerate = kSamplesPerSecond;
    info.channels = kChannels;
    info.format = Entry(format_).libsndfile_format;
    // libsndfile takes over the descriptor and closes it with the file. When opening fails there
    // is no handle to ask, so the cause comes from sf_strerror(nullptr).
    file_.reset(sf_open_fd(handle.Release(), SFM_WRITE, &info, SF_TRUE));
    if (!file_) return Failure::CantCreateWave().Because(sf_strerror(nullptr));
    // Vorbis at its best, so the tape's highest tones still decode from it.
    double quality = 1.0;
    // libsndfile takes this setting only before the first samples are written, so it belongs here
    // rather than in Write.
    if (format_ == SoundFormat::kOgg)
        sf_command(file_.get(), SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    return std::nullopt;
}

// Unsigned 8-bit samples as libsndfile's 16-bit ones: the 8-bit containers
// take back exactly the top byte.
bool SoundFileWriter::Write(std::span<const uint8_t> samples) {
    // Samples are also refused before Create and after Finish, when no file is held.
    if (failure_ || !file_) return false;
    converted_.resize(samples.size());
    std::transform(samples.begin(), samples.end(), converted_.begin(),
                   [](uint8_t sample) { return static_cast<short>((sample - kMidLevel) * 256); });
    const auto count = static_cast<sf_count_t>(converted_.size());
    // A short count is a failure too. The text is copied at once, while the handle is still open.
    if (sf_write_short(file_.get(), converted_.data(), count) != count)
        failure_ = sf_strerror(file_.get());
    return !failure_;
}

std::optional<Failure> SoundFileWriter::Finish() {
    // Released first, so that the destructor does not close the file a second time. The handle is
    // gone after sf_close, so a fixed text stands for the cause. After a failed write the file
    // stays held until the destructor.
    if (!failure_ && file_ && sf_close(file_.release()) != 0) failure_ = "cannot be completed";
    if (!failure_) return std::nullopt;
    return WriteFailure();
}

Failure SoundFileWriter::WriteFailure() const {
    return Failure::CantWriteWave().Because(failure_.value_or(""));
}
