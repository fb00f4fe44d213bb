// The interface through which the audio module base (MpBase) reaches its pins: the events of
// an instant, block buffers, datatype and direction, and the announcement at graph start. The
// pin types (mp_pins.h) derive from it; MpBase knows its pins only through it. [audio thread]
#pragma once

#include <cstdint>

#include "runtime/boundary/mp_abi.h"

class MpBase;

class MpPinBase {
public:
    MpPinBase() = default;
    MpPinBase(const MpPinBase&) = delete;
    MpPinBase& operator=(const MpPinBase&) = delete;
    virtual ~MpPinBase() = default;

    virtual void setBuffer(float* buffer) = 0;
    virtual void preProcessEvent(const gmpi::MpEvent*) {}
    virtual void processEvent(const gmpi::MpEvent*) {}
    virtual void postProcessEvent(const gmpi::MpEvent*) {}
    virtual int32_t getDatatype() const = 0;
    virtual int32_t getDirection() const = 0;
    virtual void sendPinUpdate() = 0;

    // Audio pins: whether the host has handed the block buffer.
    virtual bool hasBuffer() const { return false; }

    // Makes this the owner's pin `pinId` (mp_pins.cpp). No pin of this system has an event
    // routine.
    void attach(MpBase* owner, int32_t pinId);
    int32_t getPinId() const { return pinId_; }

protected:
    int32_t pinId_ = -1;
    MpBase* owner_ = nullptr;
};
