#include "app/window_launcher.h"

#include "app/served_folder.h"
#include "app/servers_for_window.h"
#include "app/window/window_entry.h"

#include <dlfcn.h>
#include <string>

namespace dualserv {
namespace {

TDualservRunWindow LoadWindowModule() {
    const std::string module = (ProgramFolder() / DUALSERV_WINDOW_MODULE).string();
    // Never closed: the program ends soon after the window, and Qt's statics are left to the
    // exit handlers.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw EWindowModuleError(std::string("cannot load the window module: ") + ::dlerror());
    void* entry = ::dlsym(handle, RunWindowSymbol);
    if (entry == nullptr)
        throw EWindowModuleError(std::string("the window module has no entry point: ") +
                                 ::dlerror());
    return reinterpret_cast<TDualservRunWindow>(entry);
}

} // namespace

int RunWithWindow(const TDualservSettings& settings, int& argc, char** argv) {
    const TDualservRunWindow runWindow = LoadWindowModule();
    TServersForWindow servers(settings);
    return runWindow(&argc, argv, &servers);
}

} // namespace dualserv
