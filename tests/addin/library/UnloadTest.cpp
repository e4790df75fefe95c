// PowerPoint unloads the add-in library after the disconnection. Should it unload the library without
// one, the library's static objects go in an order that C++ leaves open: their destructors must neither
// call into PowerPoint nor write a log line. The references they held go with PowerPoint.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "tavit/standins/powerpoint/HostRecords.h"
#include "tavit/standins/powerpoint/OleRoutines.h"
#include "tavit/standins/powerpoint/PowerPoint.h"

namespace tavit::standins::powerpoint {
namespace {

// What the process writes to standard error while `run` runs.
template <typename Run>
std::string StandardErrorOf(Run run) {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    std::FILE* capture = std::tmpfile();
    ::dup2(::fileno(capture), STDERR_FILENO);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture))
        text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

template <typename Fn>
Fn Export(void* library, const char* name) {
    return reinterpret_cast<Fn>(::dlsym(library, name));
}

TEST(AddinUnloadTest, UnloadingWithoutDisconnectionNeitherCallsPowerPointNorLogs) {
    // Read by the library's log when it loads: every line, mirrored to standard error.
    ::setenv("TAVIT_OS_LOG_LEVEL", "debug", 1);
    ::setenv("TAVIT_OS_LOG_STDERR", "1", 1);
    auto app = Make<Application>();
    auto ribbon = Make<DispatchObject>("RibbonUI");
    auto deck = app->presentations().Add("/Users/p/Deck.pptx");

    void* library = ::dlopen(TAVIT_ADDIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Connect = HRESULT (*)(IUnknown*, host::HostInfoResult*);
    using Hold = HRESULT (*)(IUnknown*);
    using Register = HRESULT (*)(IUnknown*, std::uint64_t*);
    host::HostInfoResult info{};
    ASSERT_EQ(Export<Connect>(library, "Bridge_OnConnectionNative")(app->unknown(), &info), S_OK);
    for (char* text : {info.name, info.version, info.build})
        std::free(text);
    ASSERT_EQ(Export<Hold>(library, "Bridge_Ribbon_OnLoadNative")(ribbon->unknown()), S_OK);
    std::uint64_t id = 0;
    ASSERT_EQ(Export<Register>(library, "Bridge_OnPresentationOpenNative")(deck->unknown(), &id), S_OK);
    DispatchObject* const held[] = {app.get(), ribbon.get(), deck.get()};
    ULONG counts[std::size(held)];
    for (std::size_t i = 0; i < std::size(held); ++i) {
        counts[i] = held[i]->RefCount();
        held[i]->ClearCallLog();
    }

    const std::string logged = StandardErrorOf([&] { EXPECT_EQ(::dlclose(library), 0); });
    EXPECT_EQ(::dlopen(TAVIT_ADDIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    EXPECT_EQ(logged, "");
    for (std::size_t i = 0; i < std::size(held); ++i) {
        SCOPED_TRACE(held[i]->className());
        EXPECT_TRUE(held[i]->calls().empty());
        EXPECT_TRUE(held[i]->nameLookups().empty());
        EXPECT_EQ(held[i]->RefCount(), counts[i]) << "a reference was released";
    }

    // PowerPoint's objects go with PowerPoint: it takes back the references the unloaded library held.
    for (DispatchObject* object : held)
        object->Release();
}

}  // namespace
}  // namespace tavit::standins::powerpoint
