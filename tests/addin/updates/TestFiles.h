// Whole files and the fixed identities the updater's tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace tavit::addin::updates::testing {

inline constexpr const char* kTeam = "OURTEAM123";
inline constexpr const char* kRunningIdentity = "identity-running";

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole file becomes bytes; its folder is made first.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    if (!path.parent_path().empty())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tavit::addin::updates::testing
