// SPDX-License-Identifier: GPL-2.0-or-later
#include "pulse_audio.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Half a second queued on the server: enough to ride out a busy machine,
// short enough for the position shown to follow what is heard.
constexpr pa_usec_t kPlaybackBuffer = 500'000;
// Recorded audio arrives in fragments of this length, so a stop loses little.
constexpr pa_usec_t kRecordFragment = 50'000;
// Played after the last sample, before the drain. PipeWire's pulse service
// fills the period after a stream's last byte with zero bytes, which in
// unsigned 8-bit is the lowest level, not silence: the closing pulse's low half
// ran on into it and the last block never ended. After this run of the mid
// level the closing pulse ends where it should, whatever the server adds.
constexpr pa_usec_t kEndOfPlayback = 100'000;

// Any width but 8 bits is taken as 16-bit. The cap stops the narrowing from wrapping: 258 channels
// would become a plausible 2, while 255 is refused by pa_sample_spec_valid in Connect.
pa_sample_spec SpecOf(const PcmFormat& format) {
    return {format.bits_per_sample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE, format.samples_per_second,
            static_cast<uint8_t>(std::min<uint16_t>(format.channels, 255))};
}

// States that a context never leaves, so waiting on for ready would be pointless.
bool Ended(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

// A server that takes the connection but never answers must not hold a run for
// libpulse's own half a minute, twice.
constexpr pa_usec_t kAnswerWait = 5 * PA_USEC_PER_SEC;

// Lives on Reach's stack and is touched only under the loop lock.
struct AnswerDeadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
};

// Runs on the loop thread. The flag is set before the signal, so the woken waiter finds it.
void DeadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    auto* deadline = static_cast<AnswerDeadline*>(data);
    deadline->passed = true;
    pa_threaded_mainloop_signal(deadline->loop, 0);
}

}  // namespace

std::variant<std::unique_ptr<PulseContext>, Failure> PulseContext::Connect(
    const std::string& client_name) {
    // The constructor only prepares the objects. If Reach fails, the destructor takes down
    // whatever had been started.
    std::unique_ptr<PulseContext> context(new PulseContext(client_name));
    if (std::optional<std::string> error = context->Reach())
        return Failure::ServerUnreachable().Because(std::move(*error));
    return context;
}

PulseContext::PulseContext(const std::string& client_name) {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), client_name.c_str());
    pa_context_set_state_callback(context_, StateChanged, loop_);
}

std::optional<std::string> PulseContext::Reach() {
    // The context is connected before the loop thread starts, so this needs no lock. NOAUTOSPAWN
    // keeps libpulse from launching a server when none runs.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
        return pa_strerror(pa_context_errno(context_));
    }
    auto lock = Lock();
    AnswerDeadline deadline{loop_};
    timeval at{};
    pa_timeval_add(pa_gettimeofday(&at), kAnswerWait);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* timer = api->time_new(api, &at, DeadlinePassed, &deadline);
    pa_context_state_t state;
    // Any signal can end a wait, so the conditions are tested again each time. The state is read
    // first: a server that becomes ready just as the deadline passes still counts as reached.
    while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && !Ended(state) &&
           !deadline.passed) {
        // Gives up the lock while asleep, which lets the loop thread run the callbacks that
        // signal.
        pa_threaded_mainloop_wait(loop_);
    }
    // Freed under the lock, fired or not, because it points at deadline, which is about to leave
    // the stack.
    api->time_free(timer);
    if (state == PA_CONTEXT_READY) return std::nullopt;
    return deadline.passed ? "it did not answer within 5 seconds" : LastError();
}

// The stop joins the loop thread and must be called without the lock. After it no callback can
// run, so the rest needs no lock. Streams on this context have to be gone already, as they hold a
// reference to it.
PulseContext::~PulseContext() {
    pa_threaded_mainloop_stop(loop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
}

// Wakes Reach while it connects, and WaitForList if the connection is lost during a listing.
void PulseContext::StateChanged(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Call with the loop lock held, since the loop thread changes the state.
bool PulseContext::Alive() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

std::string PulseContext::LastError() const { return pa_strerror(pa_context_errno(context_)); }

namespace {

// What a listing operation gathers; the loop is signalled at its end.
struct DeviceList {
    pa_threaded_mainloop* loop;
    std::vector<AudioDevice>* devices;
};

// One template serves sinks and sources, whose info structures share the two fields used. libpulse
// calls it once for each device, then once more with end set.
template <typename Info>
void AddDevice(pa_context*, const Info* info, int end, void* list) {
    auto* gathered = static_cast<DeviceList*>(list);
    if (end || !info) {
        pa_threaded_mainloop_signal(gathered->loop, 0);
        return;
    }
    // The strings are copied because info is valid only during the callback.
    gathered->devices->push_back(
        {info->name ? info->name : "", info->description ? info->description : ""});
}

}  // namespace

// Call with the lock held since before the request was made, so its callback cannot run until the
// wait begins. Testing Alive as well ends the wait when the server goes away.
AudioDevices PulseContext::WaitForList(pa_operation* operation, std::vector<AudioDevice>& devices) {
    if (!operation) return Failure::CantListDevices().Because(LastError());
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && Alive()) {
        pa_threaded_mainloop_wait(loop_);
    }
    // Read before the unref, which may free the operation.
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    if (!done) return Failure::CantListDevices().Because(LastError());
    return devices;
}

AudioDevices PulseContext::Sinks() {
    std::vector<AudioDevice> devices;
    DeviceList list{loop_, &devices};
    // Taken before the request and held until the result is built; only the wait releases it
    // meanwhile.
    auto lock = Lock();
    return WaitForList(pa_context_get_sink_info_list(context_, AddDevice<pa_sink_info>, &list),
                       devices);
}

AudioDevices PulseContext::Sources() {
    std::vector<AudioDevice> devices;
    DeviceList list{loop_, &devices};
    auto lock = Lock();
    return WaitForList(pa_context_get_source_info_list(context_, AddDevice<pa_source_info>, &list),
                       devices);
}

// A frame counts as at least one byte because SamplesDone and WriteMore divide by it.
PulseStream::PulseStream(PulseContext& context, const PcmFormat& format, Events events,
                         bool playback)
    : context_(context),
      sample_format_(SpecOf(format)),
      events_(std::move(events)),
      playback_(playback),
      frame_bytes_(std::max<int64_t>(format.FrameBytes(), 1)),
      mid_byte_(format.MidByte()) {}

// Call with the loop lock held, as for every method here that touches the stream. The pull and the
// tail length are in place before Connect, after which the server may ask for data.
std::unique_ptr<PulseStream> PulseStream::Play(PulseContext& context, const PcmFormat& format,
                                               Pull pull, Events events, std::string& error,
                                               const std::string& device) {
    std::unique_ptr<PulseStream> stream(new PulseStream(context, format, std::move(events), true));
    stream->pull_ = std::move(pull);
    // For 8-bit mono at 44,100 a second, 100,000 microseconds come to 4,410 bytes.
    stream->end_left_ = pa_usec_to_bytes(kEndOfPlayback, &stream->sample_format_);
    if (!stream->Connect(error, device)) return nullptr;
    return stream;
}

std::unique_ptr<PulseStream> PulseStream::Record(PulseContext& context, const PcmFormat& format,
                                                 Push push, Events events, std::string& error,
                                                 const std::string& device) {
    std::unique_ptr<PulseStream> stream(new PulseStream(context, format, std::move(events), false));
    stream->push_ = std::move(push);
    if (!stream->Connect(error, device)) return nullptr;
    return stream;
}

// True means the request was sent, not that the server accepted it: a later refusal arrives
// through StateChanged. On false, the destructor releases what had been created.
bool PulseStream::Connect(std::string& error, const std::string& device) {
    const char* named = device.empty() ? nullptr : device.c_str();
    if (!pa_sample_spec_valid(&sample_format_)) {
        error = pa_strerror(PA_ERR_INVALID);
        return false;
    }
    stream_ = pa_stream_new(context_.Handle(), playback_ ? "Tape" : "Tape recording",
                            &sample_format_, nullptr);
    if (!stream_) {
        error = context_.LastError();
        return false;
    }
    pa_stream_set_state_callback(stream_, StateChanged, this);
    // A value of -1 leaves the choice to the server. Playback goes by tlength and recording by
    // fragsize: 22,050 and 2,205 bytes for 8-bit mono at 44,100 a second.
    pa_buffer_attr buffer;
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kPlaybackBuffer, &sample_format_));
    buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kRecordFragment, &sample_format_));
    // The tape signal's timing is the data: keep the server from resampling it.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                       PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NO_REMIX_CHANNELS);
    int result;
    if (playback_) {
        pa_stream_set_write_callback(stream_, Writable, this);
        result = pa_stream_connect_playback(stream_, named, &buffer, flags, nullptr, nullptr);
    } else {
        pa_stream_set_read_callback(stream_, Readable, this);
        result = pa_stream_connect_record(stream_, named, &buffer, flags);
    }
    if (result < 0) {
        error = context_.LastError();
        return false;
    }
    return true;
}

PulseStream::~PulseStream() {
    // Cancelled so that DrainDone cannot be called with a destroyed object.
    if (drain_) {
        pa_operation_cancel(drain_);
        pa_operation_unref(drain_);
    }
    if (!stream_) return;
    // Cleared before the disconnect, whose change to the terminated state would otherwise be
    // reported as a failure.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

// Does not wait for the server. The unref drops only this reference; the request still goes
// through.
void PulseStream::Pause() {
    if (auto* operation = pa_stream_cork(stream_, 1, nullptr, nullptr)) {
        pa_operation_unref(operation);
    }
}

void PulseStream::Unpause() {
    if (auto* operation = pa_stream_cork(stream_, 0, nullptr, nullptr)) {
        pa_operation_unref(operation);
    }
}

// Recording counts the bytes received. Playback turns the stream's clock into frames: 500,000
// microseconds of 16-bit stereo at 44,100 are 88,200 bytes, or 22,050 frames. The cap is needed
// because the clock runs on through the closing mid level, which written_bytes_ leaves out.
int64_t PulseStream::SamplesDone() const {
    if (!playback_) return recorded_bytes_ / frame_bytes_;
    pa_usec_t heard = 0;
    // Fails while the server has sent no timing yet; the last known value then stands.
    if (pa_stream_get_time(stream_, &heard) < 0) return samples_done_;
    const auto bytes = static_cast<int64_t>(pa_usec_to_bytes(heard, &sample_format_));
    samples_done_ = std::min(bytes / frame_bytes_, SamplesHanded());
    return samples_done_;
}

void PulseStream::StateChanged(pa_stream* stream, void* self) {
    const auto state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
    auto* me = static_cast<PulseStream*>(self);
    // Collects what had already arrived before the owner hears of the failure and ends the run.
    if (!me->playback_) me->ReadAll();
    // The context may hold no error when only the stream was ended; PA_ERR_KILLED then supplies a
    // reason.
    const int error = pa_context_errno(pa_stream_get_context(stream));
    if (me->events_.failed) me->events_.failed(pa_strerror(error ? error : PA_ERR_KILLED));
}

void PulseStream::Writable(pa_stream*, size_t bytes, void* self) {
    static_cast<PulseStream*>(self)->WriteMore(bytes);
}

// Fills a request from the source, then with the mid level, then drains. Asked for 4,096 bytes
// with 1,000 left in the source, it writes those 1,000, and the other 3,096 come off end_left_.
// Later requests use up the rest of the tail.
void PulseStream::WriteMore(size_t bytes) {
    if (!pulled_all_) {
        // Whole frames only. A request smaller than a frame pulls nothing, and since 0 is not less
        // than 0 it is not taken for the end.
        pulled_.resize(bytes - bytes % static_cast<size_t>(frame_bytes_));
        const size_t count = pull_ ? pull_(pulled_) : 0;
        if (count > 0) {
            // With no free callback libpulse copies the data, so the buffer can be reused at once.
            pa_stream_write(stream_, pulled_.data(), count, nullptr, 0, PA_SEEK_RELATIVE);
            written_bytes_.fetch_add(static_cast<int64_t>(count), std::memory_order_relaxed);
        }
        // A short read marks the end. A source that exactly fills a request is found to be
        // finished at the next one.
        pulled_all_ = count < pulled_.size();
        bytes -= count;
    }
    if (!pulled_all_) return;
    if (end_left_ > 0 && bytes > 0) {
        const std::vector<uint8_t> mid(std::min(bytes, end_left_), mid_byte_);
        pa_stream_write(stream_, mid.data(), mid.size(), nullptr, 0, PA_SEEK_RELATIVE);
        end_left_ -= mid.size();
    }
    // drain_ also records that the drain was asked for, so further requests do not start another.
    if (end_left_ == 0 && !drain_) drain_ = pa_stream_drain(stream_, DrainDone, this);
}

// An unsuccessful drain reports nothing here; a stream that fails reports through StateChanged.
void PulseStream::DrainDone(pa_stream*, int success, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    if (success && me->events_.drained) me->events_.drained();
}

void PulseStream::Readable(pa_stream*, size_t, void* self) {
    static_cast<PulseStream*>(self)->ReadAll();
}

void PulseStream::ReadAll() {
    while (pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        // No bytes means the buffer is empty, and there is then nothing to drop.
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        if (data) {
            Hand({static_cast<const uint8_t*>(data), bytes});
        } else {
            // A hole: keep the timing with silence.
            Hand(std::vector<uint8_t>(bytes, mid_byte_));
        }
        // Also needed after a hole, or the next peek would return the same fragment. It comes
        // after Hand because the data is no longer valid once dropped.
        pa_stream_drop(stream_);
    }
}

// Runs on the loop thread, so push_ is called under its lock. The level is the peak of this
// fragment alone, not of the whole recording.
void PulseStream::Hand(std::span<const uint8_t> bytes) {
    recorded_bytes_ += static_cast<int64_t>(bytes.size());
    if (push_) push_(bytes);
    int peak = 0;
    if (sample_format_.format == PA_SAMPLE_U8) {
        // Silence is 128 here, so a sample of 0 gives 128 and one of 255 gives 127.
        for (const uint8_t sample : bytes) peak = std::max(peak, std::abs(sample - 128));
    } else {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            // Low byte first: 0x00 then 0x80 make -32,768, and dividing by 256 gives a peak of
            // 128, the same scale as 8-bit.
            const auto sample = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
            peak = std::max(peak, std::abs(sample / 256));
        }
    }
    level_.store(peak, std::memory_order_relaxed);
}
