/*
 * Copies rectangles of an SDL window surface to its X11 window over SDL's own X connection.
 * create() takes the display, window, visual and depth from the live window and makes a graphics
 * context, giving null where a step fails. push() then keeps an XImage that wraps the surface's
 * pixels, remade when they move or change shape, and sends each rectangle from it. Display and
 * window stay SDL's, so this object has to be destroyed before SDL closes the display: its
 * destructor still uses it.
 */
#include "pc/host/X11Rows.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pc {

struct X11Rows::Impl {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    // An image over the surface's own memory, made again when SDL replaces
    // the surface (a resize, full screen).
    XImage* image = nullptr;
    const void* imagePixels = nullptr;
    int imageWidth = 0, imageHeight = 0, imagePitch = 0;

    ~Impl() {
        dropImage();
        if (gc != nullptr) {
            XFreeGC(display, gc);
        }
    }
    void dropImage() {
        if (image != nullptr) {
            // XDestroyImage frees the data pointer together with the image, so it has to be
            // cleared beforehand.
            image->data = nullptr;  // the surface's memory is SDL's
            XDestroyImage(image);
            image = nullptr;
        }
        imagePixels = nullptr;
    }
    bool imageFor(SDL_Surface* surface) {
        // The image stores the raw pixel pointer, so a buffer that moved without changing size
        // counts as stale too.
        if (image != nullptr && imagePixels == surface->pixels && imageWidth == surface->w &&
            imageHeight == surface->h && imagePitch == surface->pitch) {
            return true;
        }
        dropImage();
        image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                             static_cast<char*>(surface->pixels), static_cast<unsigned>(surface->w),
                             static_cast<unsigned>(surface->h), 32, surface->pitch);
        // A 16-bit visual, for example, gives 16 here and is turned down; dropImage() also copes
        // with a null image.
        if (image == nullptr || image->bits_per_pixel != 32) {
            dropImage();
            return false;
        }
        imagePixels = surface->pixels;
        imageWidth = surface->w;
        imageHeight = surface->h;
        imagePitch = surface->pitch;
        return true;
    }
};

X11Rows::X11Rows(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

X11Rows::~X11Rows() = default;

std::unique_ptr<X11Rows> X11Rows::create(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo reads the version from the struct, so it must be filled in before the
    // call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->display = info.info.x11.display;
    impl->window = info.info.x11.window;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(impl->display, impl->window, &attributes) == 0) {
        return nullptr;
    }
    impl->visual = attributes.visual;
    impl->depth = attributes.depth;
    XGCValues values{};
    values.graphics_exposures = False;
    impl->gc = XCreateGC(impl->display, impl->window, GCGraphicsExposures, &values);
    if (impl->gc == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<X11Rows>(new X11Rows(std::move(impl)));
}

bool X11Rows::push(SDL_Surface* surface, std::span<const SDL_Rect> rects) {
    Impl& impl = *m_impl;
    if (surface == nullptr || surface->format->BytesPerPixel != 4 || !impl.imageFor(surface)) {
        return false;
    }
    for (const SDL_Rect& rect : rects) {
        XPutImage(impl.display, impl.window, impl.gc, impl.image, rect.x, rect.y, rect.x, rect.y,
                  static_cast<unsigned>(rect.w), static_cast<unsigned>(rect.h));
    }
    // Out now, with no reply to wait for: XPutImage has copied the rows.
    XFlush(impl.display);
    return true;
}

}  // namespace pc
