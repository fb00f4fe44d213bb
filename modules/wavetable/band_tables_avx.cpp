// The band-table builder's steps in 256-bit vectors. This unit alone is built for processors
// with AVX (and without contraction into fused multiply-adds, so that every lane rounds as the
// baseline build does); the builder calls it only where the processor has AVX.
#include "modules/wavetable/band_tables_steps.h"

namespace pq::bandsteps {

const StepTable& avxSteps() {
    static constexpr StepTable steps = stepsOf<V4>();
    return steps;
}

} // namespace pq::bandsteps
