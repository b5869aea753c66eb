#pragma once

// A file system made in an image file and mounted through a loop device, for tests that need a
// real one other than the temporary folder's: as root, where the tools for it are installed.

#include "testutils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace testutils {

class ImageMount {
public:
    // `kind` is "ext4" or "exfat" (exFAT through FUSE, as most desktops mount it); `options`
    // go to the mount.
    ImageMount(std::string kind, std::string options = std::string())
        : kind_(std::move(kind)), options_(std::move(options)), image_(work_ / "image"),
          mountPoint_(work_ / "mount") {
        if (::geteuid() != 0) {
            problem_ = "mounting an image needs root";
            return;
        }
        const std::string make = kind_ == "exfat" ? "mkfs.exfat" : "mkfs." + kind_;
        std::filesystem::create_directory(mountPoint_);
        if (!Run("truncate -s 64M " + image_))
            problem_ = "no image file can be made";
        else if (!Run(make + " " + image_))
            problem_ = make + " is not there";
        else if (kind_ == "exfat" && !Run("command -v mount.exfat-fuse"))
            problem_ = "mount.exfat-fuse is not there";
        else if (!Mount())
            problem_ = "the image cannot be mounted here";
    }
    ~ImageMount() { Unmount(); }
    ImageMount(const ImageMount&) = delete;
    ImageMount& operator=(const ImageMount&) = delete;

    // Why the file system is not there; empty once it is mounted.
    const std::string& Problem() const { return problem_; }
    // The mount point with a trailing '/'.
    std::string Dir() const { return mountPoint_ + "/"; }
    // Unmounts and mounts again, as after the device was taken out and put back.
    bool Remount() {
        Unmount();
        return Mount();
    }

private:
    static bool Run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    bool Mount() {
        const std::string options = options_.empty() ? std::string() : " -o " + options_;
        if (kind_ != "exfat")
            return mounted_ = Run("mount -o loop" + (options_.empty() ? "" : "," + options_) + " " +
                                  image_ + " " + mountPoint_);
        if (FILE* losetup =
                ::popen(("losetup -f --show " + image_ + " 2>/dev/null").c_str(), "r")) {
            char line[256] = "";
            if (std::fgets(line, sizeof line, losetup))
                device_ = std::string(line, std::strcspn(line, "\n"));
            ::pclose(losetup);
        }
        return mounted_ = !device_.empty() &&
                          Run("mount.exfat-fuse" + options + " " + device_ + " " + mountPoint_);
    }

    void Unmount() {
        if (mounted_ && !Run("umount " + mountPoint_))
            Run("umount --lazy " + mountPoint_);
        mounted_ = false;
        if (!device_.empty())
            Run("losetup -d " + device_);
        device_.clear();
    }

    TempDir work_;
    std::string kind_, options_;
    std::string image_, mountPoint_;
    std::string device_;
    std::string problem_;
    bool mounted_ = false;
};

} // namespace testutils
