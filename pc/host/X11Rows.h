#pragma once
// Hands changed rows of the window's surface to the X server without
// waiting for it. SDL's update of a window surface on X11 ends with XSync,
// a round trip whose reply wakes the program once more for every frame;
// the rows of a blink are copied into the request itself (XPutImage from
// the surface's memory) and only flushed, so nothing is waited for. Only
// for a window on X11; elsewhere create() gives null and SDL's update is
// used.

#include <SDL.h>

#include <memory>
#include <span>

namespace pc {

class X11Rows {
public:
    static std::unique_ptr<X11Rows> create(SDL_Window* window);
    ~X11Rows();
    X11Rows(const X11Rows&) = delete;
    X11Rows& operator=(const X11Rows&) = delete;

    // Sends the rectangles of `surface` (the window's current surface, 32
    // bits a pixel in the window's own format) to the window; false when
    // it cannot (another depth), and nothing was sent.
    bool push(SDL_Surface* surface, std::span<const SDL_Rect> rects);

private:
    struct Impl;
    explicit X11Rows(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pc
