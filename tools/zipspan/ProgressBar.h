// The one-line progress display on stderr: bytes done of the total, the
// entry being copied, the volume and the rate. Drawn only when enabled (stderr
// is a terminal and --quiet was not given); redrawn at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zipspan {

class ProgressBar {
public:
    using VolumeSource = std::function<std::optional<int>()>;

    ProgressBar(bool enabled, int fd);

    bool Enabled() const { return enabled_; }
    // Where the number of the volume in use comes from, asked at each redraw.
    void SetVolumeSource(VolumeSource source) { volumeSource_ = std::move(source); }
    // Volumes in the set, when known (0: unknown).
    void SetVolumeCount(int count) { volumeCount_ = count; }
    // A volume number learnt otherwise (from a request to insert a disk).
    void SetVolume(int number) { volume_ = number; }

    void SetTotal(std::int64_t bytes);
    // The entry being copied, as the library names it: control characters
    // and Windows separators are dealt with when the bar is drawn, so that
    // the many entries passed over between two frames cost only a copy.
    void BeginEntry(const char* name);
    void AddBytes(std::int64_t bytes) {
        if (CountBytes(bytes)) {
            DrawIfDue();
        }
    }
    // AddBytes in two steps, for callers that keep the common case free of
    // calls: CountBytes counts a piece and tells whether a frame may be due
    // (the bar is on, started and not hidden); DrawIfDue then draws one if
    // the last is old enough.
    bool CountBytes(std::int64_t bytes) {
        done_ += bytes;
        return live_;
    }
    void DrawIfDue();
    // The operation ended: leave the last state on its own line.
    void Finish();

    // Around other output on the same terminal (messages, questions): the
    // bar is wiped first and drawn again afterwards. While hidden for a
    // question, the clock stops so that waiting does not lower the rate.
    void Hide();
    void Show();

private:
    void Draw(bool force);
    void Redraw(std::int64_t nowMs);
    // Keeps live_ in step with enabled_, started_ and hideDepth_.
    void UpdateLive() { live_ = enabled_ && started_ && hideDepth_ == 0; }
    std::string Render(int columns) const;

    bool enabled_;
    int fd_;
    bool started_ = false;
    bool visible_ = false;
    int hideDepth_ = 0;  // Hide/Show pairs nest
    bool live_ = false;  // enabled, started and not hidden: frames may be drawn
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    std::string entry_;
    int volumeCount_ = 0;
    std::optional<int> volume_;
    VolumeSource volumeSource_;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point hiddenSince_{};
    std::chrono::steady_clock::duration paused_{};
    std::int64_t lastDrawMs_ = 0;  // CoarseMilliseconds() of the last frame
};

// "12.3 MiB" and the like.
std::string HumanBytes(std::int64_t bytes);

}  // namespace zipspan
