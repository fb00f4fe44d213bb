/*
 * Holds the host side of one audio module and the engine state its instances share: AudioEngine
 * keeps named shared memory blocks, AudioModuleHost answers the module's calls back to the host,
 * and AudioInstance owns the module's pin buffers and event queue. A caller attaches a module,
 * adds audio pins, opens it, queues events and then calls runBlock per block. Values and streaming
 * changes the module reports are tagged with the instance's current block, kept as records when
 * keepRecords is set, and passed to the onValue and onStreaming callbacks when those are set.
 * runBlock turns the queue into a linked MpEvent chain for process, or skips the block while the
 * module sleeps with nothing queued.
 */
#include "host/audio_instance.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/host_error.h"
#include "runtime/audio/reserve_written.h"

namespace pqhost {

void* AudioEngine::sharedBlock(const std::u16string& name, int32_t size, bool& needInitialise) {
    auto it = shared_.find(name);
    // The first caller of a name creates the block and is told to initialise it. For example, a
    // first call asking for 16 bytes gets a fresh block; a later call asking for 8 gets the same
    // pointer with needInitialise false, and a later call asking for 32 gets null.
    needInitialise = it == shared_.end();
    // Blocks never move: earlier callers keep their pointer. A later caller asking for more
    // than the block holds gets none.
    if (needInitialise) it = shared_.emplace(name, std::vector<std::byte>(size_t(std::max(size, 1)))).first;
    if (it->second.size() < size_t(std::max(size, 0))) return nullptr;
    return it->second.data();
}

float PinValueRecord::asFloat() const {
    float v = 0;
    // Copies at most four bytes, so a short record fills only its leading bytes and an empty
    // record gives 0.
    std::memcpy(&v, bytes.data(), std::min<size_t>(4, bytes.size()));
    return v;
}
int32_t PinValueRecord::asInt() const {
    int32_t v = 0;
    std::memcpy(&v, bytes.data(), std::min<size_t>(4, bytes.size()));
    return v;
}

int32_t AudioModuleHost::queryInterface(const gmpi::Guid& iid, void** out) {
    const bool offered = pq::isOneOf(iid, {gmpi::MP_IID_AUDIO_HOST, gmpi::MP_IID_UNKNOWN});
    // Only the audio-host and unknown ids are offered; any other id hands answerQuery a null
    // pointer.
    return pq::answerQuery(out, offered ? static_cast<gmpi::IMpAudioHost*>(this) : nullptr);
}

int32_t AudioModuleHost::setPin(int32_t time, int32_t pinId, int32_t size, const void* data) {
    const bool some = size > 0 && data != nullptr;
    // The view points at the module's own bytes, not a copy; a null pointer or a size of zero or
    // less is reported as no data with size 0.
    const PinValueView view{owner_.currentBlock_, time, pinId,
                            some ? static_cast<const uint8_t*>(data) : nullptr, some ? size : 0};
    // Only a kept record copies the value: routing reads it where the module holds it.
    if (owner_.keepRecords) {
        PinValueRecord record{view.block, time, pinId, {}};
        if (some) record.bytes.assign(view.data, view.data + size);
        owner_.values.push_back(std::move(record));
    }
    if (owner_.onValue) owner_.onValue(view);
    return gmpi::kMpOk;
}

int32_t AudioModuleHost::setPinStreaming(int32_t time, int32_t pinId, bool streaming) {
    const StreamingRecord record{owner_.currentBlock_, time, pinId, streaming};
    if (owner_.keepRecords) owner_.streaming.push_back(record);
    if (owner_.onStreaming) owner_.onStreaming(record);
    return gmpi::kMpOk;
}

int32_t AudioModuleHost::sleep() {
    // runBlock skips blocks while this stays set and nothing is queued; the next block that does
    // run clears it.
    owner_.sleeping_ = true;
    ++owner_.sleepCalls_;
    return gmpi::kMpOk;
}

int32_t AudioModuleHost::getBlockSize(int32_t* size) {
    if (size == nullptr) return gmpi::kMpFail;
    *size = owner_.engine_.blockSize();
    return gmpi::kMpOk;
}

int32_t AudioModuleHost::getSampleRate(float* rate) {
    if (rate == nullptr) return gmpi::kMpFail;
    *rate = owner_.engine_.sampleRate();
    return gmpi::kMpOk;
}

int32_t AudioModuleHost::getHandle(int32_t* handle) {
    if (handle == nullptr) return gmpi::kMpFail;
    *handle = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&owner_) & 0x7FFFFFFF);
    return gmpi::kMpOk;
}

int32_t AudioModuleHost::allocateSharedMemory(const char16_t* name, void** block, float, int32_t size,
                                              int32_t* needInitialise) {
    // A null out-pointer or name, or a negative size, fails before the engine is asked; a block
    // too small for the request fails through the null it returns.
    if (block == nullptr || needInitialise == nullptr || name == nullptr || size < 0) return gmpi::kMpFail;
    bool fresh = false;
    *block = owner_.engine_.sharedBlock(name, size, fresh);
    *needInitialise = fresh ? 1 : 0;
    return *block != nullptr ? gmpi::kMpOk : gmpi::kMpFail;
}

AudioInstance::AudioInstance(AudioEngine& engine, std::string name)
    : engine_(engine), name_(std::move(name)), host_(*this) {}

AudioInstance::~AudioInstance() {
    if (plugin2_) plugin2_->release();
    if (plugin1_) plugin1_->release();
    if (module_) module_->release();
}

void AudioInstance::attach(gmpi::IMpUnknown* module, bool hostGiven) {
    if (module == nullptr) throw HostError("module '" + name_ + "': no object to attach");
    // Stored before the interface checks, so a module rejected below is still released by the
    // destructor.
    module_ = module;
    void* found = nullptr;
    if (module->queryInterface(gmpi::MP_IID_PLUGIN2, &found) == gmpi::kMpOk && found != nullptr) {
        plugin2_ = static_cast<gmpi::IMpPlugin2*>(found);
        // A module given the host at creation is not given it again.
        if (!hostGiven) plugin2_->setHost(&host_);
    } else if (module->queryInterface(gmpi::MP_IID_PLUGIN, &found) == gmpi::kMpOk && found != nullptr) {
        plugin1_ = static_cast<gmpi::IMpPlugin*>(found);
    } else {
        throw HostError("module '" + name_ + "' is not an audio module");
    }
}

int32_t AudioInstance::setBufferResult(int32_t pinId, float* buffer) {
    // Needs a prior attach: it uses whichever plugin interface attach found.
    return plugin2_ ? plugin2_->setBuffer(pinId, buffer) : plugin1_->setBuffer(pinId, buffer);
}

float* AudioInstance::addAudioPin(int32_t pinId) {
    auto& buffer = buffers_[pinId];
    // The buffer holds one engine block of zeros; the returned pointer lets the caller fill input
    // pins.
    buffer.assign(size_t(engine_.blockSize()), 0.0f);
    setBufferResult(pinId, buffer.data());
    return buffer.data();
}

float* AudioInstance::buffer(int32_t pinId) {
    const auto it = buffers_.find(pinId);
    return it == buffers_.end() ? nullptr : it->second.data();
}

int32_t AudioInstance::open() {
    return plugin2_ ? plugin2_->open() : plugin1_->open();
}

void AudioInstance::reserveEvents(size_t events, size_t bytes) {
    events = std::max(events, pending_.size());
    bytes = std::max(bytes, pendingBytes_.size());
    pq::reserveWritten(pending_, events);
    pq::reserveWritten(inFlight_, events);
    pq::reserveWritten(eventStorage_, events);
    pq::reserveWritten(pendingBytes_, bytes);
    pq::reserveWritten(inFlightBytes_, bytes);
    // From here on queueEvent drops an event instead of growing a list past its reserved capacity.
    fixedRoom_ = true;
}

bool AudioInstance::queueEvent(int32_t time, int32_t type, int32_t pinId, const void* data, int32_t size) {
    const size_t count = data != nullptr && size > 0 ? size_t(size) : 0;
    if (fixedRoom_ &&
        (pending_.size() == pending_.capacity() || pendingBytes_.capacity() - pendingBytes_.size() < count)) {
        ++droppedEvents_;
        return false;
    }
    const Pending event{time, type, pinId, int32_t(count), pendingBytes_.size()};
    if (count > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        pendingBytes_.insert(pendingBytes_.end(), bytes, bytes + count);
    }
    // upper_bound keeps the queue sorted by time, with equal times in queue order: with queued
    // times 0, 5, 5 a new event at 5 goes after both.
    const auto at = std::upper_bound(pending_.begin(), pending_.end(), time,
                                     [](int32_t t, const Pending& p) { return t < p.time; });
    pending_.insert(at, event);
    return true;
}

void AudioInstance::processRaw(int32_t count, const gmpi::MpEvent* events) {
    if (plugin2_)
        plugin2_->process(count, events);
    else
        plugin1_->process(count, events);
}

bool AudioInstance::runBlock(int32_t count) {
    // A negative count means one engine block.
    if (count < 0) count = engine_.blockSize();
    const int64_t block = currentBlock_;
    if (sleeping_ && pending_.empty()) {
        ++blocksSlept_;
        ++currentBlock_;
        return false;
    }
    sleeping_ = false;
    // Values routed to this module while it runs go to the next block. The two lists trade
    // places every block, so both keep their room.
    std::vector<Pending>& events = inFlight_;
    events.clear();
    // Events queued while process runs land in the emptied pending lists, so inFlightBytes_, which
    // extraData points into, stays unchanged until the next runBlock.
    events.swap(pending_);
    inFlightBytes_.clear();
    inFlightBytes_.swap(pendingBytes_);
    eventStorage_.assign(events.size(), gmpi::MpEvent{});
    for (size_t i = 0; i < events.size(); ++i) {
        gmpi::MpEvent& e = eventStorage_[i];
        const Pending& p = events[i];
        const uint8_t* bytes = inFlightBytes_.data() + p.offset;
        // Every event lies inside the block: a value sent late in a longer block, or at a
        // time before it, arrives at the nearest sample this block has (the order stays).
        e.time = std::clamp(p.time, 0, std::max(count - 1, 0));
        e.type = p.type;
        e.pinId = p.pinId;
        e.size = p.size;
        // Payloads that fit in the event's inline data are copied there; larger ones are passed by
        // pointer.
        if (size_t(p.size) <= sizeof(e.data)) {
            if (p.size > 0) std::memcpy(e.data, bytes, size_t(p.size));
            e.extraData = nullptr;
        } else {
            e.extraData = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
        }
        e.next = i + 1 < events.size() ? &eventStorage_[i + 1] : nullptr;
    }
    // With nothing queued the module receives a null event list rather than an empty chain.
    processRaw(count, eventStorage_.empty() ? nullptr : eventStorage_.data());
    ++blocksRun_;
    // currentBlock_ advances only after process, so values and streaming changes the module
    // reports during process carry this block's number.
    currentBlock_ = block + 1;
    return true;
}

} // namespace pqhost
