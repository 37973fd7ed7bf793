#pragma once

// The screenshot action: one screen, scaled so that its longer side is at most 1568 pixels, as a
// JPEG in Base64, with the frame that maps the picture's points back to the desktop.

#include "platform/image/resize.hpp"
#include "platform/os/pixels.hpp"
#include "platform/os/screens.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "src/device/device.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumenfold::device {

inline constexpr std::uint32_t MAX_SENT_SIDE = 1568;

// Captured pixels per sent pixel: the longer side / 1568 when that side is 1569 or more, else 1.
double screenshot_scale(std::uint32_t width, std::uint32_t height);

// `side` / `scale` rounded to nearest with halves away from zero, limited to 32 bits.
std::uint32_t sent_side(std::uint32_t side, double scale);

struct SentSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    friend bool operator==(const SentSize&, const SentSize&) = default;
};

// The sent picture's size and scale for a capture of `width` x `height`.
SentSize sent_size(std::uint32_t width, std::uint32_t height);

// Records `frame` as the one of its screen index: the old one is removed and the new one goes last.
void record_frame(Device& device, const ScreenFrame& frame);

// The memory that one screenshot works in, kept from call to call: fresh pages of a picture-sized
// buffer are slow to touch for the first time. The resizer's weights, scratch and threads belong
// to the set too, so screenshots that run at once never wait for each other's.
struct ScreenshotBuffers {
    os::BgrxImage captured;
    os::BgrxImage resized;
    image::Resizer resizer;
    std::vector<std::uint8_t> jpeg;
    std::string base64;
};

// Managed state: buffer sets lent to screenshots, one set per screenshot running at the moment.
class ScreenshotBufferPool {
public:
    std::unique_ptr<ScreenshotBuffers> take();
    void give_back(std::unique_ptr<ScreenshotBuffers> buffers);

    // Sets kept once given back. Screenshots one after the other need one; a burst of concurrent
    // ones makes a set each, tens of megabytes with their own threads, which would otherwise stay
    // for the life of the process.
    static constexpr std::size_t KEPT = 2;

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<ScreenshotBuffers>> m_free;
};

// Makes the next screenshot of `screens`' first screen as fast as the ones after it: captures,
// scales, encodes and writes it once into `buffers`, and its answer's text twice, answering and
// recording nothing.
void warm_screenshot(os::ScreenSystem& screens, ScreenshotBuffers& buffers);

// Warms a buffer set of the application's pool on the blocking pool (when control is switched
// on), so that the page's first screenshot does not wait for fresh memory and threads.
void prepare_screenshots(shell::App& app);

// The action on a screen system with a set of buffers; see capture_screenshot.
Result<shell::Json> take_screenshot(Device& device, os::ScreenSystem& screens, ScreenshotBuffers& buffers,
                                    const shell::Json& args);

// The action: answers {"data", "height", "mime", "screen_height", "screen_width", "width"} or one
// failure text ("There is no screen N; this computer has M", "Could not capture the screen: ...",
// the listing's or the encoder's own text).
Result<shell::Json> capture_screenshot(Device& device, shell::App& app, const shell::Json& args);

} // namespace lumenfold::device
