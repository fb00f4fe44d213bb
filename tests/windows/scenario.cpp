/*
 * Drives each plugin library through one fixed scenario and writes every answer it gets into a
 * Trace, and compares two such traces record by record. runLibrary reads a library's descriptions
 * through the Platform, records them, and parses their Module and Pin tags with readModules. It
 * then loads the library and creates every module through both factory editions, each run with its
 * own heap-allocated Host. The Host answers all service interfaces, records each call, and queues
 * the values a GUI module sets so that drain can deliver them back. runAudio plays scripted events
 * block by block, driveGui runs per-identifier scripts, and compareTraces pairs records by
 * position: exact bytes must match, floats may differ within tolerance, samples must match bit for
 * bit.
 */
#include "scenario.h"

using namespace boundary;

namespace scenario {

// ---- small helpers (no standard library) ---------------------------------------------

namespace {

// Copies forward one byte at a time and stands in for memcpy throughout; when n is 0 nothing is
// read or written.
void copyBytes(void* to, const void* from, size_t n) {
    auto* t = static_cast<uint8_t*>(to);
    const auto* f = static_cast<const uint8_t*>(from);
    for (size_t i = 0; i < n; ++i)
        t[i] = f[i];
}

// Compares byte by byte and stops at the first difference; for n of 0 it answers true.
bool sameBytes(const void* a, const void* b, size_t n) {
    const auto* p = static_cast<const uint8_t*>(a);
    const auto* q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

// Copies at most capacity - 1 bytes and always writes a terminator. For example, capacity 4 with
// the 3 bytes "nan" gives "nan\0". With capacity 0 nothing is touched.
void copyText(char* to, size_t capacity, const char* from, size_t n) {
    if (capacity == 0) return;
    if (n >= capacity) n = capacity - 1;
    copyBytes(to, from, n);
    to[n] = '\0';
}

// Folds only the ASCII letters A to Z; every other byte, including non-ASCII ones, passes through
// unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Negative values are negated. NaN fails the comparison and comes back as it was.
float absolute(float v) {
    return v < 0 ? -v : v;
}

// A decimal number as the descriptions write defaults ("0.075", "-5", "1.0").
double parseNumber(const char* text) {
    // Digits accumulate into value, and scale starts at 1 at the point and gains a factor of ten
    // for each digit after it. For "0.075": value 75, scale 1000, result 0.075. For "-5": no
    // point, so the result is -5. Reading stops at the first other character, so an exponent is
    // not read, and an empty text gives 0.
    double sign = 1, value = 0, scale = 0;
    if (*text == '-')
        sign = -1, ++text;
    else if (*text == '+')
        ++text;
    for (; *text != '\0'; ++text) {
        if (*text == '.') {
            scale = 1;
            continue;
        }
        if (*text < '0' || *text > '9') break;
        value = value * 10 + (*text - '0');
        if (scale != 0) scale *= 10;
    }
    return sign * (scale != 0 ? value / scale : value);
}

// Value-initialises each element to T{}, so buffers start zeroed. The caller owns the array and
// frees it with delete[].
template <class T> T* allocate(size_t count) {
    T* p = new T[count];
    for (size_t i = 0; i < count; ++i)
        p[i] = T{};
    return p;
}

} // namespace

// Counts the bytes before the first NUL. The text must be terminated.
size_t length(const char* text) {
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// Exact, case-sensitive comparison. It is true only when both texts end at the same place, so "ab"
// and "abc" differ.
bool equal(const char* a, const char* b) {
    while (*a != '\0' && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// Writes the digits least significant first into a scratch array, then copies them out reversed
// after an optional sign. It returns the terminator's position so that callers can keep appending.
// The longest output, INT64_MIN, is 20 characters plus the terminator, which is why callers pass
// 24-byte buffers.
char* formatInt(char* out, int64_t value) {
    char digits[24];
    int n = 0;
    // The magnitude comes from unsigned subtraction, so that INT64_MIN, whose negation overflows
    // int64_t, still gives 9223372036854775808.
    uint64_t v = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) *out++ = '-';
    while (n > 0)
        *out++ = digits[--n];
    *out = '\0';
    return out;
}

// Prints the sign, the whole part through formatInt, a point, and exactly nine fraction digits
// rounded half up. For example, 2.5f gives "2.500000000" and -0.25f gives "-0.250000000". NaN is
// caught by self-inequality and printed as "nan".
char* formatFloat(char* out, float value) {
    if (value != value) {
        copyText(out, 4, "nan", 3);
        return out + 3;
    }
    double v = value;
    if (v < 0) *out++ = '-', v = -v;
    // Magnitudes from 1e15 upward print as "inf" after the sign, so the whole part always fits
    // formatInt and the output stays short enough for the callers' 32-byte buffers.
    if (v >= 1e15) {
        copyText(out, 4, "inf", 3);
        return out + 3;
    }
    const auto whole = static_cast<int64_t>(v);
    out = formatInt(out, whole);
    *out++ = '.';
    // Rounding the fraction can reach 1e9, for example with 0.9999999999. It is clamped to
    // 999999999 rather than carried into the whole part, which has already been written.
    auto fraction = static_cast<int64_t>((v - static_cast<double>(whole)) * 1e9 + 0.5);
    if (fraction >= 1000000000) fraction = 999999999;
    for (int64_t d = 100000000; d > 0; d /= 10)
        *out++ = static_cast<char>('0' + (fraction / d) % 10);
    *out = '\0';
    return out;
}

// Concatenates the six parts in order, truncating at capacity - 1 and always terminating. Every
// part must be a terminated string, so callers with fewer pieces rely on empty strings for the
// rest.
void join(char* out, size_t capacity, const char* a, const char* b, const char* c, const char* d,
          const char* e, const char* f) {
    size_t n = 0;
    const char* parts[] = {a, b, c, d, e, f};
    for (const char* part : parts)
        for (; *part != '\0' && n + 1 < capacity; ++part)
            out[n++] = *part;
    out[n] = '\0';
}

// ---- bytes and traces ------------------------------------------------------------------

Bytes::~Bytes() {
    delete[] data_;
}

// When the content would outgrow the buffer, the capacity starts at 256 (or the current one) and
// doubles until it fits. For example, 200 bytes held in 256 plus 100 more grows to 512. The old
// content is copied and the old buffer freed, so pointers taken from data() earlier no longer
// hold. A size of 0 copies nothing, so a null data pointer is accepted then.
void Bytes::append(const void* data, size_t size) {
    if (size_ + size > capacity_) {
        size_t capacity = capacity_ == 0 ? 256 : capacity_;
        while (capacity < size_ + size)
            capacity *= 2;
        auto* grown = new uint8_t[capacity];
        if (size_ != 0) copyBytes(grown, data_, size_);
        delete[] data_;
        data_ = grown;
        capacity_ = capacity;
    }
    if (size != 0) copyBytes(data_ + size_, data, size);
    size_ += size;
}

// Record layout, shared by every kind: kind, label length, the label's bytes without a terminator,
// payload size in bytes, then the payload. readRecord parses exactly this layout, so the fields
// and their order must stay in step with it.
void Trace::exact(const char* label, const void* data, size_t size) {
    bytes_.appendU32(kRecordExact);
    bytes_.appendU32(static_cast<uint32_t>(length(label)));
    bytes_.append(label, length(label));
    bytes_.appendU32(static_cast<uint32_t>(size));
    bytes_.append(data, size);
    ++records_;
}

// Floats records are compared within the absolute and relative tolerances in compareTraces.
void Trace::floats(const char* label, const float* values, size_t count) {
    appendFloats(kRecordFloats, label, values, count);
}

// Samples records are compared bit for bit in compareTraces, so even +0 against -0 counts as a
// difference.
void Trace::samples(const char* label, const float* values, size_t count) {
    appendFloats(kRecordSamples, label, values, count);
}

// The size field holds bytes, count * 4, and the floats go in as their in-memory bytes, so both
// traces must be written on hosts with the same float layout and byte order.
void Trace::appendFloats(uint32_t kind, const char* label, const float* values, size_t count) {
    bytes_.appendU32(kind);
    bytes_.appendU32(static_cast<uint32_t>(length(label)));
    bytes_.append(label, length(label));
    bytes_.appendU32(static_cast<uint32_t>(count * 4));
    bytes_.append(values, count * 4);
    ++records_;
}

// Each failed check is counted and printed at once. The host turns the count into its exit status.
void Platform::fail(const char* text) {
    ++failures_;
    print(text);
}

namespace {

// A view into a Bytes buffer: label and data point into it and stay valid only while that buffer
// is neither changed nor freed. The label is not terminated; labelSize gives its length.
struct RecordView {
    uint32_t kind = 0;
    const char* label = nullptr;
    uint32_t labelSize = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Reads the record at `offset`; false at the end or on a cut record.
bool readRecord(const Bytes& bytes, size_t& offset, RecordView& r) {
    // Reads four bytes in memory order and moves offset forward only when all four are present.
    const auto u32 = [&](uint32_t& v) {
        if (offset + 4 > bytes.size()) return false;
        copyBytes(&v, bytes.data() + offset, 4);
        offset += 4;
        return true;
    };
    // A record whose label or payload runs past the end answers false, just like the end of the
    // buffer, so compareTraces treats a cut trace as a shorter one.
    if (!u32(r.kind) || !u32(r.labelSize) || offset + r.labelSize > bytes.size()) return false;
    r.label = reinterpret_cast<const char*>(bytes.data() + offset);
    offset += r.labelSize;
    if (!u32(r.size) || offset + r.size > bytes.size()) return false;
    r.data = bytes.data() + offset;
    offset += r.size;
    return true;
}

// The label is copied into a terminated buffer; labels of 256 bytes or more are cut at 255 for the
// message.
void printRecordDifference(Platform& platform, const RecordView& r, const char* what) {
    char label[256];
    copyText(label, sizeof label, r.label, r.labelSize);
    char line[512];
    join(line, sizeof line, "  differs: ", label, " (", what, ")");
    platform.print(line);
}

} // namespace

// Pairs records purely by position, not by label, so a single record inserted or missing makes
// every later pair differ in its header. Each differing pair counts once, and only the first 20
// are printed. floatRecords counts the floats and samples records whose headers and sizes matched.
// largestDifference is the largest absolute difference among those values, samples included.
size_t compareTraces(Platform& platform, const Bytes& reference, const Bytes& actual, size_t* floatRecords,
                     float* largestDifference) {
    size_t a = 0, b = 0, differing = 0, reported = 0;
    *floatRecords = 0;
    *largestDifference = 0;
    RecordView x, y;
    for (;;) {
        const bool haveX = readRecord(reference, a, x);
        const bool haveY = readRecord(actual, b, y);
        if (!haveX && !haveY) break;
        // One trace has ended. The record just read and every record left in the longer trace are
        // each counted as differing, but only the first is printed.
        if (!haveX || !haveY) {
            // The rest of the longer trace has nothing to meet.
            printRecordDifference(platform, haveX ? x : y, haveX ? "missing on Windows" : "extra on Windows");
            const Bytes& rest = haveX ? reference : actual;
            size_t& at = haveX ? a : b;
            RecordView z;
            ++differing;
            while (readRecord(rest, at, z))
                ++differing;
            break;
        }
        // Kind, label length and label bytes must all agree. Otherwise both records are printed,
        // and the comparison goes on with the next pair.
        const bool sameHeader =
            x.kind == y.kind && x.labelSize == y.labelSize && sameBytes(x.label, y.label, x.labelSize);
        if (!sameHeader) {
            ++differing;
            if (reported++ < 20) {
                printRecordDifference(platform, x, "reference record");
                printRecordDifference(platform, y, "Windows record");
            }
            continue;
        }
        if (x.size != y.size) {
            ++differing;
            if (reported++ < 20) printRecordDifference(platform, x, "sizes differ");
            continue;
        }
        if (x.kind == kRecordExact) {
            if (!sameBytes(x.data, y.data, x.size)) {
                ++differing;
                if (reported++ < 20) printRecordDifference(platform, x, "bytes differ");
            }
            continue;
        }
        // Only floats and samples records get here. Values are compared one float at a time, and
        // identical bytes pass at once, which also lets two identical NaNs through.
        ++*floatRecords;
        const size_t count = x.size / 4;
        size_t worst = 0;
        bool bad = false;
        // Samples records come from audio modules and allow no difference at all, so for them
        // within is false whenever the bytes differ.
        const bool bitForBit = x.kind == kRecordSamples;
        for (size_t i = 0; i < count; ++i) {
            if (sameBytes(x.data + 4 * i, y.data + 4 * i, 4)) continue;
            float u, v;
            copyBytes(&u, x.data + 4 * i, 4);
            copyBytes(&v, y.data + 4 * i, 4);
            const float d = absolute(u - v);
            if (d > *largestDifference) *largestDifference = d;
            const bool nan = u != u || v != v;
            // NaN passes only against NaN. Otherwise the allowed gap grows with the reference
            // value's magnitude u, the Linux value, on top of a fixed absolute part.
            const bool within =
                !bitForBit && (nan ? (u != u) == (v != v) // NaN only against NaN
                                   : d <= kAbsoluteTolerance + kRelativeTolerance * absolute(u));
            if (within) continue;
            // The index reported is that of the first value out of tolerance, not of the largest
            // difference.
            if (!bad) worst = i; // the first value out of place is reported
            bad = true;
        }
        if (bad) {
            ++differing;
            if (reported++ < 20) {
                float u, v;
                copyBytes(&u, x.data + 4 * worst, 4);
                copyBytes(&v, y.data + 4 * worst, 4);
                char at[24], ref[32], win[32], what[128];
                formatInt(at, static_cast<int64_t>(worst));
                formatFloat(ref, u);
                formatFloat(win, v);
                join(what, sizeof what, "sample ", at, ": Linux ", ref, ", Windows ", win);
                printRecordDifference(platform, x, what);
            }
        }
    }
    return differing;
}

// ---- descriptions ----------------------------------------------------------------------

namespace {

// kTypeUnknown stands for any datatype text that typeOf does not list.
enum PinType { kTypeInt, kTypeAudio, kTypeFloat, kTypeBlob, kTypeText, kTypeBool, kTypeUnknown };

// Pin name and default text are cut to 47 characters by attribute. hasDefault tells an absent
// default from an empty one.
struct PinInfo {
    int32_t id = 0;
    char name[48] = {};
    PinType type = kTypeUnknown;
    bool out = false;
    bool hasDefault = false;
    char def[48] = {};
};

// subtype stays -1 until the Module tag's subtype is read. Pin lookups are linear, so with a
// duplicated name or id the first pin wins. At most 40 pins are kept.
struct ModuleInfo {
    char identifier[64] = {};
    int32_t subtype = -1;
    PinInfo pins[40];
    int32_t pinCount = 0;

    const PinInfo* pin(const char* name) const {
        for (int32_t i = 0; i < pinCount; ++i)
            if (equal(pins[i].name, name)) return &pins[i];
        return nullptr;
    }
    const PinInfo* pinById(int32_t id) const {
        for (int32_t i = 0; i < pinCount; ++i)
            if (pins[i].id == id) return &pins[i];
        return nullptr;
    }
};

// Finds `word` in [p, end); answers its position or null.
const char* find(const char* p, const char* end, const char* word) {
    const size_t n = length(word);
    for (; p + n <= end; ++p)
        if (sameBytes(p, word, n)) return p;
    return nullptr;
}

// The value of attribute `name` in the tag [tag, end) into `out`, entities decoded.
bool attribute(const char* tag, const char* end, const char* name, char* out, size_t capacity) {
    // The pattern is space, name, equals sign and quote, so the name must follow a space. This
    // keeps "name" from matching the end of a longer attribute such as "somename". The 40-byte
    // pattern limits names to 36 characters. When the attribute is absent, false is returned and
    // out is left unchanged.
    char pattern[40];
    join(pattern, sizeof pattern, " ", name, "=\"");
    const char* at = find(tag, end, pattern);
    if (at == nullptr) return false;
    at += length(pattern);
    size_t n = 0;
    while (at < end && *at != '"') {
        char c = *at++;
        // The four entities amp, lt, gt and quot become their characters: "a&amp;b" gives "a&b".
        // An unknown entity keeps the '&', and the text after it is read as ordinary characters.
        if (c == '&') {
            struct Entity {
                const char* text;
                char c;
            };
            const Entity entities[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}};
            for (const Entity& e : entities) {
                const size_t k = length(e.text);
                if (at + k <= end && sameBytes(at, e.text, k)) {
                    c = e.c;
                    at += k;
                    break;
                }
            }
        }
        if (n + 1 < capacity) out[n++] = c;
    }
    out[n] = '\0';
    return true;
}

// Exact, case-sensitive match against the six datatype words; anything else, such as "Float", is
// kTypeUnknown.
PinType typeOf(const char* word) {
    const struct {
        const char* word;
        PinType type;
    } types[] = {{"int", kTypeInt},   {"audio", kTypeAudio}, {"float", kTypeFloat},
                 {"blob", kTypeBlob}, {"text", kTypeText},   {"bool", kTypeBool}};
    for (const auto& t : types)
        if (equal(t.word, word)) return t.type;
    return kTypeUnknown;
}

// Reads the modules of the documents (the pack's own form; other forms are skipped).
int32_t readModules(const Bytes& documents, ModuleInfo* modules, int32_t capacity) {
    // The documents are NUL-separated texts. From each one, only the first "<Module " tag is
    // taken, and it counts only when it has both an identifier and a subtype attribute. Modules
    // beyond capacity are not read.
    int32_t count = 0;
    const char* p = reinterpret_cast<const char*>(documents.data());
    const char* end = p + documents.size();
    while (p < end && count < capacity) {
        const char* docEnd = p;
        while (docEnd < end && *docEnd != '\0')
            ++docEnd;
        // A document without a Module tag, padding or an empty run between NULs included, adds
        // nothing, and the scan moves on to the next one.
        const char* module = find(p, docEnd, "<Module ");
        if (module != nullptr) {
            ModuleInfo& m = modules[count];
            m.identifier[0] = '\0';
            m.subtype = -1;
            m.pinCount = 0;
            const char* tagEnd = find(module, docEnd, ">");
            char subtype[8] = {};
            // The identifier and subtype are read only from inside the Module tag itself, up to
            // its first '>'.
            if (tagEnd != nullptr &&
                attribute(module, tagEnd, "identifier", m.identifier, sizeof m.identifier) &&
                attribute(module, tagEnd, "subtype", subtype, sizeof subtype)) {
                m.subtype = static_cast<int32_t>(parseNumber(subtype));
                const char* pin = tagEnd;
                // Pins are searched from the end of the Module tag to the end of the document.
                // Each must close with "/>", and the trailing space in "<Pin " keeps tags such as
                // "<Pins>" from matching. Missing id or datatype fall back to parseNumber and
                // typeOf on whatever text holds.
                while ((pin = find(pin, docEnd, "<Pin ")) != nullptr && m.pinCount < 40) {
                    const char* pinEnd = find(pin, docEnd, "/>");
                    if (pinEnd == nullptr) break;
                    PinInfo& info = m.pins[m.pinCount++];
                    char text[48] = {};
                    attribute(pin, pinEnd, "id", text, sizeof text);
                    info.id = static_cast<int32_t>(parseNumber(text));
                    attribute(pin, pinEnd, "name", info.name, sizeof info.name);
                    attribute(pin, pinEnd, "datatype", text, sizeof text);
                    info.type = typeOf(text);
                    attribute(pin, pinEnd, "direction", text, sizeof text);
                    info.out = equal(text, "out");
                    info.hasDefault = attribute(pin, pinEnd, "default", info.def, sizeof info.def);
                    pin = pinEnd;
                }
                ++count;
            }
        }
        // Steps over the NUL that ended this document. At the buffer's end, docEnd equals end, so
        // p passes end and the loop stops.
        p = docEnd + 1;
    }
    return count;
}

// ---- the host --------------------------------------------------------------------------

// Text as the pins carry it: UTF-16 code units without a terminator.
struct Wide {
    // The ASCII text is widened byte by byte, with at most 127 units. units is zero-filled, so it
    // is also terminated for calls that expect a terminated identifier, while count excludes the
    // terminator for pins that carry none.
    char16_t units[128] = {};
    int32_t count = 0;
    explicit Wide(const char* ascii) {
        while (ascii[count] != '\0' && count < 127) {
            units[count] = static_cast<char16_t>(static_cast<unsigned char>(ascii[count]));
            ++count;
        }
    }
};

// One value per pin id that the module set last (ids below 64).
struct PinValues {
    // Only pin ids 0 to 63 are kept. Values set on other ids are still recorded and delivered
    // back, but are not remembered here.
    Bytes value[64];
    bool has[64] = {};
};

// One value the module set, kept until drain hands it back to the module.
struct Pending {
    int32_t pinId;
    Bytes bytes;
};

class Host;

// Every service lives inside its Host: addRef and release answer 1 and free nothing. Unused slots
// answer -2, and getHandle always reports handle 1.
struct AudioService final : AudioHost {
    Host& h;
    explicit AudioService(Host& host) : h(host) {}
    int32_t queryInterface(const Guid& iid, void** out) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t setPin(int32_t time, int32_t pinId, int32_t size, const void* data) override;
    int32_t setPinStreaming(int32_t time, int32_t pinId, bool streaming) override;
    int32_t sleep() override;
    int32_t audioPlaceholder6() override { return -2; }
    int32_t getBlockSize(int32_t* size) override;
    int32_t getSampleRate(float* rate) override;
    int32_t getHandle(int32_t* handle) override {
        if (handle == nullptr) return -1;
        *handle = 1;
        return 0;
    }
    int32_t audioPlaceholder10() override { return -2; }
    int32_t audioPlaceholder11() override { return -2; }
    int32_t audioPlaceholder12() override { return -2; }
    int32_t audioPlaceholder13() override { return -2; }
    int32_t audioPlaceholder14() override { return -2; }
    int32_t audioPlaceholder15() override { return -2; }
    int32_t allocateSharedMemory(const char16_t* name, void** block, float, int32_t size,
                                 int32_t* needInitialise) override;
};

// Also the Host's object(): its queryInterface, through Host::query, reaches every other service,
// and it answers kUnknown.
struct GuiService final : GuiHost {
    Host& h;
    explicit GuiService(Host& host) : h(host) {}
    int32_t queryInterface(const Guid& iid, void** out) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t setPin(int32_t pinId, int32_t size, const void* data, int32_t tag) override;
    int32_t guiPlaceholder4() override { return -2; }
    int32_t guiPlaceholder5() override { return -2; }
    int32_t guiPlaceholder6() override { return -2; }
    int32_t guiPlaceholder7() override { return -2; }
    int32_t getFontInfo(const char16_t* style, FontInfo* info, void** font) override;
};

// Resource lookup and opening a stream always fail with -1, and openUri clears the stream so that
// the module sees no object.
struct Gui2Service final : GuiHost2 {
    Host& h;
    explicit Gui2Service(Host& host) : h(host) {}
    int32_t queryInterface(const Guid& iid, void** out) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t setPin(int32_t pinId, int32_t size, const void* data, int32_t tag) override;
    int32_t gui2Placeholder4() override { return -2; }
    int32_t gui2Placeholder5() override { return -2; }
    int32_t gui2Placeholder6() override { return -2; }
    int32_t gui2Placeholder7() override { return -2; }
    int32_t findResourceUri(const char*, const char*, Unknown*) override { return -1; }
    int32_t openUri(const char*, Unknown** stream) override {
        if (stream != nullptr) *stream = nullptr;
        return -1;
    }
};

// No drawing factory is offered: the pointer is cleared and -1 returned. Repaints and capture go
// to Host's shared counters.
struct GraphicsService final : GraphicsHost {
    Host& h;
    explicit GraphicsService(Host& host) : h(host) {}
    int32_t queryInterface(const Guid& iid, void** out) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t graphicsHostPlaceholder3() override { return -2; }
    int32_t getDrawingFactory(Unknown** factory) override {
        if (factory != nullptr) *factory = nullptr;
        return -1;
    }
    int32_t invalidateRect(const Rect*) override;
    int32_t graphicsHostPlaceholder6() override { return -2; }
    int32_t setCapture() override;
    int32_t getCapture(int32_t* captured) override;
    int32_t releaseCapture() override;
};

// Shares capture and repaint state with GraphicsService through Host, so either interface sees the
// other's capture.
struct CompositedService final : CompositedHost {
    Host& h;
    explicit CompositedService(Host& host) : h(host) {}
    int32_t queryInterface(const Guid& iid, void** out) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t setCapture() override;
    int32_t getCapture(int32_t* captured) override;
    int32_t releaseCapture() override;
    int32_t invalidateRect(const int32_t*) override;
};

// Holds everything for one module run: the labels used in the trace, the audio state, the GUI pin
// values and the delivery queue. It owns the pending entries and the shared blocks and frees them
// in its destructor. The services hold a reference back to it, so a Host must outlive every
// interface pointer handed to the module.
class Host {
public:
    Host(Platform& p, Trace& t, const ModuleInfo& m, const char* label)
        : platform(p), trace(t), module(m), audio(*this), gui(*this), gui2(*this), graphics(*this),
          faces(*this) {
        join(this->label, sizeof this->label, label);
    }
    ~Host() {
        for (int32_t i = 0; i < pendingCount; ++i)
            delete pending[i];
        for (auto& block : shared)
            delete[] block.data;
    }

    // out is cleared first, so a refused query leaves null. offerNothing refuses every interface.
    // offerComposited refuses only the composited host. kUnknown and kGuiHost both map to the GUI
    // service. Any other interface id answers -2.
    int32_t query(const Guid& iid, void** out) {
        if (out == nullptr) return -2;
        *out = nullptr;
        if (offerNothing) return -2;
        if (same(iid, kCompositedHost) && !offerComposited) return -2;
        if (same(iid, kAudioHost)) *out = static_cast<AudioHost*>(&audio);
        if (same(iid, kGuiHost) || same(iid, kUnknown)) *out = static_cast<GuiHost*>(&gui);
        if (same(iid, kGuiHost2)) *out = static_cast<GuiHost2*>(&gui2);
        if (same(iid, kGraphicsHost)) *out = static_cast<GraphicsHost*>(&graphics);
        if (same(iid, kCompositedHost)) *out = static_cast<CompositedHost*>(&faces);
        return *out != nullptr ? 0 : -2;
    }
    // The host object handed to the factory and to setHost: its IMpUnknown answers every service.
    Unknown* object() { return &gui; }

    // The record label is the run's label, a slash, and what, for example
    // "lib/id/createInstance/open". It is cut at 255 characters.
    void record(const char* what, const void* data, size_t size) {
        char name[256];
        join(name, sizeof name, label, "/", what);
        trace.exact(name, data, size);
    }
    void recordNumber(const char* what, int32_t value) { record(what, &value, 4); }
    // Floats an audio module gives are compared bit for bit, a GUI module's within rounding.
    void recordFloats(const char* what, const float* values, size_t count) {
        char name[256];
        join(name, sizeof name, label, "/", what);
        // Subtype 0 marks an audio module, whose floats go in as samples records and must match
        // bit for bit.
        if (module.subtype == 0)
            trace.samples(name, values, count);
        else
            trace.floats(name, values, count);
    }
    // A value the module gave the host, typed by its pin's description.
    void recordValue(const char* prefix, int32_t pinId, int32_t size, const void* data) {
        // The label uses the pin's described name, or "pin " followed by the id when the
        // description lacks that id: pin 7 gives "setPin pin 7". Float, blob and audio values with
        // a size divisible by 4 are recorded as floats; all others as exact bytes.
        const PinInfo* pin = module.pinById(pinId);
        char what[128], id[24];
        formatInt(id, pinId);
        join(what, sizeof what, prefix, " ", pin != nullptr ? pin->name : "pin ", pin != nullptr ? "" : id);
        // A negative size, or a positive size with null data, is recorded as an empty value so
        // that nothing is read through a bad pointer.
        if (size < 0 || (size > 0 && data == nullptr)) size = 0;
        if (pin != nullptr &&
            (pin->type == kTypeFloat || pin->type == kTypeBlob || pin->type == kTypeAudio) && size % 4 == 0)
            recordFloats(what, static_cast<const float*>(data), static_cast<size_t>(size) / 4);
        else
            record(what, data, static_cast<size_t>(size));
    }

    Platform& platform;
    Trace& trace;
    const ModuleInfo& module;
    char label[160] = {};

    // Audio state.
    int32_t block = 0;
    // The block size and sample rate that getBlockSize and getSampleRate report. runAudio uses
    // blockSize as the length of every buffer.
    int32_t blockSize = 64;
    float sampleRate = 48000.0f;
    bool sleeping = false;
    // Up to four named blocks answer allocateSharedMemory. A name keeps at most 63 units, and data
    // stays null while a slot is free.
    struct SharedBlock {
        char16_t name[64] = {};
        uint8_t* data = nullptr;
        int32_t size = 0;
    } shared[4];

    // GUI state: values set by the module are kept, recorded and delivered back to it after
    // the call in which it set them, as a host reports a value to every pin connected to it.
    PinValues values;
    // At most 256 values wait for delivery. A value set when the queue is full is still recorded
    // and remembered, but not delivered back.
    Pending* pending[256] = {};
    int32_t pendingCount = 0;
    // At most one of these is set per run, depending on the module's subtype. deliver prefers
    // newest.
    UserInterface* legacy = nullptr;
    UserInterface2B* newest = nullptr;
    bool captured = false;
    int32_t repaints = 0;
    // When false, getFontInfo refuses, so that a face painted without a font can be checked.
    bool haveFont = true;

    // Capture and repaints, the same for the graphics and the composited host interfaces.
    int32_t setCapture() {
        captured = true;
        return 0;
    }
    int32_t getCapture(int32_t* out) const {
        if (out == nullptr) return -1;
        *out = captured ? 1 : 0;
        return 0;
    }
    int32_t releaseCapture() {
        captured = false;
        return 0;
    }
    int32_t invalidate() {
        ++repaints;
        return 0;
    }
    // Services withheld, to see creation refused.
    bool offerNothing = false;
    // Both flags are read only in query. refuseCreation sets them to see how a module's creation
    // fails without these services.
    bool offerComposited = true;

    // Records the value under "setPin", remembers it for ids 0 to 63 (replacing the previous one),
    // and queues a copy for drain. The queued copy is needed because the module's data pointer is
    // only valid during the call.
    void keepGuiValue(int32_t pinId, int32_t size, const void* data) {
        if (size < 0 || (size > 0 && data == nullptr)) size = 0;
        recordValue("setPin", pinId, size, data);
        if (pinId >= 0 && pinId < 64) {
            values.value[pinId].clear();
            values.value[pinId].append(data, static_cast<size_t>(size));
            values.has[pinId] = true;
        }
        if (pendingCount < 256) {
            auto* p = new Pending{pinId, {}};
            p->bytes.append(data, static_cast<size_t>(size));
            pending[pendingCount++] = p;
        }
    }
    // Delivers the values the module set back to it, in order, until none is left.
    void drain() {
        // Delivers first in, first out. Values the module sets while receiving one are appended
        // and delivered in the same loop. The loop stops after 200 deliveries, so a module that
        // always answers its own values cannot hang the run.
        int32_t delivered = 0;
        while (pendingCount > 0 && delivered < 200) {
            Pending* p = pending[0];
            for (int32_t i = 1; i < pendingCount; ++i)
                pending[i - 1] = pending[i];
            --pendingCount;
            deliver(p->pinId, p->bytes.data(), static_cast<int32_t>(p->bytes.size()));
            delete p;
            ++delivered;
        }
        // Anything still queued after 200 deliveries is reported once, and it stays queued for the
        // next drain.
        if (pendingCount > 0) platform.fail("a module keeps setting pins in answer to its own values");
    }
    // Each value goes to setPinValue, whose result is returned, and then notifyPin follows.
    // Without a GUI interface, -1 is answered.
    int32_t deliver(int32_t pinId, const void* data, int32_t size) {
        if (newest != nullptr) {
            const int32_t r = newest->setPinValue(pinId, 0, size, data);
            newest->notifyPin(pinId, 0);
            return r;
        }
        if (legacy != nullptr) {
            const int32_t r = legacy->setPinValue(pinId, 0, size, data);
            legacy->notifyPin(pinId, 0);
            return r;
        }
        return -1;
    }

    // The services only store a reference to this Host. Being declared last, they are built after
    // the state they reach.
    AudioService audio;
    GuiService gui;
    Gui2Service gui2;
    GraphicsService graphics;
    CompositedService faces;
};

int32_t AudioService::queryInterface(const Guid& iid, void** out) {
    return h.query(iid, out);
}
// The block and time are recorded before the value, so the trace places each value at the point
// where it was set.
int32_t AudioService::setPin(int32_t time, int32_t pinId, int32_t size, const void* data) {
    const int32_t where[2] = {h.block, time};
    h.record("setPin at", where, sizeof where);
    h.recordValue("setPin", pinId, size, data);
    return 0;
}
int32_t AudioService::setPinStreaming(int32_t time, int32_t pinId, bool streaming) {
    // The bool's byte is read as stored, so the trace shows the exact representation the module
    // passed, not just true or false.
    const int32_t what[4] = {h.block, time, pinId,
                             static_cast<int32_t>(*reinterpret_cast<const uint8_t*>(&streaming))};
    h.record("setPinStreaming", what, sizeof what);
    return 0;
}
// runAudio stops calling process once this flag is set, until an event arrives; the block in which
// the module slept is recorded.
int32_t AudioService::sleep() {
    h.sleeping = true;
    h.recordNumber("sleep in block", h.block);
    return 0;
}
int32_t AudioService::getBlockSize(int32_t* size) {
    if (size == nullptr) return -1;
    *size = h.blockSize;
    return 0;
}
int32_t AudioService::getSampleRate(float* rate) {
    if (rate == nullptr) return -1;
    *rate = h.sampleRate;
    return 0;
}
// The first loop looks up an allocated block by name, comparing up to the terminator or 64 units.
// A match reuses the block with needInitialise 0, unless the request is larger (-1). Otherwise the
// first free slot gets a zero-filled block of at least one byte and needInitialise 1. For example,
// "t" with 512 creates a block; "t" with 256 reuses it; "t" with 1024 answers -1. With four blocks
// taken, it answers -1.
int32_t AudioService::allocateSharedMemory(const char16_t* name, void** block, float, int32_t size,
                                           int32_t* needInitialise) {
    if (name == nullptr || block == nullptr || needInitialise == nullptr || size < 0) return -1;
    *block = nullptr;
    // A free slot (data null) never matches, so an empty name cannot reach a slot that was never
    // filled.
    for (auto& s : h.shared) {
        bool match = s.data != nullptr;
        for (int32_t i = 0; match && i < 64; ++i) {
            if (s.name[i] != name[i]) match = false;
            if (name[i] == 0) break;
        }
        if (match) {
            if (s.size < size) return -1;
            *block = s.data;
            *needInitialise = 0;
            return 0;
        }
    }
    // The name is copied up to 63 units. The rest of the zero-initialised array terminates it for
    // later comparisons.
    for (auto& s : h.shared) {
        if (s.data != nullptr) continue;
        for (int32_t i = 0; i < 63 && name[i] != 0; ++i)
            s.name[i] = name[i];
        s.size = size;
        s.data = allocate<uint8_t>(static_cast<size_t>(size > 0 ? size : 1));
        *block = s.data;
        *needInitialise = 1;
        return 0;
    }
    return -1;
}

int32_t GuiService::queryInterface(const Guid& iid, void** out) {
    return h.query(iid, out);
}
int32_t GuiService::setPin(int32_t pinId, int32_t size, const void* data, int32_t) {
    h.keepGuiValue(pinId, size, data);
    return 0;
}
// The style is narrowed unit by unit to bytes (up to 63) and recorded before any check, so a
// refused request is traced too.
int32_t GuiService::getFontInfo(const char16_t* style, FontInfo* info, void** font) {
    char name[64] = {};
    for (int32_t i = 0; style != nullptr && style[i] != 0 && i < 63; ++i)
        name[i] = static_cast<char>(style[i]);
    h.record("getFontInfo style", name, length(name));
    // 1 means no font. It is given while haveFont is false or when the module passed no place for
    // the answer, and then info and font are left as they were.
    if (!h.haveFont || info == nullptr || font == nullptr) return 1;
    *info = FontInfo{0x0000C000u, 14, 0x10, {}}; // green text, 14 pixels, right-aligned
    *font = h.platform.font();
    return 0;
}
int32_t Gui2Service::queryInterface(const Guid& iid, void** out) {
    return h.query(iid, out);
}
int32_t Gui2Service::setPin(int32_t pinId, int32_t size, const void* data, int32_t) {
    h.keepGuiValue(pinId, size, data);
    return 0;
}
int32_t GraphicsService::queryInterface(const Guid& iid, void** out) {
    return h.query(iid, out);
}
// The rectangle is not read; only the number of repaint requests is counted.
int32_t GraphicsService::invalidateRect(const Rect*) {
    return h.invalidate();
}
int32_t GraphicsService::setCapture() {
    return h.setCapture();
}
int32_t GraphicsService::getCapture(int32_t* captured) {
    return h.getCapture(captured);
}
int32_t GraphicsService::releaseCapture() {
    return h.releaseCapture();
}
int32_t CompositedService::queryInterface(const Guid& iid, void** out) {
    return h.query(iid, out);
}
int32_t CompositedService::setCapture() {
    return h.setCapture();
}
int32_t CompositedService::getCapture(int32_t* captured) {
    return h.getCapture(captured);
}
int32_t CompositedService::releaseCapture() {
    return h.releaseCapture();
}
int32_t CompositedService::invalidateRect(const int32_t*) {
    return h.invalidate();
}

// ---- audio modules ---------------------------------------------------------------------

// Test waves as the wave pins carry them: float32 samples, no header.
enum WaveKind { kNoWave, kSaw, kTriangle, kPulse };
// Every wave sent to a blob pin has 256 float samples, so its payload is 1024 bytes.
constexpr int32_t kWaveSamples = 256;

void fillWave(WaveKind kind, float* w) {
    for (int32_t i = 0; i < kWaveSamples; ++i) {
        const float x = static_cast<float>(i) / kWaveSamples;
        switch (kind) {
        case kSaw:
            w[i] = x - 0.5f;
            break;
        case kTriangle:
            w[i] = x < 0.5f ? 2.0f * x - 0.5f : 1.5f - 2.0f * x;
            break;
        case kPulse:
            w[i] = x < 0.3f ? 0.4f : -0.4f;
            break;
        case kNoWave:
            w[i] = 0;
        }
    }
}

// A pin's value at the start or a change during the run. For audio inputs the value is the
// new constant of the buffer from `offset` on (announced by a streaming-stop event); for
// control inputs a value event.
struct Setting {
    // Blocks count from 0 within the run; settings at -1 are applied together with the defaults in
    // block 0.
    int32_t block; // -1: at the start
    // The sample within the block: the event time, and for an audio input the first sample that
    // takes the new constant.
    int32_t offset;
    const char* pin;
    float value;
    WaveKind wave = kNoWave;
};

struct AudioScript {
    const char* identifier;
    int32_t blocks;
    // The list ends at the first entry with a null pin; unused entries are zero-initialised, so at
    // most 12 settings exist.
    Setting settings[12];
};

// The patches: short times and clear levels so that a few blocks show every stage.
const AudioScript kAudioScripts[] = {
    {"PQADSR3",
     24,
     {{-1, 0, "Gate", 0.0f},
      {-1, 0, "Trigger", 0.0f},
      {-1, 0, "Attack", 0.05f},
      {-1, 0, "Decay", 0.1f},
      {-1, 0, "Sustain", 0.5f},
      {-1, 0, "Release", 0.1f},
      {1, 7, "Gate", 1.0f},
      {9, 33, "Gate", 0.0f},
      {15, 5, "Overall Level", 0.5f},
      {17, 0, "Gate", 1.0f}}},
    {"pellquin ArrayOsc",
     12,
     {{-1, 0, "Wave A", 0, kSaw},
      {-1, 0, "Wave B", 0, kTriangle},
      {-1, 0, "Pitch", 0.5f},
      {-1, 0, "Voices A", 2},
      {-1, 0, "Spread A", 0.02f},
      {-1, 0, "Morph", 0.3f},
      {-1, 0, "Level", 1.0f},
      {4, 10, "Wave B", 0, kPulse},
      {6, 20, "Pitch", 0.55f},
      {8, 0, "Morph", 0.8f},
      {9, 0, "Voices B", 1}}},
    {"pellquin ArrayLFO",
     12,
     {{-1, 0, "Mode", 1},
      {-1, 0, "Wave", 0, kTriangle},
      {-1, 0, "Rate", 0.9f},
      {-1, 0, "Gate", 1.0f},
      {-1, 0, "Level", 1.0f},
      {-1, 0, "Level Enable", 1},
      {5, 0, "Wave", 0, kPulse},
      {7, 12, "Trigger", 1.0f},
      {8, 0, "Rate", 0.7f},
      {10, 3, "Mode", 2}}},
    {"pq Tuner",
     6,
     {{-1, 0, "semitoneSelect", 36}, {2, 5, "semitoneSelect", 12}, {4, 0, "fineOffset", 0.5f}}},
};

// Answers null for a module without a script; runAudio then plays four blocks with defaults only.
const AudioScript* audioScript(const char* identifier) {
    for (const AudioScript& s : kAudioScripts)
        if (equal(s.identifier, identifier)) return &s;
    return nullptr;
}

// The events of one block, in time order (a stable insertion sort).
struct EventList {
    // Up to 64 events and 8 waves per block, reused every block. An event added after 64 is
    // dropped. Waves live here so that the pointers in events stay valid through process.
    Event events[64] = {};
    float waves[8][kWaveSamples] = {};
    int32_t count = 0, waveCount = 0;

    void reset() { count = waveCount = 0; }
    void add(int32_t time, int32_t type, int32_t pinId, const void* data, int32_t size) {
        if (count == 64) return;
        int32_t at = count;
        // Entries shift only past strictly later times, so events with equal times keep the order
        // they were added. For example, adds at times 5, 0 and 5 end as 0, then the first 5, then
        // the second.
        while (at > 0 && events[at - 1].time > time) {
            events[at] = events[at - 1];
            --at;
        }
        Event& e = events[at];
        e = Event{time, type, pinId, size, {0, 0}, nullptr, nullptr};
        // Payloads up to 8 bytes are copied into the event itself. Larger ones, the 1024-byte
        // waves, are pointed to, so their storage must outlive process.
        if (size <= 8) {
            if (size > 0) copyBytes(e.data, data, static_cast<size_t>(size));
        } else {
            e.extraData = const_cast<char*>(static_cast<const char*>(data));
        }
        ++count;
    }
    // Chains the events in array order each time, because add moves entries and pointers from an
    // earlier block would be stale. An empty list gives null.
    const Event* link() {
        for (int32_t i = 0; i < count; ++i)
            events[i].next = i + 1 < count ? &events[i + 1] : nullptr;
        return count > 0 ? events : nullptr;
    }
};

// Runs one audio module: `setBuffer` and `process` of the interface it was created with.
template <class P> void runAudio(Host& host, P* plugin, const ModuleInfo& m, const AudioScript* script) {
    // Every audio pin gets one block-sized buffer, the same memory in every block. Outputs also
    // get a buffer for the whole run. Each input's constant starts from its described default, or
    // 0.
    const int32_t n = host.blockSize;
    const int32_t blocks = script != nullptr ? script->blocks : 4;
    float* buffers[40] = {};
    float constants[40] = {};
    float* outputs[40] = {};
    for (int32_t i = 0; i < m.pinCount; ++i) {
        const PinInfo& pin = m.pins[i];
        if (pin.type != kTypeAudio) continue;
        buffers[i] = allocate<float>(static_cast<size_t>(n));
        if (pin.out) outputs[i] = allocate<float>(static_cast<size_t>(n * blocks));
        constants[i] = pin.hasDefault ? static_cast<float>(parseNumber(pin.def)) : 0.0f;
        // setBuffer is called for each audio pin, in description order, before open, and each
        // result is recorded.
        host.recordNumber("setBuffer", plugin->setBuffer(pin.id, buffers[i]));
    }
    // open comes only after every buffer is set.
    host.recordNumber("open", plugin->open());

    struct Change {
        int32_t pin, offset;
        float value;
    };
    // The list holds 8 × 256 floats besides its 64 events.
    auto* events = new EventList; // large: kept off the stack
    int32_t nonZeroResults = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        host.block = b;
        EventList& list = *events;
        list.reset();
        Change changes[12];
        int32_t changeCount = 0;
        // Turns one script entry into an event. An audio pin gets a streaming-stop event and a
        // buffer change. A blob pin gets a generated wave. An int pin gets the value cut to an
        // integer. Any other type gets the float's four bytes. An unknown pin name is reported and
        // skipped.
        const auto setting = [&](const Setting& s) {
            const PinInfo* pin = m.pin(s.pin);
            if (pin == nullptr) {
                host.platform.fail("a script names a pin the description lacks");
                return;
            }
            const int32_t index = static_cast<int32_t>(pin - m.pins);
            if (pin->type == kTypeAudio) {
                changes[changeCount++] = {index, s.offset, s.value};
                list.add(s.offset, kEventStreamingStop, pin->id, nullptr, 0);
            } else if (pin->type == kTypeBlob) {
                float* wave = list.waves[list.waveCount++];
                fillWave(s.wave, wave);
                list.add(s.offset, kEventPinSet, pin->id, wave, kWaveSamples * 4);
            } else if (pin->type == kTypeInt) {
                const auto v = static_cast<int32_t>(s.value);
                list.add(s.offset, kEventPinSet, pin->id, &v, 4);
            } else {
                list.add(s.offset, kEventPinSet, pin->id, &s.value, 4);
            }
        };
        if (b == 0) {
            // Every control input takes its default unless the script sets it; every audio
            // input starts as a constant.
            for (int32_t i = 0; i < m.pinCount; ++i) {
                const PinInfo& pin = m.pins[i];
                if (pin.out) continue;
                bool scripted = false;
                for (int32_t k = 0; script != nullptr && k < 12 && script->settings[k].pin != nullptr; ++k)
                    if (script->settings[k].block < 0 && equal(script->settings[k].pin, pin.name))
                        scripted = true;
                if (scripted) continue;
                // Inputs the script sets at the start are skipped here, so each of them receives
                // only the scripted value.
                if (pin.type == kTypeAudio) {
                    // An audio input announces its constant at time 0. Int and float inputs with a
                    // default get that default, and other pins get nothing.
                    list.add(0, kEventStreamingStop, pin.id, nullptr, 0);
                } else if (pin.hasDefault && (pin.type == kTypeInt || pin.type == kTypeFloat)) {
                    const double d = parseNumber(pin.def);
                    const int32_t iv = static_cast<int32_t>(d);
                    const float fv = static_cast<float>(d);
                    list.add(0, kEventPinSet, pin.id,
                             pin.type == kTypeInt ? static_cast<const void*>(&iv) : &fv, 4);
                }
            }
            for (int32_t k = 0; script != nullptr && k < 12 && script->settings[k].pin != nullptr; ++k)
                if (script->settings[k].block < 0) setting(script->settings[k]);
            // Added last, the graph-start event still sorts at time 0, after every time-0 value
            // already added, thanks to the stable insertion.
            list.add(0, kEventGraphStart, 0, nullptr, 0);
        } else {
            for (int32_t k = 0; script != nullptr && k < 12 && script->settings[k].pin != nullptr; ++k)
                if (script->settings[k].block == b) setting(script->settings[k]);
        }
        // Audio inputs: the constant, changed from each change's offset on.
        for (int32_t i = 0; i < m.pinCount; ++i)
            if (buffers[i] != nullptr && !m.pins[i].out)
                for (int32_t s = 0; s < n; ++s)
                    buffers[i][s] = constants[i];
        // Changes apply in the order added, each from its offset to the block's end, and the new
        // constant carries into later blocks. For example, with constant 0 and a change to 0.55 at
        // offset 20, samples 0 to 19 stay 0 and 20 to 63 take 0.55; the next block is all 0.55.
        for (int32_t c = 0; c < changeCount; ++c) {
            for (int32_t s = changes[c].offset; s < n; ++s)
                buffers[changes[c].pin][s] = changes[c].value;
            constants[changes[c].pin] = changes[c].value;
        }
        // A sleeping module is not called until an event comes; its outputs hold.
        if (!host.sleeping || list.count > 0) {
            // The flag is cleared before process, so a module that sleeps again during the call
            // sets it anew. A nonzero result is only counted.
            host.sleeping = false;
            if (plugin->process(n, list.link()) != 0) ++nonZeroResults;
        }
        // Outputs are copied after every block, even one that was not processed, so a sleeping
        // module's buffers repeat what they last held.
        for (int32_t i = 0; i < m.pinCount; ++i)
            if (outputs[i] != nullptr) copyBytes(outputs[i] + b * n, buffers[i], sizeof(float) * size_t(n));
    }
    // Outputs are recorded only after the run, as one record per pin holding every block's
    // samples.
    host.recordNumber("process results other than 0", nonZeroResults);
    for (int32_t i = 0; i < m.pinCount; ++i) {
        if (outputs[i] != nullptr) {
            char what[96];
            join(what, sizeof what, "output ", m.pins[i].name);
            host.recordFloats(what, outputs[i], static_cast<size_t>(n * blocks));
        }
        delete[] buffers[i];
        delete[] outputs[i];
    }
    delete events;
}

// ---- GUI modules -----------------------------------------------------------------------

// Drives one GUI module through its legacy or newest interface.
struct GuiDriver {
    // Each value goes to the module through Host::deliver. drain follows, so the module's answers
    // arrive before the next value.
    Host& host;
    const ModuleInfo& m;

    // Answers the described id, or reports the missing pin and answers -1, and give then sends
    // nothing.
    int32_t pinId(const char* name) {
        const PinInfo* pin = m.pin(name);
        if (pin == nullptr) {
            char line[128];
            join(line, sizeof line, "the description of ", m.identifier, " lacks the pin ", name);
            host.platform.fail(line);
            return -1;
        }
        return pin->id;
    }
    // The label names the pin, not its id, so the trace reads the same whatever ids a description
    // uses.
    void give(const char* name, const void* data, int32_t size) {
        const int32_t id = pinId(name);
        if (id < 0) return;
        char what[96];
        join(what, sizeof what, "setPinValue ", name);
        host.recordNumber(what, host.deliver(id, data, size));
        host.drain();
    }
    // Sent as UTF-16 units without a terminator, two bytes each: "on" is 4 bytes.
    void text(const char* name, const char* ascii) {
        const Wide w(ascii);
        give(name, w.units, w.count * 2);
    }
    // A single byte, 1 or 0.
    void flag(const char* name, bool value) {
        const uint8_t byte = value ? 1 : 0;
        give(name, &byte, 1);
    }
    void number(const char* name, float value) { give(name, &value, 4); }
    void integer(const char* name, int32_t value) { give(name, &value, 4); }

    // The index of `entry` in the comma-separated list the module last set on pin `list`
    // (letter case and surrounding spaces aside), or -1.
    int32_t entryIndex(const char* list, const char* entry) {
        // Reads the list the module last set on that pin; without one, or with an id outside 0 to
        // 63, it answers -1.
        const int32_t id = pinId(list);
        if (id < 0 || id >= 64 || !host.values.has[id]) return -1;
        const Bytes& b = host.values.value[id];
        const size_t units = b.size() / 2;
        int32_t index = 0;
        size_t start = 0;
        // i equal to units stands for the end of the last entry, so the final entry is checked
        // without a trailing comma. Empty entries still take an index.
        for (size_t i = 0; i <= units; ++i) {
            char16_t c = 0;
            if (i < units) copyBytes(&c, b.data() + 2 * i, 2);
            if (i < units && c != u',') continue;
            size_t s = start, e = i;
            while (s < e) {
                char16_t u;
                copyBytes(&u, b.data() + 2 * s, 2);
                if (u != u' ') break;
                ++s;
            }
            while (e > s) {
                char16_t u;
                copyBytes(&u, b.data() + 2 * (e - 1), 2);
                if (u != u' ') break;
                --e;
            }
            // Matches ASCII only, ignoring letter case, after spaces at both ends are trimmed. For
            // example, in "Ramp Up, SINE" the entry "sine" has index 1.
            const size_t n = length(entry);
            bool match = e - s == n;
            for (size_t k = 0; match && k < n; ++k) {
                char16_t u;
                copyBytes(&u, b.data() + 2 * (s + k), 2);
                match = u < 128 && lower(static_cast<char>(u)) == lower(entry[k]);
            }
            if (match) return index;
            ++index;
            start = i + 1;
        }
        return -1;
    }
    // The index found in the list is sent as an integer to the choosing pin. An entry missing from
    // the list is reported, and nothing is sent.
    void choose(const char* pin, const char* list, const char* entry) {
        const int32_t index = entryIndex(list, entry);
        if (index < 0) {
            char line[160];
            join(line, sizeof line, m.identifier, ": no entry ", entry, " in ", list);
            host.platform.fail(line);
            return;
        }
        integer(pin, index);
    }
};

// Graphics faces of the newest edition: layout and pointer events (Point and Size by value).
void driveGraphics(Host& host, Unknown* object, GuiDriver& d, bool editor) {
    // The face comes from the created object. Without the interface, only the query's result is
    // recorded.
    void* found = nullptr;
    host.recordNumber("queryInterface IMpGraphics2", object->queryInterface(kGraphics2, &found));
    auto* face = static_cast<Graphics2*>(found);
    if (face == nullptr) return;
    Size desired = {0, 0};
    host.recordNumber("measure", face->measure(Size{editor ? 128.0f : 50.0f, 60.0f}, &desired));
    host.recordFloats("measured", &desired.width, 2);
    const Rect area = {0, 0, editor ? 128.0f : 60.0f, 60.0f};
    host.recordNumber("arrange", face->arrange(&area));
    host.recordNumber("hitTest", face->hitTest(Point{10, 10}));
    // Shift is held for the editor only. The platform returns the flag word passed to the pointer
    // calls.
    const int32_t shift = host.platform.shift(editor);
    host.recordNumber("onPointerDown", face->onPointerDown(shift, Point{10, 15}));
    host.drain();
    host.recordNumber("captured", host.captured ? 1 : 0);
    if (editor) {
        // Five moves, at x = 14, 20, 26, 32 and 38, each with Shift held and followed by drain.
        for (float x = 14; x <= 40; x += 6) {
            host.recordNumber("onPointerMove",
                              face->onPointerMove(host.platform.shift(true), Point{x, 15 + x}));
            host.drain();
        }
    }
    host.recordNumber("onPointerUp", face->onPointerUp(host.platform.shift(editor), Point{40, 45}));
    host.drain();
    host.platform.shift(false);
    if (editor) { // a freehand stroke without Shift
        face->onPointerDown(0, Point{60, 10});
        host.drain();
        for (float x = 61; x <= 70; x += 3) {
            face->onPointerMove(0, Point{x, 10 + 4 * (x - 60)});
            host.drain();
        }
        face->onPointerUp(0, Point{70, 50});
        host.drain();
    }
    host.recordNumber("captured after", host.captured ? 1 : 0);
    host.recordNumber("release IMpGraphics2", face->release());
}

// Composited faces of the single-module libraries: layout, paint and mouse events.
void driveComposited(Host& host, Unknown* object, GuiDriver& d, bool editor) {
    // The face comes from the created object; each composited call's result goes to the trace.
    void* found = nullptr;
    host.recordNumber("queryInterface IQmGraphicsComposited", object->queryInterface(kComposited, &found));
    auto* face = static_cast<Composited*>(found);
    if (face == nullptr) return;
    int32_t desired[2] = {0, 0};
    // Measured first with a wide, flat size, then with the size used for painting. Each answer is
    // recorded.
    host.recordNumber("measure", face->measure(500, 5, desired));
    host.record("measured", desired, sizeof desired);
    host.recordNumber("measure", face->measure(editor ? 300 : 60, 60, desired));
    host.record("measured", desired, sizeof desired);
    char label[200];
    // The editor is painted, then stroked with Shift and then freehand, then painted again, so
    // that both pictures can be checked against the reference.
    if (editor) {
        host.recordNumber("arrange", face->arrange(0, 60, 0, 128));
        d.text("Line Colour", "0000FF");
        join(label, sizeof label, host.label, "/face");
        host.recordNumber("paint", host.platform.paintFace(label, face, 128, 60));
        // A straight line with Shift, then freehand.
        host.recordNumber("onMouseDown", face->onMouseDown(host.platform.shift(true), 10, 15));
        host.drain();
        for (int32_t x = 14; x <= 40; x += 6) {
            host.recordNumber("onMouseMove", face->onMouseMove(host.platform.shift(true), x, 15 + x));
            host.drain();
        }
        host.recordNumber("onMouseUp", face->onMouseUp(host.platform.shift(true), 40, 45));
        host.drain();
        host.platform.shift(false);
        face->onMouseDown(0, 60, 10);
        host.drain();
        for (int32_t x = 61; x <= 70; x += 3) {
            face->onMouseMove(0, x, 10 + 4 * (x - 60));
            host.drain();
        }
        face->onMouseUp(0, 70, 50);
        host.drain();
        join(label, sizeof label, host.label, "/face after strokes");
        host.recordNumber("paint", host.platform.paintFace(label, face, 128, 60));
    } else {
        host.recordNumber("arrange", face->arrange(0, 40, 0, 120));
        join(label, sizeof label, host.label, "/face");
        host.recordNumber("paint", host.platform.paintFace(label, face, 120, 40));
        d.flag("Greyed", true);
        join(label, sizeof label, host.label, "/face greyed");
        host.recordNumber("paint", host.platform.paintFace(label, face, 120, 40));
        d.flag("Greyed", false);
        // With haveFont false, getFontInfo answers 1, so this paint shows the face without text.
        host.haveFont = false;
        join(label, sizeof label, host.label, "/face without a font");
        host.recordNumber("paint", host.platform.paintFace(label, face, 120, 40));
        host.haveFont = true;
        // The handle names a device context that was already deleted; only the paint call's result
        // is recorded.
        host.recordNumber("paint of an unknown surface", face->paint(host.platform.unknownSurface()));
        host.recordNumber("onMouseDown", face->onMouseDown(0, 5, 5));
        host.drain();
        host.recordNumber("onMouseUp", face->onMouseUp(0, 5, 5));
        host.drain();
    }
    host.recordNumber("captured after", host.captured ? 1 : 0);
    host.recordNumber("release IQmGraphicsComposited", face->release());
}

void driveGui(Host& host, Unknown* object, const ModuleInfo& m) {
    // Each identifier has its own sequence of values. Every value goes through give, so each
    // result and each answer the module sets lands in the trace.
    GuiDriver d{host, m};
    const char* id = m.identifier;
    if (equal(id, "Bool Text")) {
        d.text("False Text", "off");
        d.text("True Text", "on");
        d.flag("Input", true);
        d.flag("Input", false);
        d.text("False Text", "aus");
    } else if (equal(id, "pellquin DoubleClick Reset")) {
        // The platform's clock: two clicks 600 ms apart do not reset, a quick second click
        // does (the pause first lets the clicks counted at set-up expire). The double-click
        // time is long enough that a loaded machine never stretches a quick click past it.
        d.number("Double-Click Time", 500);
        d.number("Reset Value", 2.5f);
        d.number("Value Out", 1.0f);
        // Each pause lasts longer than the 500 ms double-click time set above.
        host.platform.sleepMilliseconds(600);
        d.flag("Button", true);
        d.flag("Button", false);
        host.platform.sleepMilliseconds(600);
        d.flag("Button", true);
        d.flag("Button", false);
        const int32_t out = d.pinId("Value Out");
        // Records whether the module had set Value Out at all by this point, as 1 or 0.
        host.recordNumber("reset by two slow clicks", out >= 0 && out < 64 && host.values.has[out] ? 1 : 0);
        d.flag("Button", true);
        d.flag("Button", false);
    } else if (equal(id, "pq_FloatResetX2")) {
        d.number("Value A", 1.5f);
        d.number("Value B", -2.25f);
        d.flag("Reset A", true);
        d.flag("Reset A", false);
        d.flag("Reset B", true);
        d.flag("Reset B", false);
    } else if (equal(id, "pq_PresetIncrementFixer")) {
        // A list whose middle entry carries an explicit value, which Value 5 then refers to.
        d.text("Value List", "A, B=5, C");
        d.integer("Value", 5);
        for (int i = 0; i < 2; ++i) {
            d.flag("Increment", true);
            d.flag("Increment", false);
        }
        d.flag("Wrap", true);
        d.flag("Increment", true);
        d.flag("Increment", false);
        d.flag("Decrement", true);
        d.flag("Decrement", false);
    } else if (equal(id, "QM pq_ClickRectangle") || equal(id, "QM pq_TextRectangle")) {
        d.number("Corner Radius", 8);
        d.flag("Arc Top Left", true);
        d.flag("Arc Top Right", true);
        d.flag("Arc Bottom Right", true);
        d.text("Top Colour", "FF2040C0");
        d.text("Gradient Colour", "FFC04020");
        if (m.pin("Text") != nullptr) {
            d.text("Text", "Play");
            d.text("Style", "Label");
        }
        // Subtype 2 modules are driven through the newest graphics interface; the others through
        // the composited one.
        if (m.subtype == 2)
            driveGraphics(host, object, d, false);
        else
            driveComposited(host, object, d, false);
    } else if (equal(id, "pq WaveEditor")) {
        d.number("Wave Length", 128);
        d.integer("Wave Select", 0);
        if (m.subtype == 2) {
            d.choose("Generate", "Generator List", "RAMP UP");
            d.number("N", 3);
            d.number("A", 0.5f);
            d.choose("Modify", "Modifier List", "ADD HARMONIC [N]");
            d.integer("Wave Select", 1);
            d.choose("Generate", "Generator List", "SINE");
            driveGraphics(host, object, d, true);
        } else {
            d.number("N", 4);
            d.number("A", 0.5f);
            d.choose("Generate", "Generator List", "SINES (NR-HARMONIX AMT-DECAY)");
            d.choose("Modify", "Modifier List", "SMOOTH LOOP");
            d.integer("Wave Select", 1);
            d.choose("Generate", "Generator List", "TRIANGLE");
            driveComposited(host, object, d, true);
        }
    } else {
        host.platform.fail("a described GUI module without a script");
    }
    // The count covers the whole run, layout and pointer events included.
    host.recordNumber("repaints asked", host.repaints);
}

// ---- one library -----------------------------------------------------------------------

enum class Path { kCreateInstance2, kCreateInstance };

// The label is library, identifier and path, and every record of the run starts with it.
// createInstance2 gets no host, while createInstance gets the Host's object. After the interfaces
// for the subtype have been driven and released, the created object is released too.
void runModule(Platform& platform, Trace& trace, const char* library, Factory* factory, Factory2* factory2,
               const ModuleInfo& m, Path path) {
    char label[160];
    join(label, sizeof label, library, "/", m.identifier,
         path == Path::kCreateInstance2 ? "/createInstance2" : "/createInstance");
    // A Host holds 64 Bytes values, 256 queue slots and four shared blocks.
    auto* owned = new Host(platform, trace, m, label); // large: kept off the stack
    Host& host = *owned;
    // The terminated UTF-16 identifier the factory looks up.
    const Wide id(m.identifier);
    void* created = nullptr;
    const int32_t result = path == Path::kCreateInstance2
                               ? factory2->createInstance2(id.units, m.subtype, &created)
                               : factory->createInstance(id.units, m.subtype, host.object(), &created);
    host.recordNumber("create", result);
    if (result != 0 || created == nullptr) {
        char line[200];
        join(line, sizeof line, label, ": not created");
        platform.fail(line);
        delete owned;
        return;
    }
    auto* object = static_cast<Unknown*>(created);

    // Subtype 0 is audio, 1 the legacy GUI, and any other value the newest GUI.
    if (m.subtype == 0) {
        void* found = nullptr;
        if (path == Path::kCreateInstance2) {
            host.recordNumber("queryInterface IMpPlugin2", object->queryInterface(kPlugin2, &found));
            auto* p = static_cast<Plugin2*>(found);
            if (p != nullptr) {
                host.recordNumber("setHost", p->setHost(host.object()));
                runAudio(host, p, m, audioScript(m.identifier));
                host.recordNumber("release IMpPlugin2", p->release());
            }
        } else {
            host.recordNumber("queryInterface IMpPlugin", object->queryInterface(kPlugin, &found));
            auto* p = static_cast<Plugin*>(found);
            if (p != nullptr) {
                runAudio(host, p, m, audioScript(m.identifier));
                host.recordNumber("release IMpPlugin", p->release());
            }
        }
    } else if (m.subtype == 1) {
        void* found = nullptr;
        host.recordNumber("queryInterface IMpUserInterface", object->queryInterface(kUserInterface, &found));
        host.legacy = static_cast<UserInterface*>(found);
        // A legacy module knows its host only when the factory handed it over.
        if (host.legacy != nullptr && path == Path::kCreateInstance) {
            host.recordNumber("initialize", host.legacy->initialize());
            host.drain();
            driveGui(host, object, m);
        }
        if (host.legacy != nullptr) host.recordNumber("release IMpUserInterface", host.legacy->release());
    } else {
        void* found = nullptr;
        host.recordNumber("queryInterface IMpUserInterface2B",
                          object->queryInterface(kUserInterface2B, &found));
        // The newest GUI gets its host through setHost on either path, then initialize, and the
        // answers to initialize are drained before the script runs.
        host.newest = static_cast<UserInterface2B*>(found);
        if (host.newest != nullptr) {
            host.recordNumber("setHost", host.newest->setHost(host.object()));
            host.recordNumber("initialize", host.newest->initialize());
            host.drain();
            driveGui(host, object, m);
            host.recordNumber("release IMpUserInterface2B", host.newest->release());
        }
    }
    // Shared blocks are recorded only after the final release, so the trace holds their last
    // contents.
    host.recordNumber("release", object->release());
    // The blocks the module filled in the host's shared memory (the oscillators' pitch table).
    for (const auto& block : host.shared)
        if (block.data != nullptr) host.record("shared block", block.data, static_cast<size_t>(block.size));
    delete owned;
}

// A legacy module cannot live without the host's GUI services, nor a composited face without
// the composited host: the runtime throws in the module's constructor and the factory catches
// it (on Windows, an exception thrown and caught inside the DLL under the MSVC host's frames).
void refuseCreation(Platform& platform, Trace& trace, const char* library, Factory* factory,
                    const ModuleInfo& m) {
    // Two attempts: the first host refuses every interface, the second refuses only the composited
    // host.
    for (int32_t withheld = 0; withheld < 2; ++withheld) {
        char label[200];
        join(label, sizeof label, library, "/", m.identifier,
             withheld == 0 ? "/host without services" : "/host without the composited host");
        auto* owned = new Host(platform, trace, m, label);
        // offerComposited is false in both attempts; only offerNothing tells them apart.
        owned->offerNothing = withheld == 0;
        owned->offerComposited = false;
        const Wide id(m.identifier);
        // Preset to a non-null sentinel, so the trace shows whether the factory wrote null. Only a
        // real object returned is released.
        void* created = reinterpret_cast<void*>(1);
        owned->recordNumber("create",
                            factory->createInstance(id.units, m.subtype, owned->object(), &created));
        owned->recordNumber("created", created != nullptr ? 1 : 0);
        if (created != nullptr && created != reinterpret_cast<void*>(1))
            owned->recordNumber("release", static_cast<Unknown*>(created)->release());
        delete owned;
    }
}

} // namespace

// Runs in a fixed order: descriptions, parsing, loading, MP_GetFactory, both factory queries, SDK
// information, each module through both paths (plus refusals for subtype 1), an unknown
// identifier, then the releases. The same order on both systems keeps the traces aligned record by
// record.
void runLibrary(Platform& platform, const char* library, Trace& trace) {
    char label[160];
    Bytes documents;
    if (!platform.descriptions(library, documents)) {
        join(label, sizeof label, library, ": no descriptions");
        platform.fail(label);
        trace.number(label, 0);
        return;
    }
    // Every byte the file carries, then the documents one by one (padding between them aside).
    join(label, sizeof label, library, "/descriptions, every byte");
    trace.exact(label, documents.data(), documents.size());
    {
        const char* p = reinterpret_cast<const char*>(documents.data());
        const char* end = p + documents.size();
        int32_t index = 0;
        // Each NUL-terminated document is recorded on its own. Empty ones, such as padding, are
        // skipped, and they take no index.
        while (p < end) {
            const size_t n = length(p);
            if (n != 0) {
                char number[24];
                formatInt(number, index++);
                join(label, sizeof label, library, "/description ", number);
                trace.exact(label, p, n);
            }
            p += n + 1;
        }
    }
    // Static, because 16 modules of 40 pins each are large. readModules resets each entry it
    // fills, so reuse across libraries leaves nothing behind.
    static ModuleInfo modules[16];
    const int32_t count = readModules(documents, modules, 16);
    join(label, sizeof label, library, "/modules described");
    trace.number(label, count);

    const GetFactory entry = platform.load(library);
    if (entry == nullptr) {
        join(label, sizeof label, library, ": does not load or has no MP_GetFactory");
        platform.fail(label);
        return;
    }
    void* unknown = nullptr;
    join(label, sizeof label, library, "/MP_GetFactory");
    // The entry's result is recorded. Without an object nothing more can run, and the failure is
    // reported under the same label.
    trace.number(label, entry(&unknown));
    if (unknown == nullptr) {
        platform.fail(label);
        return;
    }
    auto* root = static_cast<Unknown*>(unknown);
    void* f1 = nullptr;
    void* f2 = nullptr;
    join(label, sizeof label, library, "/queryInterface IMpFactory2");
    // Factory2 is asked for first, then Factory. Both answers are traced, but only a missing
    // Factory stops the library.
    trace.number(label, root->queryInterface(kFactory2, &f2));
    join(label, sizeof label, library, "/queryInterface IMpFactory");
    trace.number(label, root->queryInterface(kFactory, &f1));
    auto* factory = static_cast<Factory*>(f1);
    auto* factory2 = static_cast<Factory2*>(f2);
    if (factory == nullptr) {
        join(label, sizeof label, library, ": no IMpFactory");
        platform.fail(label);
        return;
    }
    int32_t version = 0;
    char16_t text[80] = {};
    join(label, sizeof label, library, "/getSdkInformation");
    // Only the call's result and the version are recorded, not the text.
    trace.number(label, factory->getSdkInformation(&version, 80, text));
    join(label, sizeof label, library, "/SDK version");
    trace.number(label, version);

    for (int32_t i = 0; i < count; ++i) {
        if (factory2 != nullptr)
            runModule(platform, trace, library, factory, factory2, modules[i], Path::kCreateInstance2);
        runModule(platform, trace, library, factory, factory2, modules[i], Path::kCreateInstance);
        if (modules[i].subtype == 1) refuseCreation(platform, trace, library, factory, modules[i]);
    }
    // An identifier nobody registered.
    void* none = nullptr;
    join(label, sizeof label, library, "/createInstance of an unknown identifier");
    // An unregistered identifier, with no host, so the trace shows how the factory refuses it.
    trace.number(label, factory->createInstance(u"no such module", 0, nullptr, &none));

    // Released in the reverse order of acquisition, the root last.
    if (factory2 != nullptr) factory2->release();
    factory->release();
    root->release();
}

} // namespace scenario
