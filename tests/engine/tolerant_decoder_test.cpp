// SPDX-License-Identifier: GPL-2.0-or-later
#include "tolerant_decoder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "degraded_signal.h"
#include "gathering.h"
#include "recording_reader.h"
#include "tape_blocks.h"
#include "tape_side.h"
#include "temp_folder.h"

namespace {

using degraded::Motion;
using degraded::Recording;

// A header block, a full block, an empty one and a short one.
TapeImage TestTape() {
    std::mt19937 random(11);
    auto random_bytes = [&](size_t n) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        return bytes;
    };
    std::vector<std::vector<uint8_t>> blocks(4);
    AppendHeaderBlock(blocks[0], "TOLERANT.BIN");
    AppendDataBlock(blocks[1], random_bytes(kBlockDataRoom));
    // The tape's last bit is a 1: a decoder that drops a pulse cut off by the
    // recording's end cannot pass it off as the 0 an absent bit reads as.
    do {
        blocks[3].clear();
        AppendDataBlock(blocks[3], random_bytes(300));
    } while (blocks[3].back() < 0x80);
    TapeImage tape;
    for (const auto& block : blocks) AppendBlock(tape, block);
    return tape;
}

const TapeImage& Tape() {
    static const TapeImage tape = TestTape();
    return tape;
}

const Recording& Synthesized(Speed speed) {
    static std::map<Speed, Recording> recordings;
    auto found = recordings.find(speed);
    if (found == recordings.end()) {
        found = recordings.emplace(speed, degraded::Synthesized(Tape(), speed)).first;
    }
    return found->second;
}

class EventLog final : public Progress {
public:
    void Emit(const Event& event) override {
        std::string line;
        if (const auto* e = std::get_if<event::BlockStarted>(&event)) {
            starts.push_back(e->sample);
            line = "started";
        } else if (const auto* e = std::get_if<event::BlockFound>(&event)) {
            line = "found " + std::to_string(e->block) + " bytes " + std::to_string(e->bytes) +
                   " cut " + std::to_string(e->bytes_cut) + (e->kept ? " kept" : "");
            ends.push_back(e->end_sample);
        } else if (const auto* e = std::get_if<event::BlockLeftOut>(&event)) {
            line = "left out " + std::to_string(e->block);
        } else if (const auto* e = std::get_if<event::ImageBegun>(&event)) {
            line = "image " + std::to_string(e->image) + " from " + std::to_string(e->block);
        } else if (std::holds_alternative<event::FileIncomplete>(event)) {
            line = Render(event).lines.at(0);
        } else if (const auto* e = std::get_if<event::BlockDamaged>(&event)) {
            line = "damaged " + std::to_string(e->block) + " chunks";
            for (const int32_t c : e->health.bad_chunks) line += " " + std::to_string(c);
            if (e->health.cut_short) line += " cut short";
            if (!e->health.id_ok) line += " no identifier";
            if (e->health.bytes_after > 0) line += " bytes after";
        } else if (const auto* e = std::get_if<event::ChunkRepaired>(&event)) {
            line = "repaired " + std::to_string(e->block) + " chunk " + std::to_string(e->chunk);
        }
        lines.push_back(line);
    }

    std::vector<std::string> lines;
    std::vector<int64_t> starts;
    std::vector<int64_t> ends;
};

enum class Glitch { kNone, kSilence, kSpikes };
// A recording padded with silence, or ending after the last block's closing
// pulse or its last data bit, or with silence from there on: the trailer lost.
enum class Ending { kPadded, kAfterClosingPulse, kAfterLastBit, kSilenceAfterLastBit };
enum class Feed { kWhole, kPieces };
enum class Expect { kExact, kGlitchedBlockDamaged, kNoBlock };
enum class Codec { kNone, kVorbis, kMp3 };

// A copy shared through a lossy coder: Ogg Vorbis of a quality (0 to 10) or
// MP3 of a bit rate (kbit/s), read back directly or first turned back into
// a 16-bit WAV file.
struct LossyCopy {
    Codec codec = Codec::kNone;
    int quality = 0;
    bool back_to_wave = false;
};
// What the recording holds of the tape: all of it, all but the first block's
// start, or a whole side of 34 blocks, more than one image holds.
enum class Holds { kTape, kFromInsideTheFirstBlock, kWholeSide };

// The glitch falls in the middle of the full block's fifth chunk.
constexpr int32_t kGlitchedBlock = 2;
constexpr int32_t kGlitchedChunk = 5;
constexpr size_t kGlitchedByte = kBlockPrefix + kChunkStride * (kGlitchedChunk - 1) + 128;

struct Row {
    const char* name;
    Speed speed = Speed::kNormal;
    double rate = degraded::kSynthesisRate;
    Motion motion = {};
    bool invert = false;
    double gain = 1;
    double dc = 0;
    double clip = 0;  // gain before clipping at full scale
    double low_pass = 0;
    double high_pass = 0;
    std::optional<double> snr_db = std::nullopt;
    Glitch glitch = Glitch::kNone;
    double dropouts = 0;  // the level they fall to
    double fade = 0;      // the level at the end
    double clicks = 0;    // per second
    int lost_pulses = 0;  // cut out of the recording at the glitch, unseen
    LossyCopy lossy = {};
    int seeds = 1;        // of the noise, dropouts and clicks, each decoded whole
    bool mended = false;  // whole once the checksums have mended what noise or a coder bent
    uint32_t seed = 3;    // of a row of one recording
    // How near its leader's start each block is found: at the noise's limit
    // the first pulses of a leader may pass unheard.
    double start_within = 0.01;
    Ending ending = Ending::kPadded;
    Feed feed = Feed::kWhole;
    bool pure_noise = false;
    Holds holds = Holds::kTape;
    Expect expect = Expect::kExact;
};

// Written by libsndfile as the coder makes it, and read as the tool reads a recording.
Recording ThroughLossyCoder(const Recording& in, const LossyCopy& lossy) {
    TempFolder folder;
    std::string path = folder / "copy";
    SF_INFO info{};
    info.samplerate = static_cast<int>(in.rate);
    info.channels = 1;
    info.format = lossy.codec == Codec::kVorbis ? SF_FORMAT_OGG | SF_FORMAT_VORBIS
                                                : SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file) return {};
    // libsndfile's level runs from the best (0) to the smallest (1) copy;
    // an MP3's bit rate from 320 down to 32 kbit/s.
    double level = 1 - lossy.quality / 10.0;
    if (lossy.codec == Codec::kMp3) {
        int constant = SF_BITRATE_MODE_CONSTANT;
        sf_command(file, SFC_SET_BITRATE_MODE, &constant, sizeof constant);
        level = (320.0 - lossy.quality) / (320 - 32) - 1e-6;
    }
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    for (size_t at = 0; at < in.samples.size(); at += 4096) {
        const size_t n = std::min<size_t>(4096, in.samples.size() - at);
        EXPECT_EQ(sf_write_float(file, in.samples.data() + at, static_cast<sf_count_t>(n)),
                  static_cast<sf_count_t>(n));
    }
    sf_close(file);
    const auto read = [](const std::string& from) {
        RecordingReader reader;
        Recording out;
        EXPECT_EQ(reader.Open(from, Channel::kAuto), std::nullopt);
        out.rate = reader.samples_per_second();
        std::vector<float> piece;
        do {
            EXPECT_EQ(reader.Read(piece), std::nullopt);
            out.samples.insert(out.samples.end(), piece.begin(), piece.end());
        } while (!piece.empty());
        return out;
    };
    Recording out = read(path);
    if (lossy.back_to_wave) {
        SF_INFO wave{};
        wave.samplerate = static_cast<int>(out.rate);
        wave.channels = 1;
        wave.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        path = folder / "copy.wav";
        file = sf_open(path.c_str(), SFM_WRITE, &wave);
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        sf_write_float(file, out.samples.data(), static_cast<sf_count_t>(out.samples.size()));
        sf_close(file);
        out = read(path);
    }
    out.leader_starts = in.leader_starts;
    return out;
}

// 17 files of a header and one short data block: 34 blocks.
std::vector<TapeImage> WholeSide() {
    TapeSide side;
    for (int file = 0; file < 17; ++file) {
        std::vector<uint8_t> header, data;
        AppendHeaderBlock(header, "SIDE" + std::to_string(file));
        AppendDataBlock(data, std::vector<uint8_t>(40, static_cast<uint8_t>(file)));
        side.Keep(header);
        side.Keep(data);
    }
    return side.Images();
}

// The images the recording holds, as a decoding that heard it whole keeps them.
std::vector<TapeImage> Heard(Holds holds) {
    if (holds == Holds::kWholeSide) return WholeSide();
    TapeImage heard;
    for (int32_t k = holds == Holds::kTape ? 1 : 2; k <= Tape().BlockCount(); ++k)
        AppendBlock(heard, Tape().Block(k));
    return {heard};
}

// The side's images synthesized one after the other, with the gap at the high
// level that the synthesis puts before every block but an image's first.
Recording SideRecording() {
    Recording r;
    for (const TapeImage& image : WholeSide()) {
        const Recording part = degraded::Synthesized(image, Speed::kNormal);
        if (!r.samples.empty()) {
            const float high = *std::max_element(part.samples.begin(), part.samples.end());
            r.samples.insert(r.samples.end(), kGapSamples, high);
        }
        for (const double start : part.leader_starts)
            r.leader_starts.push_back(start + static_cast<double>(r.samples.size()));
        r.samples.insert(r.samples.end(), part.samples.begin(), part.samples.end());
    }
    degraded::Pad(r, 0.2);
    return r;
}

// The first pulses of the glitched byte, cut out whole: a slip that leaves
// every later bit a few places early.
void LosePulses(Recording& r, Speed speed, int64_t at, int count) {
    const PulseTiming timing = TimingOf(speed);
    const uint8_t byte = Tape().Block(kGlitchedBlock)[kGlitchedByte];
    int64_t length = 0;
    for (int bit = 0; bit < count; ++bit) length += (byte >> bit) & 1 ? timing.bit1 : timing.bit0;
    r.samples.erase(r.samples.begin() + at, r.samples.begin() + at + length);
    for (double& start : r.leader_starts) {
        if (start > static_cast<double>(at)) start -= static_cast<double>(length);
    }
}

Recording Degrade(const Row& row, uint32_t seed) {
    if (row.pure_noise) return degraded::Noise(20, row.rate, 0.2, 5);
    if (row.holds == Holds::kWholeSide) return SideRecording();
    Recording r = Synthesized(row.speed);
    const auto places = degraded::PlaceBlocks(Tape(), row.speed);
    if (row.holds == Holds::kFromInsideTheFirstBlock) {
        // From the middle of the header block's name on: its leader and sync were never heard.
        const auto from = static_cast<ptrdiff_t>(places[0].byte_starts[8]);
        r.samples.erase(r.samples.begin(), r.samples.begin() + from);
        r.leader_starts.erase(r.leader_starts.begin());
        for (double& start : r.leader_starts) start -= static_cast<double>(from);
    }
    const int64_t glitch_at = places[kGlitchedBlock - 1].byte_starts[kGlitchedByte];
    if (row.glitch == Glitch::kSilence) degraded::Silence(r, glitch_at, 0.003);
    if (row.glitch == Glitch::kSpikes) degraded::Spikes(r, glitch_at, 0.003, 9);
    if (row.lost_pulses > 0) LosePulses(r, row.speed, glitch_at, row.lost_pulses);
    if (row.ending == Ending::kAfterLastBit || row.ending == Ending::kSilenceAfterLastBit) {
        const PulseTiming t = TimingOf(row.speed);
        r.samples.resize(r.samples.size() - kTrailerPulses * t.leader - t.leader / 2 - t.sync +
                         t.sync / 2);
    }
    const Motion still;
    if (row.rate != r.rate || row.motion.speed != still.speed || row.motion.wow != 0 ||
        row.motion.flutter != 0) {
        r = degraded::Resample(r, row.rate, row.motion);
    }
    if (row.invert) degraded::Scale(r, -1);
    if (row.gain != 1) degraded::Scale(r, row.gain);
    if (row.dc != 0) degraded::Offset(r, row.dc);
    if (row.clip != 0) degraded::Clip(r, row.clip);
    if (row.low_pass != 0) degraded::LowPass(r, row.low_pass);
    if (row.high_pass != 0) degraded::HighPass(r, row.high_pass);
    if (row.dropouts != 0) degraded::Dropouts(r, row.dropouts, seed);
    if (row.fade != 0) degraded::Fade(r, row.fade);
    if (row.clicks != 0) degraded::Clicks(r, row.clicks, seed);
    if (row.ending == Ending::kPadded || row.ending == Ending::kSilenceAfterLastBit)
        degraded::Pad(r, 0.2);
    if (row.lossy.codec != Codec::kNone) r = ThroughLossyCoder(r, row.lossy);
    if (row.snr_db) degraded::AddNoise(r, *row.snr_db, seed);
    return r;
}

struct Decoded {
    EventLog log;
    TapeImage image;  // the first
    std::vector<TapeImage> images;
    int32_t kept = 0;
    int32_t damaged = 0;
};

void Decode(const Recording& r, Feed feed, Decoded& out) {
    Gathering gathering(out.log);
    TolerantDecoder decoder(r.rate, gathering);
    std::span<const float> samples(r.samples);
    if (feed == Feed::kWhole) {
        decoder.Push(samples);
    } else {
        std::mt19937 random(21);
        std::uniform_int_distribution<size_t> size(0, 3000);
        while (!samples.empty()) {
            const size_t n = std::min(samples.size(), random() % 4 == 0 ? 1 : size(random));
            decoder.Push(samples.first(n));
            samples = samples.subspan(n);
        }
    }
    decoder.Finish();
    gathering.End();
    for (const HeardBlock& block : gathering.Heard().blocks) {
        EXPECT_EQ(block.leans.size(), 8 * block.bytes.size()) << "block " << block.number;
        EXPECT_EQ(block.byte_times.size(), block.bytes.size()) << "block " << block.number;
    }
    out.images = gathering.Side().Images();
    if (!out.images.empty()) out.image = out.images.front();
    out.kept = gathering.Side().Blocks();
    out.damaged = static_cast<int32_t>(gathering.Heard().damaged.size());
}

std::vector<std::string> ExpectedLines(Expect expect, Holds holds) {
    std::vector<std::string> lines;
    if (expect == Expect::kNoBlock) return lines;
    int32_t n = 0;
    for (const TapeImage& image : Heard(holds)) {
        for (int32_t k = 1; k <= image.BlockCount(); ++k) {
            lines.push_back("started");
            lines.push_back("found " + std::to_string(++n) + " bytes " +
                            std::to_string(image.Block(k).size()) + " cut 0 kept");
            // The side's file that did not fit image 1 moves there whole, told at its data block.
            if (k == 2 && n > 2) lines.push_back("image 2 from " + std::to_string(n - 1));
            if (holds == Holds::kFromInsideTheFirstBlock && n == 1) {
                lines.push_back(
                    "....File 1 has no header block: the recording may start inside the tape");
            }
            if (expect == Expect::kGlitchedBlockDamaged && n == kGlitchedBlock) {
                lines.push_back("damaged " + std::to_string(n) + " chunks " +
                                std::to_string(kGlitchedChunk));
            }
        }
    }
    return lines;
}

const Motion kFast{.speed = 1.12};
const Motion kSlow{.speed = 0.88};
const Motion kSlowWow{
    .speed = 0.92, .wow = 0.03, .wow_hz = 1.3, .flutter = 0.005, .flutter_hz = 17};
const Motion kWowSlowest{.wow = 0.03, .wow_hz = 0.5, .flutter = 0.005, .flutter_hz = 10};
const Motion kWowFastest{.wow = 0.03, .wow_hz = 2, .flutter = 0.005, .flutter_hz = 30};
const Motion kWowDeep{.wow = 0.06, .wow_hz = 2, .flutter = 0.005, .flutter_hz = 30};
const Motion kFastFlutter{.speed = 1.12, .flutter = 0.005, .flutter_hz = 25};
const LossyCopy kMp3At64{.codec = Codec::kMp3, .quality = 64};

const Row kRows[] = {
    {.name = "clean"},
    {.name = "8 kHz", .rate = 8000},
    {.name = "22.05 kHz", .rate = 22050},
    {.name = "48 kHz", .rate = 48000},
    {.name = "96 kHz", .rate = 96000},
    {.name = "192 kHz", .rate = 192000},
    {.name = "12% fast", .motion = kFast},
    {.name = "12% slow", .motion = kSlow},
    {.name = "wow 0.5 Hz, flutter 10 Hz", .motion = kWowSlowest},
    {.name = "wow 2 Hz, flutter 30 Hz", .motion = kWowFastest},
    {.name = "wow 6% at 2 Hz: followed, not only tolerated", .motion = kWowDeep},
    {.name = "inverted", .invert = true},
    {.name = "3% of the level", .gain = 0.03},
    {.name = "a third of full scale off centre", .dc = 0.33},
    {.name = "clipped", .clip = 20},
    {.name = "worn head: low-pass 2.5 kHz", .low_pass = 2500},
    {.name = "AC coupling: high-pass 100 Hz", .high_pass = 100},
    {.name = "noise 9 dB", .snr_db = 9},
    {.name = "a dropout", .glitch = Glitch::kSilence, .expect = Expect::kGlitchedBlockDamaged},
    {.name = "crackle", .glitch = Glitch::kSpikes, .expect = Expect::kGlitchedBlockDamaged},
    {.name = "a pulse lost", .lost_pulses = 1, .expect = Expect::kGlitchedBlockDamaged},
    {.name = "two pulses lost", .lost_pulses = 2, .expect = Expect::kGlitchedBlockDamaged},
    {.name = "three pulses lost", .lost_pulses = 3, .expect = Expect::kGlitchedBlockDamaged},
    {.name = "Max, a pulse lost",
     .speed = Speed::kMax,
     .lost_pulses = 1,
     .expect = Expect::kGlitchedBlockDamaged},
    {.name = "Max, two pulses lost",
     .speed = Speed::kMax,
     .lost_pulses = 2,
     .expect = Expect::kGlitchedBlockDamaged},
    {.name = "Max, three pulses lost",
     .speed = Speed::kMax,
     .lost_pulses = 3,
     .expect = Expect::kGlitchedBlockDamaged},
    {.name = "Half, two pulses lost",
     .speed = Speed::kHalf,
     .lost_pulses = 2,
     .expect = Expect::kGlitchedBlockDamaged},
    {.name = "Half", .speed = Speed::kHalf},
    {.name = "Max", .speed = Speed::kMax},
    {.name = "ends after the closing pulse", .ending = Ending::kAfterClosingPulse},
    {.name = "ends after the last data bit", .ending = Ending::kAfterLastBit},
    {.name = "silence after the last data bit", .ending = Ending::kSilenceAfterLastBit},
    {.name = "Half, silence after the last data bit",
     .speed = Speed::kHalf,
     .ending = Ending::kSilenceAfterLastBit},
    {.name = "Max, silence after the last data bit",
     .speed = Speed::kMax,
     .ending = Ending::kSilenceAfterLastBit},
    {.name = "pure noise", .pure_noise = true, .expect = Expect::kNoBlock},
    {.name = "starts inside the first block", .holds = Holds::kFromInsideTheFirstBlock},
    {.name = "a whole side, longer than an image", .holds = Holds::kWholeSide},
    {.name = "pieces of any size", .rate = 48000, .snr_db = 15, .feed = Feed::kPieces},
    {.name = "48 kHz, 8% slow, wow, noise 12 dB", .rate = 48000, .motion = kSlowWow, .snr_db = 12},
    {.name = "22.05 kHz, inverted, 5%, off centre, worn, AC coupled",
     .rate = 22050,
     .invert = true,
     .gain = 0.05,
     .dc = 0.2,
     .low_pass = 2500,
     .high_pass = 100},
    {.name = "96 kHz, 12% fast, flutter, clipped",
     .rate = 96000,
     .motion = kFastFlutter,
     .clip = 20},
    {.name = "Max, 12% slow", .speed = Speed::kMax, .motion = kSlow},
    {.name = "Max, 12% fast", .speed = Speed::kMax, .motion = kFast},
    {.name = "Half, 8 kHz, noise 15 dB", .speed = Speed::kHalf, .rate = 8000, .snr_db = 15},
    {.name = "Max, 48 kHz, wow, noise 15 dB",
     .speed = Speed::kMax,
     .rate = 48000,
     .motion = kWowFastest,
     .snr_db = 15},
    {.name = "crackle at 48 kHz, noise 15 dB",
     .rate = 48000,
     .snr_db = 15,
     .glitch = Glitch::kSpikes,
     .expect = Expect::kGlitchedBlockDamaged},
    {.name = "dropouts to a tenth, again and again", .dropouts = 0.1, .seeds = 3},
    {.name = "Half, dropouts to a tenth", .speed = Speed::kHalf, .dropouts = 0.1},
    {.name = "Max, dropouts to a tenth", .speed = Speed::kMax, .dropouts = 0.1},
    {.name = "a slow fade to a twentieth", .fade = 0.05},
    {.name = "clicks at full scale, four a second", .clicks = 4, .seeds = 3},
    {.name = "Half, clicks", .speed = Speed::kHalf, .clicks = 4},
    {.name = "Max, clicks", .speed = Speed::kMax, .clicks = 4},
    {.name = "MP3 at 64 kbit/s", .lossy = kMp3At64},
    {.name = "Half, MP3 at 64 kbit/s, back to WAV",
     .speed = Speed::kHalf,
     .lossy = {.codec = Codec::kMp3, .quality = 64, .back_to_wave = true}},
    {.name = "Max, MP3 at 64 kbit/s", .speed = Speed::kMax, .lossy = kMp3At64, .mended = true},
    // A pulse the coder all but erased: its chunk is read again as one sequence.
    {.name = "Ogg Vorbis of quality 1", .lossy = {.codec = Codec::kVorbis, .quality = 1}},
    {.name = "Half, Ogg Vorbis of quality 0",
     .speed = Speed::kHalf,
     .lossy = {.codec = Codec::kVorbis, .quality = 0}},
    {.name = "Max, Ogg Vorbis of quality 2, back to WAV",
     .speed = Speed::kMax,
     .lossy = {.codec = Codec::kVorbis, .quality = 2, .back_to_wave = true}},
    {.name = "Max, Ogg Vorbis of quality 4",
     .speed = Speed::kMax,
     .lossy = {.codec = Codec::kVorbis, .quality = 4}},
    // At Half's limit the leader's first second and more may pass unheard: its
    // blocks' leaders last four seconds.
    {.name = "Half, noise 0 dB",
     .speed = Speed::kHalf,
     .snr_db = 0,
     .seeds = 4,
     .mended = true,
     .start_within = 1.5},
    {.name = "noise 1 dB", .snr_db = 1, .seeds = 4, .mended = true, .start_within = 0.5},
    // This noise bends the syncs of the last two blocks out of the window a
    // sync's edges are judged in: they are found in the signal kept.
    {.name = "noise 2.5 dB, two syncs lost in it", .snr_db = 2.5, .seed = 111, .start_within = 0.5},
    // Noise makes the leader look faded well before its sync: the places the
    // sync is looked for lie within the leader, and one looks like it.
    {.name = "noise 1.5 dB, a leader taken to have faded",
     .snr_db = 1.5,
     .mended = true,
     .seed = 204,
     .start_within = 0.5},
    {.name = "Max, noise 3 dB",
     .speed = Speed::kMax,
     .snr_db = 3,
     .seeds = 4,
     .mended = true,
     .start_within = 0.5},
    // A sync goes unheard, and the identifier's 0 bits pass for leader
    // periods until the leader is taken to have faded: at 4 dB the header
    // block's, at 6 dB the last block's, whose fade comes well after its sync.
    {.name = "Max, noise 4 dB, the leader running on into the identifier",
     .speed = Speed::kMax,
     .snr_db = 4,
     .mended = true,
     .seed = 14,
     .start_within = 0.5},
    {.name = "Max, noise 6 dB, the leader taken to fade well after its sync",
     .speed = Speed::kMax,
     .snr_db = 6,
     .mended = true,
     .seed = 512,
     .start_within = 0.5},
};

// Every degradation a recording may bring, in one table: each row decodes to
// the tape byte for byte, or tells exactly the damage its glitch did.
TEST(TolerantDecoderTest, DecodesEveryDegradedRecordingOrTellsItsDamage) {
    for (const Row& row : kRows) {
        for (int seed = 1; seed <= row.seeds; ++seed) {
            SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(seed));
            // A row of one recording keeps the noise it always had.
            const Recording recording =
                Degrade(row, row.seeds == 1 ? row.seed : static_cast<uint32_t>(seed));
            Decoded decoded;
            Decode(recording, row.feed, decoded);
            std::vector<std::string> lines = decoded.log.lines;
            if (row.mended)
                std::erase_if(lines, [](const auto& l) { return l.starts_with("repaired"); });
            EXPECT_EQ(lines, ExpectedLines(row.expect, row.holds));
            if (row.feed == Feed::kPieces) {
                Decoded whole;
                Decode(recording, Feed::kWhole, whole);
                EXPECT_EQ(decoded.log.lines, whole.log.lines);
                EXPECT_EQ(decoded.log.starts, whole.log.starts);
                EXPECT_EQ(decoded.log.ends, whole.log.ends);
                EXPECT_EQ(decoded.image.data, whole.image.data);
            }
            if (row.expect == Expect::kNoBlock) {
                EXPECT_EQ(decoded.kept, 0);
                continue;
            }
            // Each block starts where its leader does, give or take a few pulses.
            ASSERT_EQ(decoded.log.starts.size(), recording.leader_starts.size());
            for (size_t k = 0; k < recording.leader_starts.size(); ++k) {
                EXPECT_NEAR(static_cast<double>(decoded.log.starts[k]), recording.leader_starts[k],
                            row.start_within * recording.rate)
                    << "block " << k + 1;
            }
            // Every image as it was heard; together, the blocks of the original.
            const std::vector<TapeImage> heard = Heard(row.holds);
            ASSERT_EQ(decoded.images.size(), heard.size());
            for (size_t i = 0; i < heard.size(); ++i) {
                EXPECT_EQ(decoded.images[i].table, heard[i].table) << "image " << i + 1;
                if (row.expect == Expect::kExact) {
                    EXPECT_EQ(decoded.images[i].data, heard[i].data) << "image " << i + 1;
                }
            }
            if (row.expect == Expect::kExact) {
                EXPECT_EQ(decoded.damaged, 0);
                continue;
            }
            EXPECT_EQ(decoded.damaged, 1);
            ASSERT_EQ(decoded.image.data.size(), Tape().data.size());
            // Only the glitched chunk differs.
            const size_t chunk_start = static_cast<size_t>(Tape().table[kGlitchedBlock - 1]) +
                                       kBlockPrefix + kChunkStride * (kGlitchedChunk - 1);
            for (size_t i = 0; i < Tape().data.size(); ++i) {
                if (i >= chunk_start && i < chunk_start + kChunkStride) continue;
                ASSERT_EQ(decoded.image.data[i], Tape().data[i]) << "byte " << i;
            }
        }
    }
}

// The blocks a recording's decoding heard, in order.
std::vector<HeardBlock> HeardBlocks(const Recording& recording) {
    degraded::QuietProgress quiet;
    Gathering gathering(quiet);
    TolerantDecoder decoder(recording.rate, gathering);
    decoder.Push(recording.samples);
    decoder.Finish();
    gathering.End();
    return gathering.Heard().blocks;
}

// Peak and RMS, both squared, of the samples from..to.
struct Level {
    double peak = 0, power = 0, variance = 0;
};
Level LevelOf(const std::vector<float>& samples, double from, double to) {
    Level level;
    double sum = 0;
    const auto first = static_cast<size_t>(from),
               end = std::min(samples.size(), static_cast<size_t>(to));
    for (size_t i = first; i < end; ++i) {
        level.peak = std::max(level.peak, static_cast<double>(samples[i]) * samples[i]);
        level.power += static_cast<double>(samples[i]) * samples[i];
        sum += samples[i];
    }
    const auto n = static_cast<double>(end - first);
    level.power /= n;
    level.variance = level.power - (sum / n) * (sum / n);
    return level;
}

double Decibels(double power) { return 10 * std::log10(power); }

struct MeasuredRow {
    const char* name;
    Speed speed = Speed::kNormal;
    double motion = 1;  // the tape's speed against its own
    double rate = degraded::kSynthesisRate;
    double peak_dbfs = -6;
    double snr_db = 0;  // none when 0
};

// Tolerances: speed within 0.3 %, start and end within 5 ms of where the
// signal puts them, each byte's time within a millisecond, levels within
// 0.3 dB of the block's own samples, signal to noise within 1 dB of the noise
// added (and 50 dB or more without it).
TEST(TolerantDecoderEvidenceTest, MeasuresTellSpeedLevelNoiseAndTimes) {
    const MeasuredRow rows[] = {
        {.name = "Normal, -6 dBFS, clean"},
        {.name = "5% slow, -20 dBFS, 30 dB", .motion = 0.95, .peak_dbfs = -20, .snr_db = 30},
        {.name = "5% fast, -6 dBFS, 12 dB", .motion = 1.05, .snr_db = 12},
        {.name = "-20 dBFS, 12 dB", .peak_dbfs = -20, .snr_db = 12},
        {.name = "Half at its own speed, 30 dB", .speed = Speed::kHalf, .snr_db = 30},
        {.name = "Max, 3% slow, -20 dBFS, 12 dB",
         .speed = Speed::kMax,
         .motion = 0.97,
         .peak_dbfs = -20,
         .snr_db = 12},
        {.name = "48 kHz, 12 dB", .rate = 48000, .snr_db = 12},
        {.name = "192 kHz, 30 dB", .rate = 192000, .snr_db = 30},
    };
    for (const MeasuredRow& row : rows) {
        SCOPED_TRACE(row.name);
        Recording r = Synthesized(row.speed);
        if (row.motion != 1 || row.rate != r.rate) {
            r = degraded::Resample(r, row.rate, Motion{.speed = row.motion});
        }
        degraded::Pad(r, 0.2);
        float top = 0;
        for (const float s : r.samples) top = std::max(top, std::abs(s));
        degraded::Scale(r, std::pow(10, row.peak_dbfs / 20) / top);
        const Recording clean = r;
        const double noise =
            row.snr_db == 0 ? 0 : degraded::Power(r.samples) / std::pow(10, row.snr_db / 10);
        if (row.snr_db != 0) degraded::AddNoise(r, row.snr_db, 5);

        const std::vector<HeardBlock> blocks = HeardBlocks(r);
        const auto places = degraded::PlaceBlocks(Tape(), row.speed);
        ASSERT_EQ(blocks.size(), places.size());
        // Seconds of the recording for a sample of the tape's own signal.
        const double seconds_per_sample = 1 / (degraded::kSynthesisRate * row.motion);
        const double speed =
            row.motion * TimingOf(Speed::kNormal).leader / TimingOf(row.speed).leader;
        for (size_t k = 0; k < blocks.size(); ++k) {
            SCOPED_TRACE("block " + std::to_string(k + 1));
            const HeardBlock& block = blocks[k];
            ASSERT_TRUE(block.measures);
            const BlockMeasures& m = *block.measures;
            const double start = static_cast<double>(places[k].leader_start) * seconds_per_sample;
            const double end = static_cast<double>(places[k].end) * seconds_per_sample;
            EXPECT_NEAR(m.start, start, 0.005);
            EXPECT_NEAR(m.end, end, 0.005);
            EXPECT_NEAR(m.speed, speed, 0.003 * speed);
            const Level level = LevelOf(r.samples, start * r.rate, end * r.rate);
            EXPECT_NEAR(m.peak_dbfs, Decibels(level.peak), 0.3);
            EXPECT_NEAR(m.mean_dbfs, Decibels(level.power), 0.3);
            if (noise == 0) {
                EXPECT_GE(m.snr_db, 50);
            } else {
                const double signal = LevelOf(clean.samples, start * r.rate, end * r.rate).variance;
                EXPECT_NEAR(m.snr_db, Decibels(signal / noise), 1);
            }
            EXPECT_EQ(m.pulses_outside, 0);
            ASSERT_TRUE(std::ranges::equal(block.bytes, Tape().Block(static_cast<int32_t>(k) + 1)));
            ASSERT_EQ(block.leans.size(), 8 * block.bytes.size());
            ASSERT_EQ(block.byte_times.size(), block.bytes.size());
            for (size_t i = 0; i < block.bytes.size(); ++i) {
                EXPECT_NEAR(block.byte_times[i],
                            static_cast<double>(places[k].byte_starts[i]) * seconds_per_sample,
                            0.001)
                    << "byte " << i;
                for (size_t b = 0; b < 8; ++b) {
                    // Sure of every bit, each the way it is.
                    const float lean = block.leans[8 * i + b];
                    EXPECT_GT((block.bytes[i] >> b & 1) ? lean : -lean, 0.9f)
                        << "byte " << i << " bit " << b;
                }
            }
        }
    }
}

// One pulse of the full block made hard to tell: a 1 stretched, or a 0 cut
// short, to a sample from the leader's period, where the two bits meet.
TEST(TolerantDecoderEvidenceTest, AnAmbiguousPulseIsAmongTheLeastSureOfItsChunk) {
    constexpr int32_t kBlock = 2;
    constexpr size_t kChunk = 3;
    const PulseTiming t = TimingOf(Speed::kNormal);
    for (const int bit : {1, 0}) {
        SCOPED_TRACE(bit ? "a 1 stretched" : "a 0 cut short");
        Recording r = Synthesized(Speed::kNormal);
        const std::span<const uint8_t> bytes = Tape().Block(kBlock);
        const auto places = degraded::PlaceBlocks(Tape(), Speed::kNormal);
        // The first such bit past the chunk's middle.
        size_t at = kBlockPrefix + kChunkStride * (kChunk - 1) + 128;
        size_t b = 0;
        while (((bytes[at] >> b) & 1) != bit) {
            if (++b == 8) {
                b = 0;
                ++at;
            }
        }
        // Made again at the length wanted, halved as every pulse is.
        degraded::BendPulse(r, Tape(), places, kBlock, at, static_cast<int>(b),
                            bit ? t.leader - 1 : t.leader + 1, Speed::kNormal);
        degraded::Pad(r, 0.2);

        const std::vector<HeardBlock> blocks = HeardBlocks(r);
        ASSERT_EQ(blocks.size(), places.size());
        const HeardBlock& heard = blocks[kBlock - 1];
        EXPECT_GE(heard.measures->pulses_outside, 1);
        const size_t index = 8 * at + b;
        EXPECT_LT(std::abs(heard.leans[index]), 0.9f);
        // None of the chunk's other bits, stored or checksum, is less sure.
        const size_t chunk = kBlockPrefix + kChunkStride * (kChunk - 1);
        size_t less_sure = 0;
        for (size_t i = 8 * chunk; i < 8 * (chunk + kChunkStride); ++i) {
            less_sure += i != index && std::abs(heard.leans[i]) <= std::abs(heard.leans[index]);
        }
        EXPECT_EQ(less_sure, 0);
        // Its own lean, weak as it is, still points the way it was.
        EXPECT_EQ(heard.leans[index] > 0, bit == 1);
        EXPECT_TRUE(std::ranges::equal(heard.bytes, bytes));
    }
}

// A dropout loses pulses: the bits the assembly filled in for them are
// guesses, and the bytes' times run on across the hole.
TEST(TolerantDecoderEvidenceTest, BitsFilledInForADropoutAreGuessesAndTheTimesRunOn) {
    Recording r = Synthesized(Speed::kNormal);
    const auto places = degraded::PlaceBlocks(Tape(), Speed::kNormal);
    const int64_t glitch = places[kGlitchedBlock - 1].byte_starts[kGlitchedByte];
    degraded::Silence(r, glitch, 0.003);
    degraded::Pad(r, 0.2);
    const std::vector<HeardBlock> blocks = HeardBlocks(r);
    ASSERT_EQ(blocks.size(), places.size());
    const HeardBlock& heard = blocks[kGlitchedBlock - 1];
    ASSERT_EQ(heard.bytes.size(), Tape().Block(kGlitchedBlock).size());
    size_t guesses = 0;
    for (size_t i = 0; i < heard.leans.size(); ++i) {
        if (heard.leans[i] != 0) continue;
        ++guesses;
        // Within the 3 ms the signal was gone, give or take a pulse or two.
        EXPECT_NEAR(static_cast<double>(i / 8), static_cast<double>(kGlitchedByte), 20)
            << "bit " << i;
    }
    EXPECT_GT(guesses, 0);
    for (size_t i = 0; i < heard.byte_times.size(); ++i) {
        EXPECT_NEAR(heard.byte_times[i],
                    static_cast<double>(places[kGlitchedBlock - 1].byte_starts[i]) /
                        degraded::kSynthesisRate,
                    0.001)
            << "byte " << i;
    }
}

// A block that runs on past its room (its trailer lost, the next block's
// bytes read on): the bytes kept have their leans and times, no more.
TEST(TolerantDecoderEvidenceTest, ACutBlockKeepsTheEvidenceOfTheBytesKept) {
    Recording r = Synthesized(Speed::kNormal);
    const auto places = degraded::PlaceBlocks(Tape(), Speed::kNormal);
    const PulseTiming t = TimingOf(Speed::kNormal);
    const int64_t ending = kTrailerPulses * t.leader + t.leader / 2 + t.sync - t.sync / 2;
    r.samples.erase(r.samples.begin() + (places[1].end - ending),
                    r.samples.begin() + places[3].byte_starts[0]);
    degraded::Pad(r, 0.2);
    const std::vector<HeardBlock> blocks = HeardBlocks(r);
    ASSERT_EQ(blocks.size(), 2u);
    const HeardBlock& heard = blocks[1];
    EXPECT_EQ(heard.bytes.size(), static_cast<size_t>(kBlockRoom));
    EXPECT_GT(heard.bytes_cut, 0);
    EXPECT_EQ(heard.leans.size(), 8 * heard.bytes.size());
    EXPECT_EQ(heard.byte_times.size(), heard.bytes.size());
    EXPECT_NEAR(heard.byte_times.back(),
                static_cast<double>(places[1].byte_starts.back()) / degraded::kSynthesisRate,
                0.001);
}

}  // namespace
