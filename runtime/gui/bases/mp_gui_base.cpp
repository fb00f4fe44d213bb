/*
 * Implements the legacy GUI base's interface answer, its host hand-over and its outgoing pin
 * values. Both editions' host entry points share one query routine, so they succeed and fail in
 * the same way.
 */
#include "runtime/gui/bases/mp_gui_base.h"

int32_t MpGuiBase_base::queryInterface(const gmpi::Guid& iid, void** out) {
    const bool offered = pq::isOneOf(iid, {gmpi::MP_IID_GUI_PLUGIN, gmpi::MP_IID_UNKNOWN});
    return pq::answerQuery(out, offered ? static_cast<gmpi::IMpUserInterface*>(this) : nullptr);
}

namespace {
// host is a reference to the module's member, so a found host is stored directly and a failed
// query leaves null in it.
int32_t queryGuiHost(gmpi::IMpUnknown* hostObject, gmpi::IMpGuiHost*& host) {
    int32_t result = gmpi::kMpNoSupport;
    if (hostObject != nullptr) {
        void* found = nullptr;
        result = hostObject->queryInterface(gmpi::MP_IID_UI_HOST, &found);
        host = static_cast<gmpi::IMpGuiHost*>(found);
    }
    // Throwing, rather than returning a code, is what makes creation fail when the host lacks
    // IMpGuiHost.
    if (host == nullptr) throw "host Interfaces not supported";
    return result;
}
} // namespace

#if PQ_EDITION_EARLIER
int32_t MpGuiBase_base::attachHost(gmpi::IMpUnknown* hostObject) {
    return queryGuiHost(hostObject, host);
}
#else
int32_t MpGuiBase_base::setHost(gmpi::IMpUnknown* hostObject) {
    return queryGuiHost(hostObject, host);
}
#endif

int32_t MpGuiBase_base::setPin(int32_t pinId, int32_t size, const void* data, int32_t tag) {
    if (host == nullptr) return gmpi::kMpFail;
    return host->setPin(pinId, size, data, tag);
}

int32_t MpGuiBase::release() {
    return pq::releaseReference(refCount, this);
}
