#include "app/window_launcher.h"

#include "app/served_folder.h"
#include "app/servers_for_window.h"
#include "app/window/window_entry.h"

#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace dualserv {
namespace {

// Beside the program in the build tree; in lib/dualserv/ beside bin/ once installed.
std::filesystem::path WindowModulePath() {
    const std::filesystem::path beside = ProgramFolder() / DUALSERV_WINDOW_MODULE;
    const std::filesystem::path installed =
        ProgramFolder().parent_path() / "lib" / "dualserv" / DUALSERV_WINDOW_MODULE;
    std::error_code ignored;
    return !std::filesystem::exists(beside, ignored) && std::filesystem::exists(installed, ignored)
               ? installed
               : beside;
}

TDualservRunWindow LoadWindowModule() {
    const std::string module = WindowModulePath().string();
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

int RunWithWindow(const TDualservSettings& settings, const TCommandLine& commandLine, int& argc,
                  char** argv) {
    const TDualservRunWindow runWindow = LoadWindowModule();
    TServersForWindow servers(settings, commandLine.ConfigFile);
    return runWindow(&argc, argv, &servers);
}

} // namespace dualserv
