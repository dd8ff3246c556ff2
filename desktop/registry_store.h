#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The per-user stand-in for the registry: one store file,
// $XDG_CONFIG_HOME/vori/registry (default ~/.config/vori/registry), with one
// section per key, such as [HKEY_CLASSES_ROOT\.tap], and one line per value in
// the shape of an exported registry file. Every write replaces the whole file
// atomically (temporary file, then rename). Keys and values are UTF-8.
enum class RegistryRoot { kClassesRoot, kCurrentUser };

class Registry {
public:
    // Reads the store as it stands; a missing or unreadable store reads as empty.
    explicit Registry(RegistryRoot root);

    // True when the key exists or, with create, has been made (in memory until the
    // first write). A key that cannot be had is not reported; the first write fails.
    bool OpenKey(const std::string& key, bool create);
    void CloseKey();

    // Each raises PlatformError "Failed to set data for '<name>'" when the store
    // cannot be written or no key is open; an empty name is the default value.
    void WriteString(const std::string& name, const std::string& value);
    void WriteBinaryData(const std::string& name, const std::vector<uint8_t>& data);

    // The store file's path; empty when no per-user folder is known.
    static std::string StorePath();

private:
    using Section = std::map<std::string, std::string>;
    void WriteValue(const std::string& name, const std::string& data);
    bool Save() const;

    std::string root_;
    std::string key_;
    std::map<std::string, Section> sections_;
};
