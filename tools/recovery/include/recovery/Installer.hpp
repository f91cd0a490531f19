#pragma once
// The installation steps of the recovery tool and the sources they install
// from (the USB stick or the data partition), with the state the menu and the
// update steps share: the busy flag, the keep marks of the data partitions
// and the selected source.
//
// Before a step writes anything it checks everything it will write: each
// image present, readable, not larger than its target and carrying its
// format's magic number, the root image's file system whole (a read-only
// e2fsck of the image file); with "SHA256SUMS" beside the images every image
// listed and matching; the partition script text of at most 4 KiB giving
// four partitions.
#include "recovery/ImageCheck.hpp"
#include "recovery/Runner.hpp"
#include "recovery/Screen.hpp"

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace recovery {

// An installation source.
struct RecoveryImageSet {
    const char *mountPoint;
    const char *rootImage;
    const char *partitionScript;
    bool removeAfterUse;
};

extern const RecoveryImageSet kUsbSource;
extern const RecoveryImageSet kDataSource;

// The recovery images by MTD partition name.
struct RecoveryImage {
    const char *partition;
    const char *file;
};
extern const RecoveryImage kRecoveryImages[5];

enum KeepMark { keepSettings = 0, keepLogging = 1, keepData = 2 };

class Installer {
public:
    // redrawAll: the whole-screen redraw after the controllers were reflashed.
    Installer(Runner &runner, Screen &screen, std::function<void()> redrawAll);

    // Sources.
    int mountUsb();
    // quiet: no status on failure (the clean-up after the update steps).
    int mountData(bool quiet = false);
    void releaseSource();
    const RecoveryImageSet *source() const { return m_source; }

    // Steps: 0 on success, -1 on failure (shown in red).
    int installPartitions();
    int installFilesystem();
    int installRecoveryOs();
    int checkFilesystems();
    int installMcus();
    int reboot();

    // Checks of the root image (and, with it, of the partition script) of
    // the selected source before menu item 1 writes anything.
    bool checkFlashSet();

    // The busy flag: set while an action or the update steps run.
    void setBusy(bool busy) { m_busy.store(busy, std::memory_order_seq_cst); }
    bool busy() const { return m_busy.load(std::memory_order_seq_cst); }
    std::atomic<bool> &busyFlag() { return m_busy; }

    bool keep(int mark) const { return m_keep[mark]; }
    void setKeep(int mark, bool keep) { m_keep[mark] = keep; }

    // The eMMC partitions (/dev/mmcblk0p1, p2, ...) sorted by number.
    static std::vector<std::string> partitions();

    // Removes the controller images "Vorn_MCU_*" of the mounted data partition.
    void removeControllerImages();

    Runner &runner() { return m_runner; }

private:
    // A red status; false for checks, -1 for steps.
    bool failed(const std::string &status);
    int fail(const std::string &status) {
        failed(status);
        return -1;
    }
    std::string sourcePath(const char *name) const;
    // Verifies the named files of the source against SHA256SUMS, or prints
    // each SHA-256 when there is no list. False after a red status.
    bool verifySources(const std::vector<std::string> &names);
    bool checkScript();
    bool checkRootImage(bool againstPartition);
    int fsck(const std::string &partition);
    int removeFromSource(const std::string &devicePath);

    Runner &m_runner;
    Screen &m_screen;
    std::function<void()> m_redrawAll;
    std::atomic<bool> m_busy{false};
    bool m_keep[3] = {true, true, true};
    const RecoveryImageSet *m_source = nullptr;
    // Files of the selected source verified during the current action.
    std::set<std::string> m_verified;
    // The selected source's root image passed a read-only file-system check.
    bool m_rootImageSound = false;
    // The partitions before the last repartitioning: any other is new.
    std::optional<std::set<std::string>> m_partitionsBefore;
};

} // namespace recovery
