// No exception leaves an operation the host calls. [any thread]
//
// The boundary answers with result codes only. On Windows the rule is a matter of life: a
// g++ exception reaching a frame of a host built with MSVC is a foreign SEH code there, and
// the process ends. Inside a library, throwing and catching is fine.
//
// How the runtime keeps the rule for every module without each module repeating it: the
// factory never hands the host a module class itself but pq::Guarded<Module>, a final class
// derived from it whose host-facing slots run the module's own in pq::guarded and answer
// kMpFail for anything thrown. Each runtime base names the guard of its slot set
// (`template <class M> using Guarded = ...`); the most derived base's name wins, so a module
// gets the guard of the base it stands on. Modules override the slots as they always did.
// The factory's own operations and MP_GetFactory catch on their own (mp_factory.cpp).
#pragma once

#include <cstdint>

#include "runtime/boundary/mp_abi.h"

namespace pq {

// Runs `operation` (answering int32_t) and answers its result, or kMpFail when it throws.
template <class Operation> int32_t guarded(Operation&& operation) noexcept {
    try {
        return operation();
    } catch (...) {
        return gmpi::kMpFail;
    }
}

// The class the factory creates for `Module`: its base's guard around it.
template <class Module> using Guarded = typename Module::template Guarded<Module>;

} // namespace pq

// Declares the override of slot `name` in a guard deriving from `Base`: runs Base::name in
// pq::guarded. PQ_GUARD_SLOT(Base, process, (int32_t count, const gmpi::MpEvent* events),
// (count, events)).
#define PQ_GUARD_SLOT(Base, name, parameters, arguments)                                                     \
    int32_t name parameters override {                                                                       \
        return pq::guarded([&]() -> int32_t { return Base::name arguments; });                               \
    }
