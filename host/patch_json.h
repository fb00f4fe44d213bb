// The JSON side of the patch reader: parsing with the place of a fault, values checked where
// the patch gives them (each fault names the file and the place), values shown in messages,
// and the nearest known name for a slip.
#pragma once

#include <exception>
#include <filesystem>
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

namespace pqhost {

// The JSON library's words without its tag ("[json.exception.parse_error.101] ").
std::string jsonReason(const std::exception& e);

// A value as an error message shows it: scalars as written (long ones cut), containers by
// kind, so that a message stays one short line whatever the file holds.
std::string shown(const nlohmann::json& value);
std::string shown(const std::string& text);

// Parses `text`, the contents of `file`, keeping what `keep` keeps. Invalid JSON throws
// HostError naming the file and, where the parser tells none, the line and column.
nlohmann::json parsePatchText(const std::string& text, const std::filesystem::path& file,
                              const nlohmann::json::parser_callback_t& keep);

// Checks of the values read from one JSON file. A fault throws HostError "file: place: what".
class JsonChecks {
public:
    explicit JsonChecks(std::filesystem::path file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const std::string& place, const std::string& what) const;
    const nlohmann::json& member(const nlohmann::json& object, const char* key,
                                 const std::string& place) const;
    // Refuses keys of `object` that are not `known`, naming the nearest known one.
    void knownKeys(const nlohmann::json& object, std::initializer_list<const char*> known,
                   const std::string& place) const;
    double number(const nlohmann::json& value, const std::string& place) const;
    // A number that a 32-bit float holds.
    float singleFloat(const nlohmann::json& value, const std::string& place) const;

protected:
    std::filesystem::path file_;
};

} // namespace pqhost
