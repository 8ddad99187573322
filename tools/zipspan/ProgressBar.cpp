#include "ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "Questions.h"
#include "Terminal.h"

namespace zipspan {
namespace {

using Clock = std::chrono::steady_clock;
// Frames are paced by the coarse clock: it is read at every piece written
// while the bar is on, and a frame a clock tick late is not seen.
constexpr std::int64_t kRedrawIntervalMs = 100;

// Entry names come with Windows separators; ZIP names and this system use
// '/'. Control characters are replaced so that a name cannot drive the
// terminal.
std::string ShownEntryName(const std::string& raw) {
    std::string name = Printable(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;  // an interrupted write only costs one frame of the bar
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string HumanBytes(std::int64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    }
    return text;
}

ProgressBar::ProgressBar(bool enabled, int fd) : enabled_(enabled), fd_(fd) {}

void ProgressBar::SetTotal(std::int64_t bytes) {
    total_ = bytes;
    if (started_) {
        // A second stage (the check after a join) counts from nothing; it
        // reads the joined archive, once the join has read every volume.
        done_ = 0;
        volumeSource_ = nullptr;
        if (volumeCount_ > 0) volume_ = volumeCount_;
    } else {
        started_ = true;
        start_ = Clock::now();
        UpdateLive();
    }
    Draw(true);
}

void ProgressBar::BeginEntry(const char* name) {
    entry_.assign(name);
    if (live_) {
        DrawIfDue();
    }
}

void ProgressBar::Finish() {
    if (!enabled_ || !started_) {
        return;
    }
    Draw(true);
    if (visible_) {
        WriteAll(fd_, "\n");
        visible_ = false;
    }
    started_ = false;
    UpdateLive();
}

void ProgressBar::Hide() {
    if (hideDepth_++ > 0) {
        return;
    }
    UpdateLive();
    hiddenSince_ = Clock::now();
    if (enabled_ && visible_) {
        WriteAll(fd_, "\r\x1b[K");
        visible_ = false;
    }
}

void ProgressBar::Show() {
    if (hideDepth_ == 0 || --hideDepth_ > 0) {
        return;
    }
    UpdateLive();
    paused_ += Clock::now() - hiddenSince_;
    Draw(true);
}

void ProgressBar::DrawIfDue() {
    const std::int64_t nowMs = CoarseMilliseconds();
    if (nowMs - lastDrawMs_ >= kRedrawIntervalMs) {
        Redraw(nowMs);
    }
}

void ProgressBar::Draw(bool force) {
    if (!live_) {
        return;
    }
    const std::int64_t nowMs = CoarseMilliseconds();
    if (force || nowMs - lastDrawMs_ >= kRedrawIntervalMs) {
        Redraw(nowMs);
    }
}

void ProgressBar::Redraw(std::int64_t nowMs) {
    lastDrawMs_ = nowMs;
    if (volumeSource_) {
        if (std::optional<int> open = volumeSource_()) {
            volume_ = open;
        }
    }
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string&&
    // for an overlapping copy of 2 GiB and warns (-Wrestrict).
    std::string text = "\r";
    text += Render(TerminalColumns(fd_));
    text += "\x1b[K";
    WriteAll(fd_, text);
    visible_ = true;
}

std::string ProgressBar::Render(int columns) const {
    std::string line;
    if (total_ > 0) {
        double fraction = std::clamp(static_cast<double>(done_) / static_cast<double>(total_), 0.0, 1.0);
        constexpr int kWidth = 20;
        int filled = static_cast<int>(fraction * kWidth);
        line += '[';
        line.append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(kWidth - filled), '.');
        line += ']';
        char percent[16];
        std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(fraction * 100.0));
        line += percent;
        line += "  " + HumanBytes(done_) + " of " + HumanBytes(total_);
    } else {
        line += HumanBytes(done_);
    }
    if (volume_) {
        line += "  volume " + std::to_string(*volume_);
        if (volumeCount_ > 0) {
            line += " of " + std::to_string(volumeCount_);
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start_ - paused_).count();
    if (done_ > 0 && seconds > 0.0) {
        line += "  " + HumanBytes(static_cast<std::int64_t>(static_cast<double>(done_) / seconds)) + "/s";
    }
    if (!entry_.empty()) {
        const std::string entry = ShownEntryName(entry_);
        line += "  ";
        // The entry name gets what room is left; its end is the telling part.
        std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
        if (line.size() + entry.size() <= room) {
            line += entry;
        } else if (line.size() + 4 < room) {
            std::size_t keep = room - line.size() - 3;
            line += "..." + entry.substr(entry.size() - keep);
        }
    }
    std::size_t limit = columns > 1 ? static_cast<std::size_t>(columns - 1) : line.size();
    if (line.size() > limit) {
        line.resize(limit);
    }
    return line;
}

}  // namespace zipspan
