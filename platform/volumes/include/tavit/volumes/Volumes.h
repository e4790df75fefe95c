// Mounted volumes as the file manager of a desktop lists them: each with its mount point, its name and
// whether it can be ejected, and the asynchronous unmount that also ejects the disk behind it.
//
// Here volumes are what the mount table holds under the volumes folder of the system root (a disk image
// mounted from a download lands there, as on the desktop this app comes from). A volume's name is its
// folder's name; it is ejectable when its block device is removable or a loop device (an attached disk
// image). Unmounting runs the system's unmount tool directly (never through a shell) on a background
// executor; the unmount of a loop device's last mount also frees the device, which is its eject.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"

namespace tavit::platform::volumes {

struct MountedVolume {
    std::filesystem::path url;
    // Nothing when the value cannot be read.
    std::optional<std::string> name;
    std::optional<bool> ejectable;

    friend bool operator==(const MountedVolume&, const MountedVolume&) = default;
};

class VolumeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Volumes {
  public:
    virtual ~Volumes() = default;
    // Nothing when the list itself cannot be read.
    virtual std::optional<std::vector<MountedVolume>> mounted_volumes() const = 0;
    // Unmounts every partition of the volume's disk and ejects it, without any user interface. Throws
    // VolumeError naming what failed; the awaiter resumes on its own executor.
    virtual async::Task<void> unmount_and_eject(MountedVolume volume) = 0;
};

class MountTableVolumes final : public Volumes {
  public:
    struct Options {
        // The mount table of the process, in the mountinfo form of the kernel.
        std::filesystem::path mount_table = "/proc/self/mountinfo";
        // Locations::volumes(): only mounts directly inside it are volumes.
        std::filesystem::path volumes_root;
        // Holds "dev/block/<major>:<minor>/removable".
        std::filesystem::path sys_root = "/sys";
        std::filesystem::path unmount_program = "/bin/umount";
        // Where the unmount tool is waited for.
        async::Executor* background = nullptr;
    };

    explicit MountTableVolumes(Options options);

    std::optional<std::vector<MountedVolume>> mounted_volumes() const override;
    async::Task<void> unmount_and_eject(MountedVolume volume) override;

    // A mount point as the table writes it ("\040" for a space and the like), decoded.
    static std::string decode_mount_field(const std::string& field);

  private:
    Options options_;
};

// Scripted volumes for tests: the list to answer with, which unmounts fail, and what was unmounted.
class FakeVolumes final : public Volumes {
  public:
    std::optional<std::vector<MountedVolume>> mounted_volumes() const override { return volumes; }
    async::Task<void> unmount_and_eject(MountedVolume volume) override;

    std::optional<std::vector<MountedVolume>> volumes = std::vector<MountedVolume>{};
    // Mount points whose unmount fails.
    std::vector<std::filesystem::path> failing;
    std::vector<std::filesystem::path> unmounted;
};

}  // namespace tavit::platform::volumes
