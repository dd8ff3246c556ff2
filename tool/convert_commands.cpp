#include <optional>
#include <string>
#include <utility>

#include "commands.h"
#include "console.h"
#include "conversion.h"

namespace {

constexpr int16_t kBlockAlign = 1;
constexpr int16_t kChannels = 1;

bool TickSpeed(Workspace& deck, const std::string& speed) {
    deck.mnuHalf.Checked = speed == "half";
    deck.mnuNormal.Checked = speed == "normal";
    deck.mnuMax.Checked = speed == "max";
    return deck.mnuHalf.Checked || deck.mnuNormal.Checked || deck.mnuMax.Checked;
}

bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The folder (with its trailing slash) and the bare name of a path.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"./", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

int RunSynth(const std::vector<std::string>& args) {
    std::string speed = "normal";
    std::vector<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--speed" && i + 1 < args.size()) {
            speed = args[++i];
        } else if (IsOption(args[i])) {
            return UsageError("synth");
        } else {
            paths.push_back(args[i]);
        }
    }
    Console deck;
    if (paths.size() != 2 || !TickSpeed(deck, speed)) return UsageError("synth");
    const auto tape = PathArgument(paths[0]);
    const auto wave = PathArgument(paths[1]);
    if (!tape || !wave) return 1;
    // The audio goes straight to WAVE: its folder stands in for the temporary one.
    const auto [folder, waveName] = SplitPath(*wave);
    deck.TempDir = folder;
    Conversion(deck, *tape, waveName, kSamplesPerSecond, kBlockAlign, kChannels).TapeToWave();
    return deck.ExitStatus();
}

int RunDecode(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2 || IsOption(args[0]) ||
        (args.size() == 2 && IsOption(args[1]))) {
        return UsageError("decode");
    }
    Console deck;
    const auto wave = PathArgument(args[0]);
    std::optional<std::string> tape;
    if (args.size() == 2) {
        tape = PathArgument(args[1]);
        if (!tape) return 1;
    }
    if (!wave) return 1;
    deck.AnswerSave(tape);
    Conversion(deck, *wave).WaveToTape();
    return deck.ExitStatus();
}
