// What `pqhost info` tells of a library: its SDK information, and every module it describes
// and creates with each pin's direction, datatype, default, range, unit and list entries, as
// the library's file describes them (host/catalogue.h); then the description documents in
// other forms, each said for what it is (a plug-in list entry names no module to create).
//
// As text, one line per fact:
//
//   library: build/plugins/pq_Tuner.so
//   sdk version: 30400
//   sdk text: ...
//   factory: IMpFactory
//   module "pq Tuner" subtype 0 (pqTuner)
//     pin 0 "semitoneSelect" int in, default 0, entries: "+24 st"=0, ..., "-24 st"=48
//     pin 1 "fineOffset" float in, default 0, range -1 to 1, unit oct
//     pin 2 "pitchOut" float out, unit oct
//
// or as one JSON document that follows docs/info.schema.json.
#pragma once

#include <string>

namespace pqhost {

// The report on the library file at `path`. Throws HostError when the library cannot be
// loaded, when a description is malformed, and when the library describes no modules.
std::string infoText(const std::string& path);
std::string infoJson(const std::string& path);

} // namespace pqhost
