/*
 * Implements the audio module base. Pins register by id, and a count of audio pins without a
 * buffer stops process() from rendering. process() splits a block at event times: it renders each
 * stretch through the current routine, then dispatches the events of one instant in three passes.
 * Two routine slots hold the choice: saved_ is the module's chosen routine, and current_ is either
 * saved_ or the pre-sleep wrapper. The wrapper renders through saved_ until the sleep countdown
 * runs out, then asks the host to sleep.
 */
#include "runtime/audio/mp_base.h"

#include <algorithm>

#include "runtime/audio/mp_pin_base.h"

MpBase::MpBase() = default;

MpBase::~MpBase() {
    pins_.clear();
}

void MpBase::addPin(int32_t pinId, MpPinBase* pin) {
    // A duplicate id keeps the first pin and leaves the buffer count unchanged.
    if (!pins_.emplace(pinId, pin).second) return;
    if (pin->getDatatype() == gmpi::kDatatypeAudio) ++audioPinsWithoutBuffer_;
}

MpPinBase* MpBase::findPin(int32_t pinId) const {
    const auto it = pins_.find(pinId);
    return it == pins_.end() ? nullptr : it->second;
}

float MpBase::getSampleRate() const {
    // The default stays if the host does not write the rate.
    float rate = 44100.0f;
    host_->getSampleRate(&rate);
    return rate;
}

int32_t MpBase::setBuffer(int32_t pinId, float* buffer) {
    MpPinBase* pin = findPin(pinId);
    if (pin == nullptr) return gmpi::kMpFail;
    if (pin->getDatatype() == gmpi::kDatatypeAudio) {
        const bool had = pin->hasBuffer();
        // The count changes only when a pin moves between having and lacking a buffer. Clearing a
        // buffered pin adds one; swapping one buffer for another changes nothing.
        if (had != (buffer != nullptr)) audioPinsWithoutBuffer_ += had ? 1 : -1;
    }
    pin->setBuffer(buffer);
    return gmpi::kMpOk;
}

void MpBase::dispatchInstant(const gmpi::MpEvent* first, const gmpi::MpEvent* end) {
    bool valueOrStreaming = false;
    for (const gmpi::MpEvent* e = first; e != end; e = e->next) {
        if (e->type < gmpi::kEventPinSet || e->type > gmpi::kEventPinOther) continue;
        if (MpPinBase* pin = findPin(e->pinId)) {
            pin->preProcessEvent(e);
            // A kEventPinOther event alone does not trigger onSetPins().
            valueOrStreaming |= e->type != gmpi::kEventPinOther;
        }
    }
    for (const gmpi::MpEvent* e = first; e != end; e = e->next) {
        if (e->type >= gmpi::kEventPinSet && e->type <= gmpi::kEventPinOther) {
            if (MpPinBase* pin = findPin(e->pinId)) pin->processEvent(e);
        } else if (e->type == gmpi::kEventGraphStart) {
            onGraphStart();
        }
    }
    if (valueOrStreaming) onSetPins();
    for (const gmpi::MpEvent* e = first; e != end; e = e->next) {
        if (e->type < gmpi::kEventPinSet || e->type > gmpi::kEventPinOther) continue;
        if (MpPinBase* pin = findPin(e->pinId)) pin->postProcessEvent(e);
    }
}

// Events are expected in ascending time within the block. A time below the current position
// counts as the current position, and a time at or beyond the block's end ends the block
// without dispatching the event, so no routine ever runs past `count` samples.
int32_t MpBase::process(int32_t count, const gmpi::MpEvent* events) {
    if (count <= 0 || audioPinsWithoutBuffer_ != 0) return gmpi::kMpOk;
    blockPosition_ = 0;
    int32_t start = 0;
    const gmpi::MpEvent* e = events;
    while (e != nullptr) {
        // With count 64 and start 10, an event at time 5 is dispatched at 10 with no stretch
        // rendered. An event at time 70 becomes 64: the stretch up to the end is rendered, and the
        // event is dropped.
        const int32_t t = std::clamp(e->time, start, count);
        if (t > start) {
            // While this is false, the pre-sleep routine never calls the host's sleep in
            // mid-block.
            blockEndReached_ = false;
            callCurrent(start, t - start);
            blockEndReached_ = true;
            start = t;
        }
        if (t == count) return gmpi::kMpOk;
        blockPosition_ = t;
        const gmpi::MpEvent* end = e->next;
        // Every following event with a time at or before t joins this instant, including late or
        // out-of-order ones.
        while (end != nullptr && end->time <= t)
            end = end->next;
        dispatchInstant(e, end);
        e = end;
    }
    callCurrent(start, count - start);
    return gmpi::kMpOk;
}

void MpBase::setSubProcessRoutine(SubProcess routine) {
    // When the module is awake the new routine takes over at once; during pre-sleep only the saved
    // slot changes.
    if (current_ == saved_) current_ = routine;
    saved_ = routine;
}

void MpBase::onStreamingChange(bool isStreaming) {
    streamingPinCount_ += isStreaming ? 1 : -1;
    if (streamingPinCount_ != 0 && sleepMode_ != pq::SleepMode::Always)
        current_ = saved_;
    else
        current_ = &MpBase::subProcessPreSleep;
}

void MpBase::pinStoppedStreaming(int32_t direction) {
    if (direction == gmpi::kDirectionIn) {
        // An input only guarantees one more sample and never shortens a longer countdown.
        sleepCountdown_ = std::max(sleepCountdown_, int32_t{1});
    } else {
        // Every report re-arms the countdown, changed or not.
        int32_t blockSize = 0;
        host_->getBlockSize(&blockSize);
        sleepCountdown_ = blockSize;
    }
}

void MpBase::setSleep() {
    sleepMode_ = pq::SleepMode::Always;
    current_ = &MpBase::subProcessPreSleep;
}

void MpBase::subProcessPreSleep(int32_t offset, int32_t count) {
    for (;;) {
        const bool maySleep = (sleepMode_ == pq::SleepMode::Automatic && streamingPinCount_ == 0) ||
                              sleepMode_ == pq::SleepMode::Always;
        if (!maySleep) {
            current_ = saved_;
            // On waking, the rest of the stretch is rendered by the saved routine, which is now
            // current.
            if (count > 0) (this->*current_)(offset, count);
            return;
        }
        if (sleepCountdown_ <= 0) {
            // With countdown 10 and 32 samples at block end, 10 samples are rendered, then the
            // host sleeps and the other 22 are not rendered.
            if (blockEndReached_) {
                host_->sleep();
                return;
            }
            // A stretch that ends at another event is always processed whole.
            sleepCountdown_ = count;
        }
        if (count <= 0) return;
        const int32_t n = std::min(sleepCountdown_, count);
        sleepCountdown_ -= n;
        count -= n;
        (this->*saved_)(offset, n);
        offset += n;
    }
}

void MpBase::onGraphStart() {
    for (const auto& [id, pin] : pins_) {
        // Each output resends its value when the graph starts.
        if (pin->getDirection() == gmpi::kDirectionOut) pin->sendPinUpdate();
    }
}
