#include "media_player.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "file_io.h"
#include "platform_error.h"

namespace {

constexpr char kNoDevice[] = "No MCI device open";
constexpr size_t kHeaderSize = 44;
constexpr uint16_t kPcm = 1;

uint32_t Le32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24;
}
uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

struct WaveContent {
    pa_sample_spec sampleFormat;
    std::vector<uint8_t> samples;
};

std::optional<pa_sample_spec> FormatChunk(const uint8_t* chunk, uint32_t size) {
    if (size < 16 || Le16(chunk) != kPcm) return std::nullopt;
    pa_sample_spec sampleFormat{};
    const uint16_t bits = Le16(chunk + 14);
    if (bits != 8 && bits != 16) return std::nullopt;
    sampleFormat.format = bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleFormat.channels = static_cast<uint8_t>(std::min<uint16_t>(Le16(chunk + 2), 255));
    sampleFormat.rate = Le32(chunk + 4);
    if (!pa_sample_spec_valid(&sampleFormat)) return std::nullopt;
    return sampleFormat;
}

enum class WaveProblem { None, Unreadable, NotPcmWave };

// Reads the samples of a PCM wave file, 8 or 16 bits, straight into place; a
// data chunk that claims more than the file holds is cut to what is there,
// and to whole frames.
WaveProblem ReadWave(const std::string& path, WaveContent& content) {
    auto file = FileHandle::OpenRead(path);
    const int64_t length = file.SeekToEnd();
    uint8_t riff[12];
    if (length < 0 || file.SeekFromStart(0) != 0) return WaveProblem::Unreadable;
    if (!file.ReadExactly(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return WaveProblem::NotPcmWave;
    }
    std::optional<pa_sample_spec> sampleFormat;
    int64_t at = sizeof riff;
    uint8_t chunk[8];
    while (length - at >= 8 && file.SeekFromStart(at) == at && file.ReadExactly(chunk, 8)) {
        const int64_t size = std::min<int64_t>(Le32(chunk + 4), length - at - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t format[16];
            if (size < 16 || !file.ReadExactly(format, sizeof format))
                return WaveProblem::NotPcmWave;
            sampleFormat = FormatChunk(format, static_cast<uint32_t>(size));
            if (!sampleFormat) return WaveProblem::NotPcmWave;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!sampleFormat) return WaveProblem::NotPcmWave;
            content.sampleFormat = *sampleFormat;
            content.samples.resize(static_cast<size_t>(size) -
                                   static_cast<size_t>(size) % pa_frame_size(&*sampleFormat));
            return file.ReadExactly(content.samples.data(), content.samples.size())
                       ? WaveProblem::None
                       : WaveProblem::Unreadable;
        }
        at += 8 + size + (size & 1);
    }
    return WaveProblem::NotPcmWave;
}

std::array<uint8_t, kHeaderSize> CanonicalHeader(const pa_sample_spec& sampleFormat,
                                                 uint32_t data_size) {
    std::array<uint8_t, kHeaderSize> header{};
    const auto frame = static_cast<uint16_t>(pa_frame_size(&sampleFormat));
    std::memcpy(&header[0], "RIFF", 4);
    PutLe32(&header[4], 36 + data_size);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    PutLe32(&header[16], 16);
    PutLe16(&header[20], kPcm);
    PutLe16(&header[22], sampleFormat.channels);
    PutLe32(&header[24], sampleFormat.rate);
    PutLe32(&header[28], sampleFormat.rate * frame);
    PutLe16(&header[32], frame);
    PutLe16(&header[34], static_cast<uint16_t>(pa_sample_size(&sampleFormat) * 8));
    std::memcpy(&header[36], "data", 4);
    PutLe32(&header[40], data_size);
    return header;
}

bool WriteWave(const std::string& path, const pa_sample_spec& sampleFormat,
               const std::vector<uint8_t>& samples) {
    auto file = FileHandle::Create(path);
    const auto header = CanonicalHeader(sampleFormat, static_cast<uint32_t>(samples.size()));
    return file.Write(header.data(), header.size()) && file.Write(samples.data(), samples.size()) &&
           file.Close();
}

}  // namespace

TMediaPlayer::TMediaPlayer(QObject* parent) : QObject(parent) {}

TMediaPlayer::~TMediaPlayer() {
    if (run_) {
        auto lock = context_->Lock();
        run_.reset();
    }
}

void TMediaPlayer::RequireOpen() const {
    if (mode_ == TMPModes::mpNotReady) throw PlatformError(kNoDevice);
}

void TMediaPlayer::NotifyIfArmed() {
    if (std::exchange(Notify, false)) QueueNotification();
}

void TMediaPlayer::QueueNotification() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (OnNotify) OnNotify();
        },
        Qt::QueuedConnection);
}

void TMediaPlayer::Open() {
    if (mode_ != TMPModes::mpNotReady) CloseDevice();
    WaveContent content;
    switch (ReadWave(FileName, content)) {
        case WaveProblem::Unreadable:
            throw PlatformError("The wave file cannot be opened: " + FileName);
        case WaveProblem::NotPcmWave:
            throw PlatformError("The file is not a PCM wave file the wave-audio device can use: " +
                                FileName);
        case WaveProblem::None:
            break;
    }
    bool alive = false;
    if (context_) {
        auto lock = context_->Lock();
        alive = context_->Alive();
    }
    if (!alive) {
        context_.reset();
        context_ = std::make_unique<PulseContext>("VORI");
    }
    sampleFormat_ = content.sampleFormat;
    samples_ = std::move(content.samples);
    stopped_at_ = 0;
    mode_ = TMPModes::mpStopped;
    NotifyIfArmed();
}

void TMediaPlayer::Play() {
    RequireOpen();
    Notify = false;
    EndRun();
    StartRun(false, 0);
}

void TMediaPlayer::StartRecording() {
    RequireOpen();
    Notify = false;
    EndRun();
    StartRun(true, 0);
}

void TMediaPlayer::Stop() {
    RequireOpen();
    EndRun();
    NotifyIfArmed();
}

void TMediaPlayer::Pause() {
    RequireOpen();
    if (mode_ != TMPModes::mpPlaying && mode_ != TMPModes::mpPaused) return;
    {
        auto lock = context_->Lock();
        if (mode_ == TMPModes::mpPlaying) {
            run_->stream->Pause();
        } else {
            run_->stream->Unpause();
        }
    }
    mode_ = mode_ == TMPModes::mpPlaying ? TMPModes::mpPaused : TMPModes::mpPlaying;
    NotifyIfArmed();
}

void TMediaPlayer::Resume() {
    RequireOpen();
    Notify = false;
    if (mode_ == TMPModes::mpPaused) {
        auto lock = context_->Lock();
        run_->stream->Unpause();
        mode_ = run_->recording ? TMPModes::mpRecording : TMPModes::mpPlaying;
    } else if (mode_ == TMPModes::mpStopped) {
        // Resume refuses a device that is not paused; play on from where it stopped.
        StartRun(false, stopped_at_);
        return;
    }
    QueueNotification();
}

void TMediaPlayer::Save() {
    RequireOpen();
    std::vector<uint8_t> recorded;
    if (run_ && run_->recording) {
        auto lock = context_->Lock();
        recorded = run_->stream->Recorded();
    }
    const auto& samples = run_ && run_->recording ? recorded : samples_;
    if (!WriteWave(FileName, sampleFormat_, samples)) {
        ErrorMessage = "The recording cannot be saved: " + FileName;
    }
    NotifyIfArmed();
}

void TMediaPlayer::Close() {
    if (mode_ == TMPModes::mpNotReady) return;
    CloseDevice();
    NotifyIfArmed();
}

void TMediaPlayer::CloseDevice() {
    EndRun();
    mode_ = TMPModes::mpNotReady;
    samples_ = {};
}

PulseStream::Events TMediaPlayer::EventsFor(uint64_t id) {
    auto hand_over = [this, id](std::string error) {
        QMetaObject::invokeMethod(
            this, [this, id, error] { RunEnded(id, error); }, Qt::QueuedConnection);
    };
    return {
        .Drained = [hand_over] { hand_over({}); },
        .Failed = [hand_over](const std::string& error) { hand_over(error); },
    };
}

void TMediaPlayer::StartRun(bool recording, size_t from) {
    const uint64_t id = ++last_run_id_;
    stopped_at_ = recording ? 0 : from;
    std::string error;
    std::unique_ptr<PulseStream> stream;
    {
        auto lock = context_->Lock();
        const std::span<const uint8_t> rest(samples_.data() + std::min(from, samples_.size()),
                                            samples_.size() - std::min(from, samples_.size()));
        stream = recording
                     ? PulseStream::Record(*context_, sampleFormat_, EventsFor(id), error)
                     : PulseStream::Play(*context_, sampleFormat_, rest, EventsFor(id), error);
    }
    if (!stream) {
        // A device that refuses to start stays stopped; the notification says so.
        ErrorMessage = error;
        QueueNotification();
        return;
    }
    run_ = std::make_unique<Run>(Run{std::move(stream), id, recording});
    mode_ = recording ? TMPModes::mpRecording : TMPModes::mpPlaying;
}

void TMediaPlayer::EndRun() {
    if (!run_) return;
    {
        auto lock = context_->Lock();
        if (run_->recording) {
            samples_ = std::move(run_->stream->Recorded());
        } else {
            stopped_at_ += static_cast<size_t>(run_->stream->BytesDone());
        }
        run_.reset();
    }
    mode_ = TMPModes::mpStopped;
    QueueNotification();
}

void TMediaPlayer::RunEnded(uint64_t id, const std::string& error) {
    if (!run_ || run_->id != id) return;
    if (!error.empty()) ErrorMessage = error;
    const bool drained = error.empty();
    EndRun();
    if (drained) stopped_at_ = samples_.size();
}

int64_t TMediaPlayer::Position() const {
    if (!run_) return 0;
    auto lock = context_->Lock();
    return static_cast<int64_t>(
        pa_bytes_to_usec(static_cast<uint64_t>(run_->stream->BytesDone()), &sampleFormat_) / 1000);
}

int64_t TMediaPlayer::Length() const {
    if (mode_ == TMPModes::mpNotReady) return 0;
    return static_cast<int64_t>(pa_bytes_to_usec(samples_.size(), &sampleFormat_) / 1000);
}

int TMediaPlayer::Level() const { return run_ ? run_->stream->Level() : 0; }

int64_t TMediaPlayer::BytesHanded() const { return run_ ? run_->stream->BytesWritten() : 0; }
