// A base for test modules that stand in for the envelope: the envelope's pins (ten audio inputs,
// the audio output at 10, the voice reset at 11), attached as the envelope attaches them, so a
// host that knows the envelope's description can drive a faulty module in its place. A derived
// module describes itself with Envelope3::kPins and sets its own block routine.
#pragma once

#include "runtime/audio/mp_base.h"
#include "runtime/audio/mp_pins.h"

class EnvelopeShapedModule : public MpBase {
public:
    EnvelopeShapedModule() {
        for (int32_t i = 0; i < 10; ++i)
            inputs_[size_t(i)].attach(this, i);
        output_.attach(this, 10);
        voiceReset_.attach(this, 11);
    }

protected:
    AudioInPin inputs_[10];
    AudioOutPin output_;
    FloatInPin voiceReset_;
};
