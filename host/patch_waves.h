// Wave values of a patch: a list of samples, { "samples": [...] }, or { "wav": file }, a
// single-cycle wave read from a WAV file's first channel (readWaveBlob in host/patch.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/patch_json.h"

namespace pqhost {

// The bytes (little-endian 32-bit floats) of wave `value` given at `place` to pin `pinName`.
// A wave file is named relative to `folder` and added to `wavesRead`, read or not.
std::vector<uint8_t> waveValueBytes(const JsonChecks& checks, const std::string& pinName,
                                    const nlohmann::json& value, const std::string& place,
                                    const std::filesystem::path& folder,
                                    std::vector<std::filesystem::path>& wavesRead);

} // namespace pqhost
