// tavit-powerpoint: the PowerPoint stand-in host. It builds an in-memory PowerPoint, exports the OLE
// Automation routines, loads the add-in library as PowerPoint loads it, and drives its exported
// functions, printing what it did.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tavit/standins/powerpoint/OleRoutines.h"
#include "tavit/standins/powerpoint/PowerPoint.h"

namespace ppt = tavit::standins::powerpoint;

namespace {

struct HostInfoResult {
    char* name;
    char* version;
    char* build;
};

using OnConnectionNative = HRESULT (*)(IUnknown*, HostInfoResult*);
using OnDisconnectionNative = HRESULT (*)();
using RibbonOnLoadNative = HRESULT (*)(IUnknown*);

std::string DefaultAddinPath(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0);
    return (self.parent_path().parent_path().parent_path() / "addin" / "libTavitAddin.dylib").string();
}

template <typename Fn>
Fn Lookup(void* library, const char* name) {
    auto fn = reinterpret_cast<Fn>(::dlsym(library, name));
    if (!fn) std::fprintf(stderr, "tavit-powerpoint: the add-in does not export %s\n", name);
    return fn;
}

void Usage() {
    std::printf(
        "usage: tavit-powerpoint [--addin PATH]\n"
        "  Loads the add-in library into an in-memory PowerPoint and drives it.\n"
        "  TAVIT_OS_LOG_LEVEL=debug|info|default|error and TAVIT_OS_LOG_STDERR=1 show the add-in's OS log.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string addinPath = DefaultAddinPath(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--addin") == 0 && i + 1 < argc) {
            addinPath = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }

    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what);
        if (!ok) ++failures;
    };

    const std::size_t bstrsAtStart = ppt::LiveBstrCount();
    {
        auto application = ppt::Make<ppt::Application>();
        auto presentation = application->presentations().Add("/Users/presenter/Documents/Quarterly Review.pptx");
        for (int i = 1; i <= 3; ++i) {
            auto slide = presentation->slides().Append();
            slide->shapes().Add("Title " + std::to_string(i), 40, 30, 880, 80);
        }
        auto ribbon = ppt::Make<ppt::DispatchObject>("RibbonUI");
        std::printf("PowerPoint stand-in: 1 presentation, %zu slides\n", presentation->slides().items().size());

        void* library = ::dlopen(addinPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "tavit-powerpoint: cannot load %s: %s\n", addinPath.c_str(), ::dlerror());
            return 1;
        }
        std::printf("Loaded %s\n", addinPath.c_str());

        auto onConnection = Lookup<OnConnectionNative>(library, "Bridge_OnConnectionNative");
        auto onRibbonLoad = Lookup<RibbonOnLoadNative>(library, "Bridge_Ribbon_OnLoadNative");
        auto onDisconnection = Lookup<OnDisconnectionNative>(library, "Bridge_OnDisconnectionNative");
        if (!onConnection || !onRibbonLoad || !onDisconnection) return 1;

        HostInfoResult info{};
        HRESULT hr = onConnection(application->unknown(), &info);
        std::printf("Bridge_OnConnectionNative -> 0x%08X\n", static_cast<unsigned>(hr));
        check(hr == S_OK, "the add-in bound the host routines and wrapped the application");
        if (hr == S_OK) {
            std::printf("  host: %s %s (build %s)\n", info.name, info.version, info.build);
            check(info.name && std::strcmp(info.name, "Microsoft PowerPoint") == 0, "host name read through Automation");
        }
        std::free(info.name);
        std::free(info.version);
        std::free(info.build);
        check(application->RefCount() == 2, "the add-in holds one reference on the application");

        hr = onRibbonLoad(ribbon->unknown());
        std::printf("Bridge_Ribbon_OnLoadNative -> 0x%08X\n", static_cast<unsigned>(hr));
        check(hr == S_OK && ribbon->RefCount() == 2, "the add-in holds one reference on the ribbon");

        hr = onDisconnection();
        std::printf("Bridge_OnDisconnectionNative -> 0x%08X\n", static_cast<unsigned>(hr));
        check(hr == S_OK, "disconnected");
        ::dlclose(library);

        check(application->RefCount() == 1 && ribbon->RefCount() == 1, "every reference the add-in took is back");
    }
    check(ppt::LiveBstrCount() == bstrsAtStart && ppt::InvalidBstrFreeCount() == 0,
          "every BSTR was freed exactly once");
    check(ppt::DispatchObject::LiveObjectCount() == 0, "no PowerPoint object leaked");
    std::printf(failures ? "%d check(s) failed\n" : "All checks passed\n", failures);
    return failures ? 1 : 0;
}
