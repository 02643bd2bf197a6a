#pragma once
// The window: an SDL2 window titled "KavroTerm" showing the 640 x 480 screen
// at an integer scale (the largest that fits, or as configured), aspect kept,
// Alt-Enter toggling full screen. Host keys become BIOS entries through the
// key table, typed text arrives as CP437, the mouse is scaled to 640 x 480,
// and closing the window gives the program Alt-X. The speaker's tone plays
// as a square wave unless sound is off.

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/Host.h"

namespace pc {

struct PlatformConfig;
class Keyboard;
class Speaker;
class X11Rows;

class SdlHost final : public Host {
public:
    using Note = std::function<void(const std::string&)>;

    // Null when there is no display (`problem` says why). A missing audio
    // device only turns sound off, reported through `note`.
    static std::unique_ptr<SdlHost> create(const PlatformConfig& config, std::string& problem,
                                           const Note& note);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    void attach(Machine& machine) override;
    bool pumpEvents() override;
    bool showsFrames() const override { return true; }
    bool needsRepaint() override;
    void present(const IndexedFrame& frame, const FrameRows& changed) override;
    std::chrono::nanoseconds frameInterval() const override { return m_frameInterval; }
    void waitForEvents(std::chrono::nanoseconds timeout) override;
    void wake() override;

    // Frames put on the screen so far, and the picture rows they wrote to
    // the window (a full redraw counts all 480).
    uint64_t framesPresented() const { return m_framesPresented; }
    uint64_t rowsPresented() const { return m_rowsPresented; }

private:
    // Where the picture sits in the window, and how many window pixels a
    // picture pixel takes.
    struct View {
        int left = 0, top = 0, scale = 1;
    };
    static View viewFor(int width, int height);
    void updateView();
    void presentChangedRows(const IndexedFrame& frame, const FrameRows& changed, SDL_Surface* window);
    void presentConverted(const IndexedFrame& frame, SDL_Surface* window);
    int pictureX(int windowX) const;
    int pictureY(int windowY) const;

    SdlHost() = default;
    bool openWindow(const PlatformConfig& config, std::string& problem);
    void openAudio(const PlatformConfig& config, const Note& note);
    void handle(const SDL_Event& event);
    void keyDown(const SDL_KeyboardEvent& key);
    void toggleFullScreen();
    void textInput(const char* utf8);
    void updateShiftFlags(uint16_t modifiers);
    void updateAudio();
    static void audioCallback(void* self, Uint8* stream, int length);

    Machine* m_machine = nullptr;
    SDL_Window* m_window = nullptr;
    SDL_Surface* m_picture = nullptr;  // the last frame at 640 x 480
    View m_view;
    // The window's place and size before full screen, given back when it
    // ends: without a window manager SDL would keep the full-screen size.
    SDL_Rect m_windowed{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ScreenWidth, ScreenHeight};
    SDL_Surface* m_shownSurface = nullptr;
    std::unique_ptr<X11Rows> m_x11Rows;  // changed rows without SDL's round trip, on X11
    bool m_fullRedraw = true;
    uint64_t m_framesPresented = 0;
    uint64_t m_rowsPresented = 0;
    SDL_AudioDeviceID m_audio = 0;
    int m_audioRate = 0;
    bool m_audioPaused = true;
    double m_phase = 0;
    int16_t m_amplitude = 0;
    Uint32 m_wakeEvent = 0;
    std::atomic<bool> m_wakePending{false};
    bool m_repaint = true;
    bool m_pumpedByWait = false;  // the last wait pumped the events on its way out
    std::chrono::nanoseconds m_frameInterval{std::chrono::nanoseconds(16'666'667)};
};

}  // namespace pc
