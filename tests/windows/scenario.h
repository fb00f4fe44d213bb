// One scenario, run by two hosts: the Linux reference (linux_reference.cpp, the .so files)
// and the host built for the MSVC ABI under Wine (msvc_host.cpp, the DLLs). Each host runs it
// over the same libraries with the same inputs and gets a trace: every value a module gave
// the host (audio outputs block by block, pin values, results of the host-facing calls) in
// the order it came. The Windows host compares its trace with the reference: everything an
// audio module gives (every sample of every output, pin values) and everything else bit for
// bit, the float values of GUI modules within rounding (the wave editors' commands take the
// platform's single-precision sine).
//
// What the scenario does with a library: reads its descriptions (the file's section on
// Linux, the RCDATA resource on Windows) and learns modules and pins from them alone; asks
// MP_GetFactory for the factory; creates every described module through both factory
// editions where the library offers both (createInstance2 + setHost, and createInstance with
// the host), else through IMpFactory; runs audio modules block by block with constant and
// changing inputs and events; drives GUI modules' pins, pointer and mouse events (with Shift)
// and paints the composited faces through the platform (see Platform::paintFace).
//
// Written without the standard library: the MSVC-ABI host has no C++ runtime.
#pragma once

#include "boundary.h"

namespace scenario {

// A growable byte array.
class Bytes {
public:
    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes();
    void append(const void* data, size_t size);
    void appendU32(uint32_t v) { append(&v, 4); }
    void clear() { size_ = 0; }
    const uint8_t* data() const { return data_; }
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Record kinds of a trace.
enum : uint32_t {
    kRecordExact = 1,   // bytes compared as they are
    kRecordFloats = 2,  // float32 values compared within rounding (see compareTraces)
    kRecordSamples = 3, // float32 values compared bit for bit, differences reported by value
};

// A trace: records {kind, label, data} appended in order. Serialised as
// u32 kind, u32 label length, label, u32 data length, data.
class Trace {
public:
    void exact(const char* label, const void* data, size_t size);
    void number(const char* label, int32_t value) { exact(label, &value, 4); }
    void floats(const char* label, const float* values, size_t count);
    void samples(const char* label, const float* values, size_t count);
    Bytes& bytes() { return bytes_; }
    const Bytes& bytes() const { return bytes_; }
    size_t records() const { return records_; }

private:
    void appendFloats(uint32_t kind, const char* label, const float* values, size_t count);

    Bytes bytes_;
    size_t records_ = 0;
};

// How a difference of floats in a kRecordFloats record is judged:
// |a - b| <= kAbsolute + kRelative * |reference|.
inline constexpr float kAbsoluteTolerance = 2e-6f;
inline constexpr float kRelativeTolerance = 2e-6f;

class Platform;
// Compares two traces record by record; reports each difference (up to a limit) through
// `platform.print` and answers the number of differing records (missing ones included), with
// the number of float records and the largest difference of two float values seen.
size_t compareTraces(Platform& platform, const Bytes& reference, const Bytes& actual, size_t* floatRecords,
                     float* largestDifference);

// The services a host gives the scenario.
class Platform {
public:
    // A loaded library's entry point, or null when the library does not load.
    virtual boundary::GetFactory load(const char* library) = 0;
    virtual void unloadAll() = 0;
    // The library's description documents as the file carries them (NUL-ended UTF-8), read
    // without running library code. False when the file carries none.
    virtual bool descriptions(const char* library, Bytes& out) = 0;
    // Flags of a pointer or mouse event with Shift held or not, after making the platform
    // report Shift so (Linux: the flag 0x10000; Windows: the keyboard state).
    virtual int32_t shift(bool held) = 0;
    virtual void sleepMilliseconds(int32_t ms) = 0;
    // The font handle getFontInfo hands out (Windows: an HFONT), or null.
    virtual void* font() = 0;
    // Paints `face` (arranged to width x height) into a surface the host made, answering
    // paint's result. Linux records what the face asked of the drawing services; Windows
    // paints into a memory device context and checks its pixels against that record.
    virtual int32_t paintFace(const char* label, boundary::Composited* face, int32_t width,
                              int32_t height) = 0;
    // A device context that names no surface.
    virtual int32_t unknownSurface() = 0;
    virtual void print(const char* text) = 0;
    // Counts a failed check (with its message) of the platform's own.
    void fail(const char* text);
    int32_t failures() const { return failures_; }

protected:
    ~Platform() = default;

private:
    int32_t failures_ = 0;
};

// Runs the scenario over one library (its file base name, e.g. "pq_Modules"), appending to
// `trace`. Failures of the boundary itself (no factory, no descriptions) are counted through
// Platform::fail and also recorded in the trace.
void runLibrary(Platform& platform, const char* library, Trace& trace);

// The ten deliverables.
inline constexpr const char* kLibraries[] = {
    "pq_Modules",          "pq_ADSR3",        "pq_ArrayLFO",      "pq_ArrayOsc",  "pq_Tuner", "pq_BoolText",
    "pq_DoubleClickReset", "pq_FloatResetX2", "pq_TextRectangle", "pq_waveEditor"};

// Small text helpers the hosts share.
size_t length(const char* text);
bool equal(const char* a, const char* b);
// Writes `value` as decimal into `out` (at least 24 bytes); answers the end.
char* formatInt(char* out, int64_t value);
// Writes `value` with six decimals ("-0.000123", "1.5e+07" style not needed) into `out` (32 bytes).
char* formatFloat(char* out, float value);
// Joins texts into `out` (capacity bytes), always NUL-ended.
void join(char* out, size_t capacity, const char* a, const char* b = "", const char* c = "",
          const char* d = "", const char* e = "", const char* f = "");

} // namespace scenario
