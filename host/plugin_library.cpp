/*
 * Opens a module library the way a host does. It first checks that the path names a regular file,
 * then dlopens it with every symbol resolved at once and calls its exported MP_GetFactory. It asks
 * the returned object for the newer factory interface and falls back to the older one. The factory
 * reference lives as long as the object and is released before dlclose in the destructor. The
 * createInstance methods forward to that factory and cast the out pointer.
 */
#include "host/plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/host_error.h"
#include "runtime/boundary/utf8.h"

namespace pqhost {

std::string libraryLoadPath(const std::string& path) {
    // Without the "./" prefix, dlopen would search the system library path for a bare name; a name
    // with any slash is used as given.
    return path.find('/') == std::string::npos ? "./" + path : path;
}

std::string libraryFileProblem(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes; any failure other than
    // ENOENT reports the errno text.
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISREG(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) return "it is a directory";
    if (S_ISFIFO(info.st_mode)) return "it is a FIFO";
    if (S_ISCHR(info.st_mode)) return "it is a character device";
    if (S_ISBLK(info.st_mode)) return "it is a block device";
    if (S_ISSOCK(info.st_mode)) return "it is a socket";
    return "it is not a regular file";
}

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    const std::string problem = libraryFileProblem(path);
    if (!problem.empty()) throw HostError("cannot open library '" + path + "': " + problem);
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols out of the global namespace.
    handle_ = ::dlopen(libraryLoadPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        throw HostError("cannot load library '" + path + "': " + (why ? why : "unknown error"));
    }
    using GetFactory = int32_t (*)(void**);
    auto getFactory = reinterpret_cast<GetFactory>(::dlsym(handle_, "MP_GetFactory"));
    void* unknown = nullptr;
    // A missing symbol, a failing result and a null object all count as no module library; the
    // handle is closed here because the destructor does not run after a constructor throws.
    if (getFactory == nullptr || getFactory(&unknown) != gmpi::kMpOk || unknown == nullptr) {
        ::dlclose(handle_);
        throw HostError("'" + path + "' is not a module library: no usable MP_GetFactory");
    }
    auto* base = static_cast<gmpi::IMpUnknown*>(unknown);
    void* found = nullptr;
    if (base->queryInterface(gmpi::MP_IID_FACTORY2, &found) == gmpi::kMpOk && found != nullptr) {
        // Both pointers then name the same object, and the destructor releases it once, through
        // factory_.
        factory2_ = static_cast<gmpi::IMpFactory2*>(found);
        factory_ = factory2_;
    } else if (base->queryInterface(gmpi::MP_IID_FACTORY, &found) == gmpi::kMpOk && found != nullptr) {
        factory_ = static_cast<gmpi::IMpFactory*>(found);
    }
    // The reference from MP_GetFactory is given back; only the queried interface is kept.
    base->release();
    if (factory_ == nullptr) {
        ::dlclose(handle_);
        throw HostError("'" + path + "' is not a module library: its factory answers no factory interface");
    }
}

PluginLibrary::~PluginLibrary() {
    factory_->release();
    ::dlclose(handle_);
}

int32_t PluginLibrary::sdkVersion() const {
    int32_t version = 0;
    char16_t text[64] = {};
    // The text goes into a buffer that is thrown away; only the version number is answered.
    factory_->getSdkInformation(&version, 64, text);
    return version;
}

std::u16string PluginLibrary::sdkText() const {
    int32_t version = 0;
    char16_t text[256] = {};
    factory_->getSdkInformation(&version, 256, text);
    // Terminates the text in case the factory filled all 256 units without a terminator.
    text[255] = u'\0';
    return text;
}

int32_t PluginLibrary::createInstance(const std::u16string& id, int32_t subtype, gmpi::IMpUnknown* host,
                                      gmpi::IMpUnknown** out) const {
    void* object = nullptr;
    const int32_t result = factory_->createInstance(id.c_str(), subtype, host, &object);
    *out = static_cast<gmpi::IMpUnknown*>(object);
    return result;
}

int32_t PluginLibrary::createInstance2(const std::u16string& id, int32_t subtype,
                                       gmpi::IMpUnknown** out) const {
    *out = nullptr;
    if (factory2_ == nullptr) return gmpi::kMpNoSupport;
    void* object = nullptr;
    const int32_t result = factory2_->createInstance2(id.c_str(), subtype, &object);
    *out = static_cast<gmpi::IMpUnknown*>(object);
    return result;
}

} // namespace pqhost
