// SPDX-License-Identifier: GPL-2.0-or-later
#include "media_player.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "file_io.h"
#include "platform_error.h"
#include "wave_file.h"

namespace {

constexpr char kNoDevice[] = "No MCI device open";
constexpr uint16_t kPcm = 1;

uint32_t Le32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24;
}
uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

struct WaveContent {
    pa_sample_spec sample_format;
    std::vector<uint8_t> samples;
};

std::optional<pa_sample_spec> FormatChunk(const uint8_t* chunk, uint32_t size) {
    if (size < 16 || Le16(chunk) != kPcm) return std::nullopt;
    pa_sample_spec sample_format{};
    const uint16_t bits = Le16(chunk + 14);
    if (bits != 8 && bits != 16) return std::nullopt;
    sample_format.format = bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sample_format.channels = static_cast<uint8_t>(std::min<uint16_t>(Le16(chunk + 2), 255));
    sample_format.rate = Le32(chunk + 4);
    if (!pa_sample_spec_valid(&sample_format)) return std::nullopt;
    return sample_format;
}

enum class WaveProblem { kNone, kUnreadable, kNotPcmWave };

// Reads the samples of a PCM wave file, 8 or 16 bits, straight into place; a
// data chunk that claims more than the file holds is cut to what is there,
// and to whole frames.
WaveProblem ReadWave(const std::string& path, WaveContent& content) {
    auto file = FileHandle::OpenRead(path);
    const int64_t length = file.SeekToEnd();
    uint8_t riff[12];
    if (length < 0 || file.SeekFromStart(0) != 0) return WaveProblem::kUnreadable;
    if (!file.ReadExactly(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return WaveProblem::kNotPcmWave;
    }
    std::optional<pa_sample_spec> sample_format;
    int64_t at = sizeof riff;
    uint8_t chunk[8];
    while (length - at >= 8 && file.SeekFromStart(at) == at && file.ReadExactly(chunk, 8)) {
        const int64_t size = std::min<int64_t>(Le32(chunk + 4), length - at - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t format[16];
            if (size < 16 || !file.ReadExactly(format, sizeof format))
                return WaveProblem::kNotPcmWave;
            sample_format = FormatChunk(format, static_cast<uint32_t>(size));
            if (!sample_format) return WaveProblem::kNotPcmWave;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!sample_format) return WaveProblem::kNotPcmWave;
            content.sample_format = *sample_format;
            content.samples.resize(static_cast<size_t>(size) -
                                   static_cast<size_t>(size) % pa_frame_size(&*sample_format));
            return file.ReadExactly(content.samples.data(), content.samples.size())
                       ? WaveProblem::kNone
                       : WaveProblem::kUnreadable;
        }
        at += 8 + size + (size & 1);
    }
    return WaveProblem::kNotPcmWave;
}

WaveHeaderBytes HeaderFor(const pa_sample_spec& sample_format, uint32_t data_size) {
    return CanonicalWaveHeader({sample_format.channels, sample_format.rate,
                                static_cast<uint16_t>(pa_sample_size(&sample_format) * 8)},
                               data_size);
}

bool WriteWave(const std::string& path, const pa_sample_spec& sample_format,
               const std::vector<uint8_t>& samples) {
    auto file = FileHandle::Create(path);
    const auto header = HeaderFor(sample_format, static_cast<uint32_t>(samples.size()));
    return file.Write(header.data(), header.size()) && file.Write(samples.data(), samples.size()) &&
           file.Close();
}

}  // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent) {
    hand_over_timer_.setInterval(kHandOverMs);
    connect(&hand_over_timer_, &QTimer::timeout, this, [this] { HandOverRecorded(); });
}

MediaPlayer::~MediaPlayer() {
    if (run_) {
        auto lock = context_->Lock();
        run_.reset();
    }
}

void MediaPlayer::RequireOpen() const {
    if (mode_ == PlayerMode::kNotReady) throw PlatformError(kNoDevice);
}

void MediaPlayer::NotifyIfArmed() {
    if (std::exchange(notify, false)) QueueNotification();
}

void MediaPlayer::QueueNotification() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (on_notify) on_notify();
        },
        Qt::QueuedConnection);
}

void MediaPlayer::Open() {
    if (mode_ != PlayerMode::kNotReady) CloseDevice();
    WaveContent content;
    switch (ReadWave(file_name, content)) {
        case WaveProblem::kUnreadable:
            throw PlatformError("The wave file cannot be opened: " + file_name);
        case WaveProblem::kNotPcmWave:
            throw PlatformError("The file is not a PCM wave file the wave-audio device can use: " +
                                file_name);
        case WaveProblem::kNone:
            break;
    }
    Connect();
    sample_format_ = content.sample_format;
    samples_ = std::move(content.samples);
    stopped_at_ = 0;
    mode_ = PlayerMode::kStopped;
    NotifyIfArmed();
}

void MediaPlayer::OpenFed(const pa_sample_spec& sample_format) {
    if (mode_ != PlayerMode::kNotReady) CloseDevice();
    Connect();
    sample_format_ = sample_format;
    samples_.clear();
    stopped_at_ = 0;
    feeding_ = true;
    mode_ = PlayerMode::kStopped;
    NotifyIfArmed();
}

void MediaPlayer::Connect() {
    bool alive = false;
    if (context_) {
        auto lock = context_->Lock();
        alive = context_->Alive();
    }
    if (!alive) {
        context_.reset();
        context_ = std::make_unique<PulseContext>("VORI");
    }
}

void MediaPlayer::Feed(std::span<const uint8_t> samples) {
    if (!feeding_) return;
    if (!run_ || !run_->fed) {
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        return;
    }
    // The stream plays from samples_ in place: under the lock it never sees them move.
    auto lock = context_->Lock();
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    run_->stream->FeedInPlace(std::span<const uint8_t>(samples_).subspan(run_from_));
}

void MediaPlayer::FinishFeeding() {
    if (!std::exchange(feeding_, false)) return;
    if (run_ && run_->fed) {
        auto lock = context_->Lock();
        run_->stream->Finish();
    }
}

void MediaPlayer::Play() {
    RequireOpen();
    notify = false;
    EndRun();
    StartRun(false, 0);
}

void MediaPlayer::PlayFrom(int64_t offset) {
    RequireOpen();
    notify = false;
    EndRun();
    const size_t frame = pa_frame_size(&sample_format_);
    const auto from = std::min(static_cast<size_t>(std::max<int64_t>(offset, 0)), samples_.size());
    StartRun(false, from - from % frame);
}

void MediaPlayer::StartRecording() {
    RequireOpen();
    notify = false;
    EndRun();
    StartRun(true, 0);
}

void MediaPlayer::Stop() {
    RequireOpen();
    EndRun();
    NotifyIfArmed();
}

void MediaPlayer::Pause() {
    RequireOpen();
    if (mode_ != PlayerMode::kPlaying && mode_ != PlayerMode::kPaused) return;
    {
        auto lock = context_->Lock();
        if (mode_ == PlayerMode::kPlaying) {
            run_->stream->Pause();
        } else {
            run_->stream->Unpause();
        }
    }
    mode_ = mode_ == PlayerMode::kPlaying ? PlayerMode::kPaused : PlayerMode::kPlaying;
    NotifyIfArmed();
}

void MediaPlayer::Resume() {
    RequireOpen();
    notify = false;
    if (mode_ == PlayerMode::kPaused) {
        auto lock = context_->Lock();
        run_->stream->Unpause();
        mode_ = run_->recording ? PlayerMode::kRecording : PlayerMode::kPlaying;
    } else if (mode_ == PlayerMode::kStopped) {
        // Resume refuses a device that is not paused; play on from where it stopped.
        StartRun(false, stopped_at_);
        return;
    }
    QueueNotification();
}

void MediaPlayer::Save() {
    RequireOpen();
    std::vector<uint8_t> recorded;
    if (run_ && run_->recording) {
        auto lock = context_->Lock();
        recorded = run_->stream->Recorded();
    }
    const auto& samples = run_ && run_->recording ? recorded : samples_;
    if (!WriteWave(file_name, sample_format_, samples)) {
        error_message = "The recording cannot be saved: " + file_name;
    }
    NotifyIfArmed();
}

void MediaPlayer::Close() {
    if (mode_ == PlayerMode::kNotReady) return;
    CloseDevice();
    NotifyIfArmed();
}

void MediaPlayer::CloseDevice() {
    EndRun();
    mode_ = PlayerMode::kNotReady;
    feeding_ = false;
    samples_ = {};
}

PulseStream::Events MediaPlayer::EventsFor(uint64_t id) {
    auto hand_over = [this, id](std::string error) {
        QMetaObject::invokeMethod(
            this, [this, id, error] { RunEnded(id, error); }, Qt::QueuedConnection);
    };
    return {
        .drained = [hand_over] { hand_over({}); },
        .failed = [hand_over](const std::string& error) { hand_over(error); },
    };
}

void MediaPlayer::StartRun(bool recording, size_t from) {
    const uint64_t id = ++last_run_id_;
    stopped_at_ = recording ? 0 : from;
    std::string error;
    std::unique_ptr<PulseStream> stream;
    // While the samples are still coming samples_ grows and moves: Feed tells the stream where.
    const bool fed = !recording && feeding_;
    {
        auto lock = context_->Lock();
        const std::span<const uint8_t> rest(samples_.data() + std::min(from, samples_.size()),
                                            samples_.size() - std::min(from, samples_.size()));
        if (recording) {
            stream = PulseStream::Record(*context_, sample_format_, EventsFor(id), error, device);
        } else if (fed) {
            stream = PulseStream::PlayFed(*context_, sample_format_, EventsFor(id), error, device);
            if (stream) stream->FeedInPlace(rest);
        } else {
            stream =
                PulseStream::Play(*context_, sample_format_, rest, EventsFor(id), error, device);
        }
    }
    if (!stream) {
        // A device that refuses to start stays stopped; the notification says so.
        error_message = error;
        QueueNotification();
        return;
    }
    run_ = std::make_unique<Run>(Run{std::move(stream), id, recording, fed});
    run_from_ = recording ? 0 : from;
    handed_ = 0;
    if (recording) hand_over_timer_.start();
    mode_ = recording ? PlayerMode::kRecording : PlayerMode::kPlaying;
}

void MediaPlayer::HandOverRecorded() {
    if (!run_ || !run_->recording) return;
    std::vector<uint8_t> fresh;
    {
        auto lock = context_->Lock();
        const std::vector<uint8_t>& recorded = run_->stream->Recorded();
        if (recorded.size() > handed_) fresh.assign(recorded.begin() + handed_, recorded.end());
    }
    handed_ += fresh.size();
    if (!fresh.empty() && on_recorded) on_recorded(fresh);
}

void MediaPlayer::EndRun() {
    if (!run_) return;
    hand_over_timer_.stop();
    const bool recording = run_->recording;
    {
        auto lock = context_->Lock();
        if (recording) {
            samples_ = std::move(run_->stream->Recorded());
        } else {
            stopped_at_ += static_cast<size_t>(run_->stream->BytesDone());
        }
        run_.reset();
    }
    mode_ = PlayerMode::kStopped;
    if (recording && samples_.size() > handed_ && on_recorded) {
        const size_t from = std::exchange(handed_, samples_.size());
        on_recorded(std::span<const uint8_t>(samples_).subspan(from));
    }
    QueueNotification();
}

void MediaPlayer::RunEnded(uint64_t id, const std::string& error) {
    if (!run_ || run_->id != id) return;
    if (!error.empty()) error_message = error;
    const bool drained = error.empty();
    EndRun();
    if (drained) stopped_at_ = samples_.size();
}

int64_t MediaPlayer::Position() const {
    if (!run_) return 0;
    auto lock = context_->Lock();
    return static_cast<int64_t>(
        pa_bytes_to_usec(static_cast<uint64_t>(run_->stream->BytesDone()), &sample_format_) / 1000);
}

int64_t MediaPlayer::Length() const {
    if (mode_ == PlayerMode::kNotReady) return 0;
    return static_cast<int64_t>(pa_bytes_to_usec(samples_.size(), &sample_format_) / 1000);
}

int MediaPlayer::Level() const { return run_ ? run_->stream->Level() : 0; }

int64_t MediaPlayer::BytesHanded() const { return run_ ? run_->stream->BytesWritten() : 0; }

int64_t MediaPlayer::Offset() const {
    if (!run_) return static_cast<int64_t>(stopped_at_);
    if (run_->recording) return 0;
    auto lock = context_->Lock();
    return static_cast<int64_t>(run_from_) + run_->stream->BytesDone();
}

std::vector<AudioDevice> MediaPlayer::Devices(bool sources) {
    std::unique_ptr<PulseContext> own;
    PulseContext* context = context_.get();
    bool alive = false;
    if (context) {
        auto lock = context->Lock();
        alive = context->Alive();
    }
    if (!alive) {
        own = std::make_unique<PulseContext>("VORI");
        context = own.get();
    }
    return sources ? context->Sources() : context->Sinks();
}
