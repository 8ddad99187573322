// A simulated machine with a floppy drive A: (kind 2, empty at first), a
// fixed drive C: and D:, and the library object over it with a recording
// host attached. Questions go to the host's callback unless a test turns
// message boxes back on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/HostRecorder.h"
#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"

namespace qzs::test {

// The simulated machine with two more faults a test can switch on: space
// queries that fail on a readable volume, and directory searches that yield
// extra, made-up entries (names no real disk would hold). It also records
// every path the library deletes, removes, changes or searches.
class MediaPlatform : public sim::SimPlatform {
public:
    bool spaceQueriesFail = false;
    // Pattern searched (exactly as the library builds it) -> entries added
    // to the first search of it, so that a walk that wrongly comes back to
    // the same directory ends instead of running forever.
    std::map<std::string, std::vector<SearchEntry>> extraEntries;
    std::vector<std::string> touched;

    bool GetDiskFreeSpaceEx(const std::string& root, std::uint64_t& freeToCaller,
                            std::uint64_t& totalBytes) override {
        if (spaceQueriesFail) return false;
        return SimPlatform::GetDiskFreeSpaceEx(root, freeToCaller, totalBytes);
    }
    bool GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                          std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                          std::uint32_t& totalClusters) override {
        if (spaceQueriesFail) return false;
        return SimPlatform::GetDiskFreeSpace(root, sectorsPerCluster, bytesPerSector,
                                             freeClusters, totalClusters);
    }
    bool DeleteFile(const std::string& path) override {
        touched.push_back(path);
        return SimPlatform::DeleteFile(path);
    }
    bool RemoveDirectory(const std::string& path) override {
        touched.push_back(path);
        return SimPlatform::RemoveDirectory(path);
    }
    bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override {
        touched.push_back(path);
        return SimPlatform::SetFileAttributes(path, attributes);
    }
    std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern) override {
        touched.push_back(pattern);
        std::unique_ptr<DirectorySearch> real = SimPlatform::FindFirst(pattern);
        auto extra = extraEntries.find(pattern);
        if (extra == extraEntries.end()) return real;
        std::vector<SearchEntry> added = std::move(extra->second);
        extraEntries.erase(extra);
        return std::make_unique<ExtendedSearch>(std::move(real), std::move(added));
    }

private:
    class ExtendedSearch : public DirectorySearch {
    public:
        ExtendedSearch(std::unique_ptr<DirectorySearch> real, std::vector<SearchEntry> extra)
            : real_(std::move(real)), extra_(std::move(extra)) {}
        bool Next(SearchEntry& entry) override {
            if (real_ && real_->Next(entry)) return true;
            if (next_ == extra_.size()) return false;
            entry = extra_[next_++];
            return true;
        }

    private:
        std::unique_ptr<DirectorySearch> real_;
        std::vector<SearchEntry> extra_;
        std::size_t next_ = 0;
    };
};

class MediaFixture : public ::testing::Test {
protected:
    MediaFixture() {
        sim.AddDrive('A', kDriveRemovable);
        sim.AddDrive('C', kDriveFixed);
        sim.AddDrive('D', kDriveFixed);
        spanning.DriveRoot = "A:\\";
        UseMessageBoxes(false);
        // Every drive check reads the drive mask once; a request that checks
        // the drive this often is asking forever and fails the test instead.
        sim.onCall = [checks = 0](const std::string& call) mutable {
            if (call == "GetLogicalDrives" && ++checks > 1000) {
                throw std::runtime_error("the drive is checked without end");
            }
        };
    }

    void UseMessageBoxes(bool on) {
        const std::uint8_t value = on ? 1 : 0;
        spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &value);
    }
    void SetMaxVolumeSize(std::int32_t size) {
        spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &size);
    }
    void SetEraseDisks(bool on) {
        const std::uint8_t value = on ? 1 : 0;
        spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &value);
    }

    // A fresh floppy, inserted into A:.
    sim::DiskId InsertFloppy(const std::string& label = "") {
        const sim::DiskId disk = sim.NewDisk(sim::kFloppyBytes, label);
        sim.Insert('A', disk);
        return disk;
    }

    // Runs work and returns the MessageId it raised, or 0 when it raised nothing.
    static MessageId RaisedBy(const std::function<void()>& work) {
        try {
            work();
        } catch (const ExceptionSpanning& e) {
            return e.Id();
        }
        return 0;
    }

    MediaPlatform sim;
    TSpanning spanning{sim};
    HostRecorder host{spanning};
};

}  // namespace qzs::test
