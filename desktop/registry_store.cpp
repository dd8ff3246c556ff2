/*
 * Keeps registry-style keys and values in one text file under the user's configuration folder.
 * Constructing a Registry reads the whole file into sections_, each value still in its written
 * form, and OpenKey then picks the section that writes go to. WriteString and WriteBinaryData
 * encode their value and pass it to WriteValue, which changes the map and has Save write the whole
 * file again. A write therefore needs an open key, and throws PlatformError without one.
 */
#include "registry_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform_error.h"

namespace {

std::string ConfigFolder() {
    // A relative XDG_CONFIG_HOME is passed over. When no home can be found either, the empty
    // result makes StorePath empty and Save fail.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config";
    if (const passwd* entry = getpwuid(getuid())) return std::string(entry->pw_dir) + "/.config";
    return {};
}

// The store is read line by line, so a line break in the text is written as a backslash and an n;
// quotes and backslashes get a backslash before them.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return quoted + '"';
}

// The name of a value line, "name"=... or @=...; the rest of the line goes to data.
bool ParseValueLine(const std::string& line, std::string& name, std::string& data) {
    // end is to stop at the '=' after the name. For "ab"="x" the loop halts on the closing quote
    // at 3, the step past it gives 4, and data becomes "x" with its quotes.
    size_t end = 0;
    name.clear();
    if (line.rfind("@=", 0) == 0) {
        end = 1;
    } else if (!line.empty() && line[0] == '"') {
        for (end = 1; end < line.size() && line[end] != '"'; ++end) {
            if (line[end] == '\\' && end + 1 < line.size()) {
                ++end;
                name += line[end] == 'n' ? '\n' : line[end];
            } else {
                name += line[end];
            }
        }
        if (end >= line.size()) return false;
        ++end;
    } else {
        return false;
    }
    if (end >= line.size() || line[end] != '=') return false;
    data = line.substr(end + 1);
    return true;
}

// The bytes 10 and 255 give "hex:0a,ff"; no bytes give "hex:" alone.
std::string HexData(const std::vector<uint8_t>& data) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "hex:";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) text += ',';
        text += kHex[data[i] >> 4];
        text += kHex[data[i] & 0xF];
    }
    return text;
}

}  // namespace

std::string Registry::StorePath() {
    const std::string folder = ConfigFolder();
    return folder.empty() ? std::string() : folder + "/vori/registry";
}

Registry::Registry(RegistryRoot root)
    : root_(root == RegistryRoot::kClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER") {
    std::ifstream store(StorePath());
    std::string line;
    Section* section = nullptr;
    // A missing file simply yields no lines and so no sections. Value lines before the first
    // section header are dropped, as are lines of neither form.
    while (std::getline(store, line)) {
        std::string name, data;
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            section = &sections_[line.substr(1, line.size() - 2)];
        else if (section && ParseValueLine(line, name, data))
            (*section)[name] = data;
    }
}

bool Registry::OpenKey(const std::string& key, bool create) {
    // Closing first means that a failed open leaves no key open, rather than the former one.
    CloseKey();
    const std::string full = root_ + "\\" + key;
    if (!sections_.contains(full)) {
        if (!create) return false;
        // The new section exists only in memory until a value is written and Save runs.
        sections_[full];
    }
    key_ = full;
    return true;
}

void Registry::CloseKey() { key_.clear(); }

void Registry::WriteString(const std::string& name, const std::string& value) {
    WriteValue(name, Quoted(value));
}

void Registry::WriteBinaryData(const std::string& name, const std::vector<uint8_t>& data) {
    WriteValue(name, HexData(data));
}

void Registry::WriteValue(const std::string& name, const std::string& data) {
    if (!key_.empty()) {
        // The value stays in the map even when Save fails, so a later save that succeeds writes it
        // too.
        sections_[key_][name] = data;
        if (Save()) return;
    }
    throw PlatformError("Failed to set data for '" + name + "'");
}

bool Registry::Save() const {
    const std::string path = StorePath();
    if (path.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ostringstream text;
    text << "; VORI's settings, kept as the registry would keep them\n";
    for (const auto& [key, values] : sections_) {
        text << '\n' << '[' << key << "]\n";
        for (const auto& [name, data] : values)
            text << (name.empty() ? std::string("@") : Quoted(name)) << '=' << data << '\n';
    }
    // The text goes to a file beside the store and is then renamed over it, so a write that fails
    // halfway leaves the old store whole.
    const std::string temporary = path + ".new";
    // Whatever stands at the temporary name, a link included, is replaced, not written through.
    std::filesystem::remove(temporary, error);
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text.str();
        // Buffered text may fail only when it reaches the disk, so it is flushed before the
        // stream's state is tested.
        file.flush();
        if (!file) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (!error) return true;
    std::filesystem::remove(temporary, error);
    return false;
}
