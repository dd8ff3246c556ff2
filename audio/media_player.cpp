// SPDX-License-Identifier: GPL-2.0-or-later
#include "media_player.h"

#include <algorithm>
#include <utility>

#include "pulse_audio.h"

namespace {

// Bytes set aside before a recording starts, so the server's thread seldom has to reallocate while
// it holds the loop lock: 44,100 * 60 = 2,646,000, a minute of one-byte frames at 44,100 a second.
// Longer recordings still grow the vector.
constexpr size_t kRecordReserve = 44'100 * 60;

}  // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent) {
    hand_over_timer_.setInterval(kHandOverMs);
    connect(&hand_over_timer_, &QTimer::timeout, this, [this] { HandOverRecorded(); });
}

MediaPlayer::~MediaPlayer() {
    // Member destruction would also drop run_ before context_, but without the lock that keeps the
    // loop thread out of the stream's callbacks.
    if (run_) {
        auto lock = context_->Lock();
        run_.reset();
    }
}

std::optional<Failure> MediaPlayer::Closed() const {
    if (mode_ == PlayerMode::kNotReady) return Failure::NoDeviceOpen();
    return std::nullopt;
}

// Disarms as it tests, so one arming gives one notification.
void MediaPlayer::NotifyIfArmed() {
    if (std::exchange(notify, false)) QueueNotification();
}

// Queued with this object as the receiver, so Qt drops the call if the player is destroyed first.
// on_notify is looked up when the call runs, not when it is queued.
void MediaPlayer::QueueNotification() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (on_notify) on_notify();
        },
        Qt::QueuedConnection);
}

std::optional<Failure> MediaPlayer::Open() {
    if (mode_ != PlayerMode::kNotReady) CloseDevice();
    PcmWave wave;
    switch (ReadPcmWave(file_name, wave)) {
        case WaveProblem::kUnreadable:
            return Failure::CantOpenWave(file_name);
        case WaveProblem::kNotPcmWave:
            return Failure::NotPcmWave(file_name);
        case WaveProblem::kNone:
            break;
    }
    return Open(std::make_unique<PcmSamples>(wave.format, std::move(wave.samples)), wave.format);
}

std::optional<Failure> MediaPlayer::Open(std::unique_ptr<SampleSource> source,
                                         const PcmFormat& format) {
    if (mode_ != PlayerMode::kNotReady) CloseDevice();
    // Nothing is stored until the connection stands, so a failure here leaves mode_ at kNotReady.
    if (auto failure = Connect()) return failure;
    format_ = format;
    source_ = std::move(source);
    stopped_at_sample_ = 0;
    mode_ = PlayerMode::kStopped;
    NotifyIfArmed();
    return std::nullopt;
}

// Keeps a connection that is still ready and replaces a dead one. No run may exist here, since its
// stream refers to the old context; Open closes the device first for that reason.
std::optional<Failure> MediaPlayer::Connect() {
    bool alive = false;
    if (context_) {
        // The inner scope releases the lock before context_.reset() can free the loop it belongs
        // to.
        auto lock = context_->Lock();
        alive = context_->Alive();
    }
    if (alive) return std::nullopt;
    context_.reset();
    auto connected = PulseContext::Connect("VORI");
    if (auto* failure = std::get_if<Failure>(&connected)) return std::move(*failure);
    context_ = std::move(std::get<std::unique_ptr<PulseContext>>(connected));
    return std::nullopt;
}

std::optional<Failure> MediaPlayer::Play() { return PlayFromSample(0); }

std::optional<Failure> MediaPlayer::PlayFromSample(int64_t sample) {
    if (auto closed = Closed()) return closed;
    notify = false;
    EndRun();
    // The length is read after EndRun, which may just have made a finished recording the source.
    // With 1,000 samples, a request for -5 starts at 0 and one for 2,000 starts at 1,000.
    StartRun(false, std::clamp<int64_t>(sample, 0, source_->LengthInSamples()));
    return std::nullopt;
}

std::optional<Failure> MediaPlayer::StartRecording() {
    if (auto closed = Closed()) return closed;
    notify = false;
    EndRun();
    // source_ stays as it was until EndRun replaces it, so a recording that cannot start loses
    // nothing the device held.
    StartRun(true, 0);
    return std::nullopt;
}

// An armed stop of a running device queues two notifications: the one the run owes, from EndRun,
// and the one for this command.
std::optional<Failure> MediaPlayer::Stop() {
    if (auto closed = Closed()) return closed;
    EndRun();
    NotifyIfArmed();
    return std::nullopt;
}

std::optional<Failure> MediaPlayer::Pause() {
    if (auto closed = Closed()) return closed;
    // Past this point run_ is set, because both modes exist only while a run does. A recording is
    // not paused.
    if (mode_ != PlayerMode::kPlaying && mode_ != PlayerMode::kPaused) return std::nullopt;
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
    return std::nullopt;
}

std::optional<Failure> MediaPlayer::Resume() {
    if (auto closed = Closed()) return closed;
    notify = false;
    if (mode_ == PlayerMode::kPaused) {
        auto lock = context_->Lock();
        run_->stream->Unpause();
        mode_ = run_->recording ? PlayerMode::kRecording : PlayerMode::kPlaying;
    } else if (mode_ == PlayerMode::kStopped) {
        // Resume refuses a device that is not paused; play on from where it stopped.
        StartRun(false, stopped_at_sample_);
        // The new run owes the notification, or StartRun has queued it for a failed start; falling
        // through would add a second.
        return std::nullopt;
    }
    QueueNotification();
    return std::nullopt;
}

std::optional<Failure> MediaPlayer::Save() {
    if (auto closed = Closed()) return closed;
    std::vector<uint8_t> recorded;
    if (run_ && run_->recording) {
        // Copies under the lock and writes the file after releasing it, so a slow disk does not
        // hold up the thread that appends to recorded_.
        auto lock = context_->Lock();
        recorded = recorded_;
    } else if (const auto* held = dynamic_cast<const PcmSamples*>(source_.get())) {
        recorded = held->Bytes();
    }
    // A failed write is not returned: the command still notifies, and TakeFailure gives the
    // reason.
    if (!WritePcmWave(file_name, format_, recorded))
        failure_ = Failure::RecordingNotSaved(file_name);
    NotifyIfArmed();
    return std::nullopt;
}

void MediaPlayer::Close() {
    if (mode_ == PlayerMode::kNotReady) return;
    CloseDevice();
    NotifyIfArmed();
}

void MediaPlayer::CloseDevice() {
    // Goes first: the loop thread may read source_ until the stream is gone, and EndRun itself
    // sets kStopped and may store a recording as the source, which the next two lines undo.
    EndRun();
    mode_ = PlayerMode::kNotReady;
    source_.reset();
}

// Expects no run in progress. The stream's events arrive on the loop thread, so each is queued to
// the owner's thread with this run's id, by which RunEnded recognises one that comes too late.
void MediaPlayer::StartRun(bool recording, int64_t from_sample) {
    const uint64_t id = ++last_run_id_;
    stopped_at_sample_ = recording ? 0 : from_sample;
    auto hand_over = [this, id](std::string error) {
        QMetaObject::invokeMethod(
            this, [this, id, error] { RunEnded(id, error); }, Qt::QueuedConnection);
    };
    PulseStream::Events events{
        .drained = [hand_over] { hand_over({}); },
        .failed = [hand_over](const std::string& error) { hand_over(error); },
    };
    std::string error;
    std::unique_ptr<PulseStream> stream;
    {
        auto lock = context_->Lock();
        if (recording) {
            recorded_.clear();
            recorded_.reserve(kRecordReserve);
            stream = PulseStream::Record(
                *context_, format_,
                [this](std::span<const uint8_t> bytes) {
                    recorded_.insert(recorded_.end(), bytes.begin(), bytes.end());
                },
                std::move(events), error, device);
        } else {
            source_->SeekToSample(from_sample);
            // The stream reads through this bare pointer, so source_ must not be replaced or reset
            // before run_ is.
            SampleSource* source = source_.get();
            stream = PulseStream::Play(
                *context_, format_,
                [source](std::span<uint8_t> bytes) { return source->Read(bytes); },
                std::move(events), error, device);
        }
    }
    if (!stream) {
        // A device that refuses to start stays stopped; the notification says so.
        failure_ = Failure::DeviceFailed(error);
        QueueNotification();
        return;
    }
    // An event raised before this line does no harm: being queued, it reaches RunEnded only after
    // this method has returned and run_ is set.
    run_ = std::make_unique<Run>(Run{std::move(stream), id, recording});
    run_from_sample_ = recording ? 0 : from_sample;
    handed_bytes_ = 0;
    if (recording) hand_over_timer_.start();
    mode_ = recording ? PlayerMode::kRecording : PlayerMode::kPlaying;
}

// Copies the new bytes under the lock and calls on_recorded without it. With 2,000 bytes recorded
// and 1,500 handed over, 500 go out. The count moves on before the call, so a callback that stops
// the recording does not get the same bytes again from EndRun.
void MediaPlayer::HandOverRecorded() {
    if (!run_ || !run_->recording) return;
    std::vector<uint8_t> fresh;
    {
        auto lock = context_->Lock();
        if (recorded_.size() > handed_bytes_) {
            fresh.assign(recorded_.begin() + static_cast<std::ptrdiff_t>(handed_bytes_),
                         recorded_.end());
        }
    }
    handed_bytes_ += fresh.size();
    if (!fresh.empty() && on_recorded) on_recorded(fresh);
}

// Ends the run on whichever path it stops, and queues the one notification it owes. Does nothing
// without a run.
void MediaPlayer::EndRun() {
    if (!run_) return;
    hand_over_timer_.stop();
    const bool recording = run_->recording;
    std::vector<uint8_t> recorded;
    {
        auto lock = context_->Lock();
        if (recording) {
            recorded = std::move(recorded_);
        } else {
            // Read before the stream goes. StartRun left the starting sample here, so a run from
            // 1,000 with 400 heard stops at 1,400.
            stopped_at_sample_ += run_->stream->SamplesDone();
        }
        run_.reset();
    }
    // run_ is gone and the mode is settled before on_recorded runs, so the callback sees a stopped
    // device.
    mode_ = PlayerMode::kStopped;
    if (recording) {
        if (recorded.size() > handed_bytes_ && on_recorded) {
            const size_t from = std::exchange(handed_bytes_, recorded.size());
            on_recorded(std::span<const uint8_t>(recorded).subspan(from));
        }
        source_ = std::make_unique<PcmSamples>(format_, std::move(recorded));
    }
    QueueNotification();
}

void MediaPlayer::RunEnded(uint64_t id, const std::string& error) {
    // A command may have ended this run, or started another, while the event was queued; without
    // the id check the old event would end the new run.
    if (!run_ || run_->id != id) return;
    if (!error.empty()) failure_ = Failure::DeviceFailed(error);
    const bool drained = error.empty();
    EndRun();
    // Set after EndRun, whose sum rests on the server's clock and may fall short of the end.
    if (drained) stopped_at_sample_ = source_->LengthInSamples();
}

std::optional<Failure> MediaPlayer::TakeFailure() { return std::exchange(failure_, std::nullopt); }

// Counts from where this run started, unlike PositionInSamples, and is 0 once stopped.
int64_t MediaPlayer::PositionMs() const {
    if (!run_) return 0;
    auto lock = context_->Lock();
    return format_.Milliseconds(run_->stream->SamplesDone());
}

int64_t MediaPlayer::LengthMs() const {
    if (mode_ == PlayerMode::kNotReady || !source_) return 0;
    return format_.Milliseconds(source_->LengthInSamples());
}

// Needs no lock: the loop thread stores the level atomically.
int MediaPlayer::Level() const { return run_ ? run_->stream->Level() : 0; }

int64_t MediaPlayer::SamplesHanded() const { return run_ ? run_->stream->SamplesHanded() : 0; }

int64_t MediaPlayer::PositionInSamples() const {
    if (!run_) return stopped_at_sample_;
    if (run_->recording) return 0;
    auto lock = context_->Lock();
    return run_from_sample_ + run_->stream->SamplesDone();
}

AudioDevices MediaPlayer::Devices(bool sources) {
    bool alive = false;
    if (context_) {
        auto lock = context_->Lock();
        alive = context_->Alive();
    }
    if (!alive) return ListAudioDevices(sources);
    // Sinks and Sources take the lock themselves; if the connection dies in between, they return
    // the failure.
    return sources ? context_->Sources() : context_->Sinks();
}
