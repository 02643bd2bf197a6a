#include "pc/host/SdlHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "pc/Cp437.h"
#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/host/HostInput.h"
#include "pc/host/KeyTable.h"
#include "pc/host/X11Errors.h"
#include "pc/host/X11Rows.h"

namespace pc {

namespace {

constexpr const char* WindowTitle = "KavroTerm";
constexpr int AudioRate = 44100;
constexpr int AudioSamples = 512;
constexpr int16_t FullAmplitude = 12000;
// Room for the window frame and panels when picking the largest scale.
constexpr int DecorationAllowance = 48;

// Sound libraries print their own diagnostics while probing for a device;
// the user gets our one line instead.
class QuietStderr {
public:
    QuietStderr() : m_saved(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && null >= 0) {
            ::dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved;
};

int autoScale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        return 1;
    }
    const int byWidth = usable.w / ScreenWidth;
    const int byHeight = (usable.h - DecorationAllowance) / ScreenHeight;
    return std::max(1, std::min(byWidth, byHeight));
}

}  // namespace

std::unique_ptr<SdlHost> SdlHost::create(const PlatformConfig& config, std::string& problem,
                                         const Note& note) {
    std::unique_ptr<SdlHost> host(new SdlHost);
    if (!host->openWindow(config, problem)) {
        return nullptr;
    }
    if (config.sound) {
        host->openAudio(config, note);
    }
    return host;
}

bool SdlHost::openWindow(const PlatformConfig& config, std::string& problem) {
    {
        // SDL's probing of display servers that are not there writes to
        // stderr; the one line about the display comes from us.
        QuietStderr quiet;
        // SIGINT and SIGTERM end the program (pc/EndSignals.h); SDL must
        // not turn them into a closed window.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Before SDL's X start: SDL chains to the handler it finds there and
        // puts it back when it closes its connections, which is when such a
        // late error is read.
        passLateWakeUpErrors();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            problem = SDL_GetError();
            return false;
        }
    }
    // Without any display SDL falls back to drivers that show nothing; a
    // window nobody can see is no window, unless the user asked for it.
    const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") && (!requested || !*requested)) {
        problem = "no display server found";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    const int scale = config.scale > 0 ? config.scale : autoScale();
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.fullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    m_windowed.w = ScreenWidth * scale;
    m_windowed.h = ScreenHeight * scale;
    m_window = SDL_CreateWindow(WindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                m_windowed.w, m_windowed.h, flags);
    if (!m_window) {
        problem = SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(m_window, ScreenWidth, ScreenHeight);
    // The picture is drawn into the window's own surface, with no renderer:
    // on a display without a GPU a renderer means a software-GL context and
    // its thread pool, for one 640 x 480 picture that changes a few times a
    // second. SDL would back the surface with such a renderer unless told
    // not to (an SDL_FRAMEBUFFER_ACCELERATION set by the user still wins).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    m_picture =
        SDL_CreateRGBSurfaceWithFormat(0, ScreenWidth, ScreenHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!m_picture || !SDL_GetWindowSurface(m_window)) {
        problem = SDL_GetError();
        return false;
    }
    m_x11Rows = X11Rows::create(m_window);
    updateView();
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
        m_frameInterval = std::chrono::nanoseconds(1'000'000'000 / mode.refresh_rate);
    }
    m_wakeEvent = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    return true;
}

void SdlHost::openAudio(const PlatformConfig& config, const Note& note) {
    std::optional<QuietStderr> quiet;
    quiet.emplace();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        quiet.reset();
        note(std::string("no audio device (") + SDL_GetError() + "); sound off");
        return;
    }
    SDL_AudioSpec want{};
    want.freq = AudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = AudioSamples;
    want.callback = &SdlHost::audioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    m_audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    quiet.reset();
    if (m_audio == 0) {
        note(std::string("no audio device (") + SDL_GetError() + "); sound off");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    m_audioRate = have.freq;
    m_amplitude = static_cast<int16_t>(FullAmplitude * config.volumePercent / 100);
}

SdlHost::~SdlHost() {
    if (m_audio != 0) {
        SDL_CloseAudioDevice(m_audio);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (m_picture) {
        SDL_FreeSurface(m_picture);
    }
    m_x11Rows.reset();
    if (m_window) {
        SDL_DestroyWindow(m_window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

void SdlHost::attach(Machine& machine) {
    m_machine = &machine;
    // The program draws its own mouse pointer.
    if (machine.mouse().installed()) {
        SDL_ShowCursor(SDL_DISABLE);
    }
}

// Each pump reads the X connection, a few system calls even when nothing
// came. A wait has just pumped when it returns, so the first pump after it
// only takes what is queued; otherwise one pump, then the queue is drained
// without pumping again for every event taken.
bool SdlHost::pumpEvents() {
    if (!m_pumpedByWait) {
        SDL_PumpEvents();
    }
    m_pumpedByWait = false;
    bool any = false;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        // The end-of-poll marker and our own wake-up are not host activity.
        if (event.type != SDL_POLLSENTINEL && event.type != m_wakeEvent) {
            any = true;
        }
        handle(event);
    }
    updateAudio();
    return any;
}

void SdlHost::handle(const SDL_Event& event) {
    Mouse& mouse = m_machine->mouse();
    switch (event.type) {
        case SDL_QUIT:
            m_machine->requestClose();
            break;
        case SDL_KEYDOWN:
            keyDown(event.key);
            break;
        case SDL_KEYUP:
            updateShiftFlags(static_cast<uint16_t>(event.key.keysym.mod));
            break;
        case SDL_TEXTINPUT:
            textInput(event.text.text);
            break;
        case SDL_MOUSEMOTION:
            mouse.hostMoveTo(pictureX(event.motion.x), pictureY(event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const uint16_t button = event.button.button == SDL_BUTTON_LEFT    ? MouseButton::Left
                                    : event.button.button == SDL_BUTTON_RIGHT ? MouseButton::Right
                                                                              : 0;
            if (button != 0) {
                mouse.hostMoveTo(pictureX(event.button.x), pictureY(event.button.y));
                mouse.hostButton(button, event.type == SDL_MOUSEBUTTONDOWN);
            }
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                event.window.event == SDL_WINDOWEVENT_RESTORED ||
                event.window.event == SDL_WINDOWEVENT_SHOWN) {
                m_repaint = true;
                m_fullRedraw = true;
            }
            break;
        default:
            if (event.type == m_wakeEvent) {
                m_wakePending.store(false, std::memory_order_relaxed);
            }
            break;
    }
}

void SdlHost::keyDown(const SDL_KeyboardEvent& key) {
    const auto modifiers = static_cast<uint16_t>(key.keysym.mod);
    updateShiftFlags(modifiers);
    const HostKey translated = translateKeyDown(key.keysym.sym, modifiers);
    if (translated.action == HostKeyAction::ToggleFullScreen) {
        if (key.repeat == 0) {
            toggleFullScreen();
            m_repaint = true;
            m_fullRedraw = true;
        }
        return;
    }
    (void)deliverHostKey(*m_machine, translated);
}

void SdlHost::toggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (!full) {
        SDL_GetWindowPosition(m_window, &m_windowed.x, &m_windowed.y);
        SDL_GetWindowSize(m_window, &m_windowed.w, &m_windowed.h);
        SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(m_window, 0);
        SDL_SetWindowSize(m_window, m_windowed.w, m_windowed.h);
        SDL_SetWindowPosition(m_window, m_windowed.x, m_windowed.y);
    }
}

void SdlHost::textInput(const char* utf8) {
    // With the PC's Alt or Ctrl held the key event already made the entry.
    const SDL_Keymod modifiers = SDL_GetModState();
    if ((modifiers & (KMOD_ALT | KMOD_CTRL)) != 0 && (modifiers & KMOD_MODE) == 0) {
        return;
    }
    for (char c : utf8ToCp437(utf8)) {
        (void)m_machine->keyboard().push(entryForCharacter(static_cast<uint8_t>(c)));
    }
}

void SdlHost::updateShiftFlags(uint16_t modifiers) {
    Keyboard& keyboard = m_machine->keyboard();
    uint8_t flags =
        static_cast<uint8_t>(keyboard.flags() & (KeyFlag::Insert | KeyFlag::ScrollLock));
    if (modifiers & KMOD_RSHIFT)
        flags |= KeyFlag::RightShift;
    if (modifiers & KMOD_LSHIFT)
        flags |= KeyFlag::LeftShift;
    if (modifiers & KMOD_CTRL)
        flags |= KeyFlag::Ctrl;
    if (modifiers & KMOD_ALT)
        flags |= KeyFlag::Alt;
    if (modifiers & KMOD_NUM)
        flags |= KeyFlag::NumLock;
    if (modifiers & KMOD_CAPS)
        flags |= KeyFlag::CapsLock;
    keyboard.setFlags(flags);
}

bool SdlHost::needsRepaint() {
    const bool repaint = m_repaint;
    m_repaint = false;
    return repaint;
}

// The picture keeps its aspect and grows only by whole pixels, centred,
// also in full screen; the rest of the window stays black.
SdlHost::View SdlHost::viewFor(int width, int height) {
    View view;
    view.scale = std::max(1, std::min(width / ScreenWidth, height / ScreenHeight));
    view.left = (width - ScreenWidth * view.scale) / 2;
    view.top = (height - ScreenHeight * view.scale) / 2;
    return view;
}

void SdlHost::updateView() {
    int width = 0, height = 0;
    SDL_GetWindowSize(m_window, &width, &height);
    m_view = viewFor(width, height);
}

int SdlHost::pictureX(int windowX) const {
    return std::clamp((windowX - m_view.left) / m_view.scale, 0, ScreenWidth - 1);
}

int SdlHost::pictureY(int windowY) const {
    return std::clamp((windowY - m_view.top) / m_view.scale, 0, ScreenHeight - 1);
}

void SdlHost::present(const IndexedFrame& frame, const FrameRows& changed) {
    // Fetched each time: a resize or a change to full screen replaces it.
    SDL_Surface* window = SDL_GetWindowSurface(m_window);
    if (!window) {
        return;
    }
    const View view = viewFor(window->w, window->h);
    if (window != m_shownSurface || view.left != m_view.left || view.top != m_view.top ||
        view.scale != m_view.scale) {
        m_fullRedraw = true;
    }
    m_view = view;  // mouse positions are read in the same view
    m_shownSurface = window;
    // Rows are written straight into the surface only where the whole
    // picture fits; a smaller window gets a clipped blit instead.
    if (window->format->BytesPerPixel != 4 || window->w < ScreenWidth || window->h < ScreenHeight) {
        presentConverted(frame, window);
        m_rowsPresented += ScreenHeight;
    } else {
        presentChangedRows(frame, changed, window);
    }
    m_fullRedraw = false;
    ++m_framesPresented;
}

// Only the picture rows that differ from the last frame are written and
// handed to the display: a blinking cursor costs a few rows, not a window.
void SdlHost::presentChangedRows(const IndexedFrame& frame, const FrameRows& changed, SDL_Surface* window) {
    if (SDL_MUSTLOCK(window) && SDL_LockSurface(window) != 0) {
        return;
    }
    if (m_fullRedraw) {
        SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, 0, 0, 0));
    }
    uint32_t colours[16];
    for (size_t i = 0; i < 16; ++i) {
        const Rgb& c = DefaultPalette[i];
        colours[i] = SDL_MapRGB(window->format, c.r, c.g, c.b);
    }
    const int scale = m_view.scale;
    std::vector<SDL_Rect> rects;
    for (int y = 0; y < ScreenHeight; ++y) {
        if (!m_fullRedraw && !changed[static_cast<size_t>(y)]) {
            continue;
        }
        ++m_rowsPresented;
        const uint8_t* source = frame.data() + y * ScreenWidth;
        for (int r = 0; r < scale; ++r) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(window->pixels) +
                                                    (m_view.top + y * scale + r) * window->pitch) +
                        m_view.left;
            for (int x = 0; x < ScreenWidth; ++x) {
                const uint32_t colour = colours[source[x] & 0x0F];
                for (int c = 0; c < scale; ++c) {
                    *row++ = colour;
                }
            }
        }
        const int top = m_view.top + y * scale;
        if (!rects.empty() && rects.back().y + rects.back().h == top) {
            rects.back().h += scale;
        } else {
            rects.push_back(SDL_Rect{m_view.left, top, ScreenWidth * scale, scale});
        }
    }
    if (SDL_MUSTLOCK(window)) {
        SDL_UnlockSurface(window);
    }
    if (m_fullRedraw) {
        SDL_UpdateWindowSurface(m_window);
    } else if (!rects.empty() && !(m_x11Rows && m_x11Rows->push(window, rects))) {
        SDL_UpdateWindowSurfaceRects(m_window, rects.data(), static_cast<int>(rects.size()));
    }
}

// A window surface of another depth: SDL converts and scales the picture.
void SdlHost::presentConverted(const IndexedFrame& frame, SDL_Surface* window) {
    if (SDL_LockSurface(m_picture) != 0) {
        return;
    }
    for (int y = 0; y < ScreenHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(m_picture->pixels) +
                                                y * m_picture->pitch);
        const uint8_t* source = frame.data() + y * ScreenWidth;
        for (int x = 0; x < ScreenWidth; ++x) {
            const Rgb& c = DefaultPalette[source[x] & 0x0F];
            row[x] = 0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
        }
    }
    SDL_UnlockSurface(m_picture);
    SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, 0, 0, 0));
    SDL_Rect target{m_view.left, m_view.top, ScreenWidth * m_view.scale,
                    ScreenHeight * m_view.scale};
    SDL_BlitScaled(m_picture, nullptr, window, &target);
    SDL_UpdateWindowSurface(m_window);
}

// SDL waits in whole milliseconds: the wait is rounded up, so that a wait
// for the next tick ends just after it rather than just before it and a
// second, sub-millisecond sleep.
void SdlHost::waitForEvents(std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) {
        return;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max())));
    m_pumpedByWait = true;
}

void SdlHost::wake() {
    if (m_wakePending.exchange(true, std::memory_order_relaxed)) {
        return;  // one wake event in the queue is enough
    }
    SDL_Event event{};
    event.type = m_wakeEvent;
    if (SDL_PushEvent(&event) < 0) {
        m_wakePending.store(false, std::memory_order_relaxed);
    }
}

// --- sound ----------------------------------------------------------------

void SdlHost::updateAudio() {
    if (m_audio == 0) {
        return;
    }
    // The device runs only while a tone sounds, so a quiet program costs nothing.
    const bool sounding = m_machine->speaker().currentFrequency().has_value();
    if (sounding == m_audioPaused) {
        m_audioPaused = !sounding;
        SDL_PauseAudioDevice(m_audio, m_audioPaused ? 1 : 0);
    }
}

void SdlHost::audioCallback(void* self, Uint8* stream, int length) {
    auto* host = static_cast<SdlHost*>(self);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const int count = length / static_cast<int>(sizeof(int16_t));
    const auto frequency =
        host->m_machine ? host->m_machine->speaker().currentFrequency() : std::nullopt;
    if (!frequency || *frequency <= 0 || *frequency > host->m_audioRate / 2.0) {
        std::fill(samples, samples + count, int16_t{0});
        return;
    }
    const double step = *frequency / host->m_audioRate;
    for (int i = 0; i < count; ++i) {
        samples[i] =
            host->m_phase < 0.5 ? host->m_amplitude : static_cast<int16_t>(-host->m_amplitude);
        host->m_phase += step;
        if (host->m_phase >= 1.0) {
            host->m_phase -= 1.0;
        }
    }
}

}  // namespace pc
