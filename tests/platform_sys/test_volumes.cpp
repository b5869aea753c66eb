/*
 * Feeds mount tables as plain text to BrowsableVolumes and path lists to VolumeHolding, so the
 * results do not depend on the machine's own mounts. The first picks the places worth offering to
 * a user; the second finds which of such places a path lies in, as an index into the list.
 */
#include "platform/sys/volumes.h"

#include <gtest/gtest.h>

namespace {

using Volumes = std::vector<std::string>;

// A desktop's mount table, with a container's and a snap's clutter mixed in.
constexpr std::string_view kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=123k\n"
    "27 24 0:25 / /dev/pts rw,relatime - devpts devpts rw,mode=600\n"
    "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "29 28 0:26 / /run rw,nosuid - tmpfs tmpfs rw,mode=755\n"
    "30 29 0:27 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "31 30 0:28 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "32 23 0:29 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "33 28 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
    "34 28 8:3 / /home rw shared:2 master:1 - ext4 /dev/sda3 rw\n"
    "35 28 7:0 / /snap/core/123 ro - squashfs /dev/loop0 ro\n"
    "36 29 8:17 / /run/media/anna/My\\040Disk rw - vfat /dev/sdb1 rw\n"
    "37 28 8:33 / /media/usb rw - exfat /dev/sdc1 rw\n"
    "38 28 8:34 / /media/usb rw - ext4 /dev/sdc2 rw\n"
    "39 28 0:40 / /mnt/nas rw - nfs4 server:/export rw\n"
    "40 28 0:41 / /mnt/ram rw - tmpfs tmpfs rw\n"
    "41 28 0:42 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
    "42 28 8:49 / /data rw - xfs /dev/sdd1 rw\n"
    "43 28 0:43 / /srv/share rw - cifs //server/share rw\n"
    "44 34 0:44 / /home/anna/.cache/doc rw - fuse.portal portal rw\n"
    "45 34 8:50 / /home/anna/.local/disk rw - ext4 /dev/sde1 rw\n"
    "46 28 8:2 /etc/hosts /etc/hosts rw - ext4 /dev/sda2 rw\n"
    "47 28 8:51 / /mnt/back\\134slash\\011tab rw - ext4 /dev/sdf1 rw\n"
    "48 28 0:45 / /tmp rw - tmpfs tmpfs rw\n"
    "not a mount line\n"
    "49 28 8:52 / /short -\n"
    "50 28 8:53 / /home/anna rw - ext4 /dev/sdg1 rw";

TEST(BrowsableVolumes, KeepsRootHomeAndRealFileSystems) {
    // Root comes first, the home second, the rest in byte order. /media/usb is mounted twice and
    // /home/anna is both home and mount point, yet each appears once. Octal escapes are decoded:
    // \040 is a space, \134 a backslash, \011 a tab. Malformed lines are skipped, and the last
    // line counts without a newline.
    EXPECT_EQ(BrowsableVolumes(kMountInfo, "/home/anna"),
              (Volumes{"/", "/home/anna", "/data", "/home", "/media/usb", "/mnt/back\\slash\ttab",
                       "/mnt/nas", "/run/media/anna/My Disk", "/srv/share"}));
}

TEST(BrowsableVolumes, RootAloneWhenNothingElseIsMounted) {
    // Root is given even for an empty table, and an empty home adds nothing.
    EXPECT_EQ(BrowsableVolumes("", ""), (Volumes{"/"}));
    EXPECT_EQ(BrowsableVolumes("1 0 0:1 / / rw - overlay overlay rw\n", "/"), (Volumes{"/"}));
    // The home is listed although nothing is mounted there.
    EXPECT_EQ(BrowsableVolumes("1 0 0:1 / / rw - overlay overlay rw\n", "/root"),
              (Volumes{"/", "/root"}));
}

TEST(VolumeHolding, PicksTheLongestMountPointOfWholeComponents) {
    // /home stands after the longer /home/anna, so taking either the first or the last match would
    // fail. /home/annabel belongs to /home, index 2, because a match has to end at a slash or at
    // the path's end.
    const Volumes volumes{"/", "/home/anna", "/home", "/media/usb"};
    const std::pair<const char*, std::size_t> cases[] = {
        {"/", 0},
        {"/etc", 0},
        {"/home", 2},
        {"/home/anna", 1},
        {"/home/anna/photos", 1},
        {"/home/annabel", 2},
        {"/media/usb/DCIM", 3},
        {"/media/usb2", 0},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(VolumeHolding(volumes, path), expected) << path;
    // With no volumes the result is still 0, which is then no valid index.
    EXPECT_EQ(VolumeHolding({}, "/x"), 0u);
}

} // namespace
