/*
 * Lists volumes by parsing the mount table and unmounts one by running the unmount program as a
 * child process. The table is read afresh on each call and nothing is remembered between calls, so
 * unmounting works from the path in the value it is handed. An unreadable table gives nothing,
 * while a failed unmount throws VolumeError.
 */
#include "tavit/volumes/Volumes.h"

#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tavit/async/SequenceCheck.h"
#include "tavit/workspace/ChildProcess.h"

namespace tavit::platform::volumes {

namespace fs = std::filesystem;

namespace {

// Loop devices carry attached disk images.
constexpr const char* kLoopMajor = "7";

// Nothing means unknown, not false: the device has no colon or its flag cannot be read. Device
// "8:16" is looked up under dev/block/8:16.
std::optional<bool> isEjectable(const fs::path& sysRoot, const std::string& device) {
    const auto colon = device.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string major = device.substr(0, colon);
    // Major 0 is no block device at all (memory and network file systems).
    if (major == "0")
        return false;
    if (major == kLoopMajor)
        return true;
    std::ifstream removable(sysRoot / "dev" / "block" / device / "removable");
    char flag = 0;
    // Reads one character past any white space, so "1\n" gives '1'.
    if (!(removable >> flag))
        return std::nullopt;
    return flag == '1';
}

}  // namespace

MountTableVolumes::MountTableVolumes(Options options) : options_(std::move(options)) {}

std::string MountTableVolumes::decode_mount_field(const std::string& field) {
    std::string decoded;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        // The bound keeps all three digits inside the field; a backslash without them is copied as
        // it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            // Each octal digit gives three bits: "\040" is 0 | 4 << 3 | 0 = 32, a space.
            decoded.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                                (field[i + 3] - '0')));
            // Stops on the last digit; the loop's own step moves past it.
            i += 3;
        } else {
            decoded.push_back(field[i]);
        }
    }
    return decoded;
}

std::optional<std::vector<MountedVolume>> MountTableVolumes::mounted_volumes() const {
    std::ifstream table(options_.mount_table);
    if (!table)
        return std::nullopt;
    const fs::path root = options_.volumes_root.lexically_normal();
    std::vector<MountedVolume> volumes;
    std::string line;
    while (std::getline(table, line)) {
        // "<id> <parent> <major:minor> <root> <mount point> ..."
        std::istringstream fields(line);
        std::string id, parent, device, mountRoot, mountPoint;
        // Split before decoding: a space in a mount point is still "\040" here, so the path stays
        // one field.
        if (!(fields >> id >> parent >> device >> mountRoot >> mountPoint))
            continue;
        const fs::path point = fs::path(decode_mount_field(mountPoint)).lexically_normal();
        // With the root /media, /media/disk passes, but /media/disk/inner and /media itself do
        // not. The comparison is of text only and follows no links.
        if (point.parent_path() != root || point.filename().empty())
            continue;
        volumes.push_back(
            MountedVolume{point, point.filename().string(), isEjectable(options_.sys_root, device)});
    }
    return volumes;
}

async::Task<void> MountTableVolumes::unmount_and_eject(MountedVolume volume) {
    const fs::path program = options_.unmount_program;
    // Without a background executor the waits below block the thread that runs this.
    if (options_.background != nullptr) {
        co_await async::switch_to(*options_.background);
        TAVIT_CHECK_ON(*options_.background);
    }
    // The path is passed as one argument, so spaces in it need no quoting.
    workspace::ChildProcess child = workspace::ChildProcess::spawn(
        program, workspace::SpawnOptions::with_arguments({volume.url.string()}).capturing_output());
    // Read before waiting: a child stuck on a full pipe would not exit.
    const std::string output = child.read_output();
    const int status = child.wait();
    // A child ended by a signal has no exit code and counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string text = "The volume at " + volume.url.string() + " could not be unmounted";
        // Trailing newlines are cut so that the closing full stop follows the text directly.
        if (!output.empty())
            text.append(": ").append(output.substr(0, output.find_last_not_of("\n") + 1));
        throw VolumeError(text + ".");
    }
}

async::Task<void> FakeVolumes::unmount_and_eject(MountedVolume volume) {
    // Throws before recording, so unmounted holds only the successes.
    if (std::find(failing.begin(), failing.end(), volume.url) != failing.end())
        throw VolumeError("The volume at " + volume.url.string() + " could not be unmounted: resource busy.");
    unmounted.push_back(volume.url);
    co_return;
}

}  // namespace tavit::platform::volumes
