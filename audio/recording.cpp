// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording.h"

#include "stream_run.h"

// fresh and heard are the stream's, kept under the loop lock, so that they
// outlive it for the caller to read after Stop.
struct Recording::Parts {
    std::string device;
    std::unique_ptr<StreamRun> run;
    std::vector<uint8_t> fresh;
    int64_t heard = 0;
    // Starts at 1 because HeardSamples divides by it: asked before Record, the count is 0 / 1 = 0
    // and no division by zero.
    int64_t frame_bytes = 1;
};

std::variant<Recording, Failure> Recording::Connect(std::string device) {
    auto run = StreamRun::Connect();
    if (auto* failure = std::get_if<Failure>(&run)) return std::move(*failure);
    return Recording(std::make_unique<Parts>(
        Parts{std::move(device), std::move(std::get<std::unique_ptr<StreamRun>>(run)), {}, 0, 1}));
}

Recording::Recording(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// The unique_ptr needs the whole of Parts to delete it, and the header only declares it, so the
// destructor and the moves are defaulted here.
Recording::~Recording() = default;
Recording::Recording(Recording&&) noexcept = default;
Recording& Recording::operator=(Recording&&) noexcept = default;

void Recording::Record(const PcmFormat& format) {
    parts_->frame_bytes = std::max<int64_t>(format.FrameBytes(), 1);
    parts_->run->Start([&](PulseContext& context, PulseStream::Events events, std::string& error) {
        // Start calls this before it returns, so the outer references need to hold only that long.
        // The inner callback lives on with the stream and therefore keeps the Parts pointer, whose
        // target stays put when the Recording is moved.
        return PulseStream::Record(
            context, format,
            [parts = parts_.get()](std::span<const uint8_t> bytes) {
                parts->fresh.insert(parts->fresh.end(), bytes.begin(), bytes.end());
                parts->heard += static_cast<int64_t>(bytes.size());
            },
            std::move(events), error, parts_->device);
    });
}

bool Recording::WaitForEnd(int milliseconds) { return parts_->run->WaitForEnd(milliseconds); }

void Recording::Stop() { parts_->run->Stop(); }

std::vector<uint8_t> Recording::TakeSamples() {
    std::vector<uint8_t> taken;
    auto lock = parts_->run->Lock();
    // The swap keeps the loop thread waiting only briefly, however much was heard, and leaves
    // fresh empty, so no sample is handed out twice.
    taken.swap(parts_->fresh);
    return taken;
}

int64_t Recording::HeardSamples() const {
    auto lock = parts_->run->Lock();
    return parts_->heard / parts_->frame_bytes;
}

int Recording::Level() const {
    auto lock = parts_->run->Lock();
    // After Stop, or when the source refused, there is no stream and the level is 0.
    return parts_->run->stream() ? parts_->run->stream()->Level() : 0;
}

std::optional<Failure> Recording::failure() const { return parts_->run->failure(); }
