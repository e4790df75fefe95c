/*
 * Checks how a version number is read out of a dynamic library, by comparing both the returned
 * number and the exact text printed on the way. Most inputs are small Mach-O images assembled in
 * memory, some cut short or given false counts, then written to a temporary file and read back
 * through the C-style function. The library from the build and the test's own executable cover the
 * ELF side. The last test covers the packed version word itself: how it is rendered and how it is
 * ordered.
 */
#include "tavit/app/utils/DylibUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "MachOFixture.h"
#include "tavit/app/utils/DylibVersion.h"
#include "tavit/config/Deployment.h"

namespace tavit::app::utils {
namespace {

namespace fs = std::filesystem;
using namespace testing;

struct Reading {
    // Wider than the 32-bit version word, so that -1 can mean failure without colliding with a
    // version such as 0xFFFFFFFF.
    std::int64_t result;
    std::string printed;
};

// Captures standard output around the call, since the reader explains itself by printing and
// returns nothing but a number.
Reading readVersion(const fs::path& path) {
    ::testing::internal::CaptureStdout();
    const std::int64_t result = DylibUtil_getVersion(path.c_str());
    return {result, ::testing::internal::GetCapturedStdout()};
}

class DylibUtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string of our
        // own.
        std::string pattern = (fs::temp_directory_path() / "dylibutil-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the bytes over the same file each time, so one case leaves nothing behind for the
    // next.
    Reading readBytes(const std::string& bytes) {
        const fs::path path = dir_ / "libTavitAddin.dylib";
        writeFile(path, bytes);
        return readVersion(path);
    }

    fs::path dir_;
};

// Puts a 64-bit Mach-O header of eight little-endian words, 32 bytes, before the given commands.
// The command count is free to disagree with what follows, and the word for the commands' total
// size stays 0.
std::string withLoadCommands(std::uint32_t ncmds, const std::string& commands) {
    std::string out;
    for (std::uint32_t field : {0xFEEDFACFu, kX86_64, 3u, 6u, ncmds, 0u, 0u, 0u}) {
        putLittle(out, field);
    }
    return out + commands;
}

TEST_F(DylibUtilTest, ReadsTheStampOrSaysWhyNot) {
    // The major number takes the upper 16 bits and the other two take 8 bits each, so 1.14.1 is
    // 0x00010E01. The two versions differ so that the result tells which slice was read.
    constexpr auto v1141 = packedVersion(1, 14, 1);
    constexpr auto v200 = packedVersion(2, 0, 0);
    const std::string thin = ThinImage{.version = v1141}.bytes();
    const std::string arm = ThinImage{.version = v200}.bytes();
    const std::string fatTwo = fatImage({{kX86_64, thin}, {kArm64, arm}});
    // Only the first slice carries 1.14.1 and the other six carry 2.0.0, so the expected result
    // proves that the first is used even when the count exceeds the reader's table.
    std::vector<FatSlice> seven(7, FatSlice{kArm64, arm});
    seven[0] = {kX86_64, thin};
    // One record in a file that claims a thousand: only what fits the reader's table of six is read, so
    // the count is reported and the first slice used, instead of reading on into the slice and past the end.
    const std::string claimsMany = fatImage({{kX86_64, thin}}, 1000);

    std::string zeroSizedCommand;
    putLittle(zeroSizedCommand, 0x19);
    putLittle(zeroSizedCommand, 0);

    const std::string notFat = "File is not a fat file.\n";
    // The cuts follow the file layout. 8 + 20 + 7 keeps the universal header, one whole record and
    // 7 bytes of the next, so position 1 fails. 32 + 72 + 8 + 10 keeps the header, the first
    // command and 18 bytes of the identification command, whose type and size can be read but not
    // its body. 0x1000 + 20 ends inside the header of the first slice.
    const struct Case {
        const char* name;
        std::string bytes;
        std::int64_t result;
        // Unknown magic numbers are printed as read in little-endian order: the bytes FE ED FA CF
        // come out as 0xcffaedfe, and the universal magic CA FE BA BE as 0xbebafeca. A universal
        // file with no records ends up in that error without the "not a fat file" line.
        std::string printed;
    } cases[] = {
        {"thin 64-bit library", thin, v1141, notFat},
        {"thin 32-bit library", ThinImage{.version = v200, .magic = 0xFEEDFACE}.bytes(), v200, notFat},
        {"universal, x86_64 first", fatTwo, v1141,
         "Library contains 2 architectures. Getting the version form the first one from offset "
         "0x00001000.\n"},
        {"universal, arm64 first", fatImage({{kArm64, arm}, {kX86_64, thin}}), v200,
         "Library contains 2 architectures. Getting the version form the first one from offset "
         "0x00001000.\n"},
        {"seven architectures", fatImage(seven), v1141,
         "Library contains 7 architectures. Getting the version form the first one from offset "
         "0x00001000.\n"},
        {"claims more records than it has", claimsMany, v1141,
         "Library contains 1000 architectures. Getting the version form the first one from offset "
         "0x00001000.\n"},
        {"records cut after the first", fatTwo.substr(0, 8 + 20 + 7), -1,
         "Error: Unable to read architecture at position 1.\n"},
        {"universal without records", fatImage({}) + thin, -1, "Error: Unknown Mach-O header. 0xbebafeca\n"},
        {"under 8 bytes", "\xCF\xFA\xED", -1, "Error: Unable to read Mach-O Fat header from the file.\n"},
        {"executable", ThinImage{.fileType = 2}.bytes(), -1,
         notFat + "Error: The loaded Mach object is not a valid dynamic library.\n"},
        {"bundle", ThinImage{.fileType = 8}.bytes(), -1,
         notFat + "Error: The loaded Mach object is not a valid dynamic library.\n"},
        {"byte-swapped header", std::string("\xFE\xED\xFA\xCF") + thin.substr(4), -1,
         notFat + "Error: Unknown Mach-O header. 0xcffaedfe\n"},
        {"slice beyond the end", fatTwo.substr(0, 0x1000 + 20), -1,
         "Library contains 2 architectures. Getting the version form the first one from offset 0x00001000.\n"
         "Error: Unable to read Mach-O header from the file.\n"},
        {"no identification command", ThinImage{.withIdCommand = false}.bytes(), -1, notFat},
        {"no load commands", withLoadCommands(0, ""), -1, notFat},
        {"identification command cut", thin.substr(0, 32 + 72 + 8 + 10), -1,
         notFat + "Error: Unable to read the entire LC_ID_DYLIB load command.\n"},
        {"fewer commands than counted", withLoadCommands(5, thin.substr(32, 72)), -1,
         notFat + "Error: Unable to read load command at position 1.\n"},
        // A size below the header's own 8 bytes moves on, never back: the walk ends at the end of the file
        // instead of reading the same command four billion times.
        {"command size 0", withLoadCommands(0xFFFFFFFF, zeroSizedCommand + thin.substr(32)), -1,
         notFat + "Error: Unable to read load command at position 1.\n"},
    };
    for (const Case& c : cases) {
        const Reading reading = readBytes(c.bytes);
        EXPECT_EQ(reading.result, c.result) << c.name;
        EXPECT_EQ(reading.printed, c.printed) << c.name;
    }

    const Reading missing = readVersion(dir_ / "absent.dylib");
    EXPECT_EQ(missing.result, -1);
    EXPECT_EQ(missing.printed, "Error: Unable to open dynamic library file.\n");
    ::testing::internal::CaptureStdout();
    // A null path is answered like a file that cannot be opened.
    EXPECT_EQ(DylibUtil_getVersion(nullptr), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: Unable to open dynamic library file.\n");
}

// In one read: the built library is tens of megabytes, hundreds in a sanitizer build.
std::string fileBytes(const fs::path& path) {
    // The string gets its full size first, because read fills existing memory and does not grow
    // it.
    std::string bytes(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

TEST_F(DylibUtilTest, TheBuiltLibraryCarriesItsMarketingVersion) {
    const Reading built = readVersion(TAVIT_ADDIN_LIBRARY_PATH);
    EXPECT_EQ(built.printed, "File is not a fat file.\n");
    // Has to hold before the cast below, which would turn -1 into 0xFFFFFFFF and render it as
    // 65535.255.255.
    ASSERT_GE(built.result, 0);
    EXPECT_EQ(DylibVersion{static_cast<std::uint32_t>(built.result)}.description(),
              config::kAddinMarketingVersion);

    // An ELF library without the note has no version, as a Mach-O library without its command.
    const Reading noNote = readVersion("/proc/self/exe");
    EXPECT_EQ(noNote.result, -1);
    EXPECT_EQ(noNote.printed, "File is not a fat file.\n");

    std::string executable = fileBytes(TAVIT_ADDIN_LIBRARY_PATH);
    // The type field follows the 16 identification bytes, and in a little-endian file its low byte
    // comes first. A shared library has 3 there, so this single byte turns it into an executable.
    executable[16] = 2;  // e_type ET_EXEC
    EXPECT_EQ(readBytes(executable).printed,
              "File is not a fat file.\nError: The loaded ELF object is not a valid dynamic library.\n");
    // 40 bytes keep the ELF magic but fall short of the 64-byte header of a 64-bit file.
    EXPECT_EQ(readBytes(fileBytes(TAVIT_ADDIN_LIBRARY_PATH).substr(0, 40)).printed,
              "File is not a fat file.\nError: Unable to read ELF header from the file.\n");
}

TEST(DylibVersionTest, RendersAndOrdersThePackedWord) {
    EXPECT_EQ(DylibVersion{packedVersion(1, 14, 1)}.description(), "1.14.1");
    EXPECT_EQ(DylibVersion{packedVersion(14, 1, 0)}.description(), "14.1.0");
    EXPECT_EQ(DylibVersion{0xFFFFFFFF}.description(), "65535.255.255");
    EXPECT_EQ(DylibVersion{0}.description(), "0.0.0");
    EXPECT_GT(DylibVersion{packedVersion(2, 0, 0)}, DylibVersion{packedVersion(1, 255, 255)});
    // Compared as numbers, 0x00010900 is below 0x00010E00; compared as text, "1.9.0" would come
    // after "1.14.0".
    EXPECT_LT(DylibVersion{packedVersion(1, 9, 0)}, DylibVersion{packedVersion(1, 14, 0)});
    EXPECT_EQ(DylibVersion{packedVersion(1, 2, 3)}, DylibVersion{0x00010203});
}

}  // namespace
}  // namespace tavit::app::utils
