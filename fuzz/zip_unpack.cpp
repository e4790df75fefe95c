// Update package unpacking: an arbitrary archive unpacked into a work folder inside a sandbox folder. It
// fails only with a ZipError (the file system's errors among them), and whatever it made lies inside the work
// folder: nothing beside it in the sandbox, and no link there points out of it.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "tavit/zip/ZipArchive.h"

namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tavit::platform::zip::ZipArchive;
    const fs::path sandbox = tavit::fuzz::scratchFolder() / "sandbox";
    const fs::path archive = tavit::fuzz::scratchFolder() / "package.zip";
    const fs::path work = sandbox / "work" / "extracted";
    fs::remove_all(sandbox);
    fs::create_directories(sandbox / "work");
    std::ofstream(archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    // Any failure is a refusal: what matters is what was written before it.
    if (auto opened = ZipArchive::open_for_reading(archive))
        static_cast<void>(opened->unpack(work));

    for (const auto& entry : fs::recursive_directory_iterator(sandbox)) {
        const fs::path& path = entry.path();
        if (path == sandbox / "work")
            continue;
        FUZZ_CHECK(path == work || inside(path, work), "an entry was written outside the work folder");
        if (entry.is_symlink()) {
            const fs::path target = fs::read_symlink(path);
            FUZZ_CHECK(!target.is_absolute() && (inside(path.parent_path() / target, work) ||
                                                 (path.parent_path() / target).lexically_normal() == work),
                       "a link points outside the work folder");
        }
    }
    return 0;
}
