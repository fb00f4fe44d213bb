/*
 * Implements the out-of-line pin routines: attaching a pin to its module, storing an audio buffer,
 * and tracking streaming state, which inputs learn from host events and outputs announce to the
 * host, with the owner told of each change.
 */
#include "runtime/audio/mp_pins.h"

void MpPinBase::attach(MpBase* owner, int32_t pinId) {
    owner_ = owner;
    pinId_ = pinId;
    owner->addPin(pinId, this);
}

void MpAudioPinBase::setBuffer(float* buffer) {
    buffer_ = buffer;
}

void AudioInPin::preProcessEvent(const gmpi::MpEvent* e) {
    // Only streaming start and stop events count; isUpdated_ stays set until postProcessEvent
    // clears it for the same event.
    if (e->type != gmpi::kEventPinStreamingStart && e->type != gmpi::kEventPinStreamingStop) return;
    isUpdated_ = true;
    const bool streaming = e->type == gmpi::kEventPinStreamingStart;
    if (streaming != isStreaming_) {
        isStreaming_ = streaming;
        owner_->onStreamingChange(streaming);
    }
    // Fires on every stop event, even when the pin was already stopped.
    if (!isStreaming_) owner_->pinStoppedStreaming(kDirectionIn);
}

void AudioInPin::postProcessEvent(const gmpi::MpEvent* e) {
    if (e->type == gmpi::kEventPinStreamingStart || e->type == gmpi::kEventPinStreamingStop)
        isUpdated_ = false;
}

void AudioOutPin::setStreaming(bool isStreaming, int32_t time) {
    if (time == -1) time = owner_->getBlockPosition();
    if (isStreaming != isStreaming_) {
        isStreaming_ = isStreaming;
        owner_->onStreamingChange(isStreaming);
    }
    if (!isStreaming_) owner_->pinStoppedStreaming(kDirectionOut);
    // The host is told even when the state did not change.
    owner_->getHost()->setPinStreaming(time, pinId_, isStreaming_);
}
